// Host time to read one streamed chat chunk: SSE framing, the event's JSON and
// the page event payload it becomes, per format, with chunks arriving whole and
// cut into 7-byte blocks; then the time per byte of one line as the line grows,
// to show the reader stays linear.
//   build/bench/chat_parser_bench [chunks]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/stream_parser.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vz::ChatStreamFormat;

std::string event_line(ChatStreamFormat format, const std::string& text) {
  switch (format) {
    case ChatStreamFormat::OpenAi:
      return "data: {\"id\":\"c\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"}}]}\n\n";
    case ChatStreamFormat::Anthropic:
      return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
             "{\"type\":\"text_delta\",\"text\":\"" + text + "\"}}\n\n";
    case ChatStreamFormat::Gemini:
      return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + text + "\"}],\"role\":\"model\"}}]}\r\n\r\n";
    case ChatStreamFormat::Responses:
      return "data: {\"type\":\"response.output_text.delta\",\"delta\":\"" + text + "\"}\n\n";
  }
  return {};
}

// A chunk of about 40 bytes of text, Chinese and ASCII mixed, as models write.
const std::string kPiece = "流式输出的一段文字, with words 和标点。";

struct Timing {
  double per_chunk_us;
  size_t events;
};

// A sink like the app's: payloads the parser hands over as records are written
// as text, as they are into the page's event; the rest arrive as values.
vz::EventSink page_sink(size_t& events, std::string& page) {
  return vz::EventSink([&events](std::string_view, const vz::Json& payload) { events += payload.is_object() ? 1 : 0; },
                       [&events, &page](std::string_view, const vz::EventPayloadWriter& write_payload) {
                         page.clear();
                         write_payload(page);
                         events += page.empty() ? 0 : 1;
                       });
}

Timing time_chunks(ChatStreamFormat format, int chunks, size_t block) {
  size_t events = 0;
  std::string page;
  vz::EventSink sink = page_sink(events, page);
  vz::ChatStreamParser parser("bench", format, "m", false, sink);
  const std::string line = event_line(format, kPiece);
  std::string body;
  for (int i = 0; i < chunks; ++i) body += line;
  const auto t0 = Clock::now();
  if (block == 0) {
    for (int i = 0; i < chunks; ++i) (void)parser.feed(line);
  } else {
    for (size_t at = 0; at < body.size(); at += block) (void)parser.feed(std::string_view(body).substr(at, block));
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  if (events == 0) std::abort();
  return {us / chunks, events};
}

double time_line_ns_per_byte(size_t text_bytes) {
  const std::string text(text_bytes, 'a');
  const std::string line = event_line(ChatStreamFormat::OpenAi, text);
  const int reps = std::max<int>(3, static_cast<int>(20'000'000 / line.size()));
  size_t events = 0;
  std::string page;
  vz::EventSink sink = page_sink(events, page);
  vz::ChatStreamParser parser("bench", ChatStreamFormat::OpenAi, "m", false, sink);
  const auto t0 = Clock::now();
  // Blocks of 16 KiB, as the transfer hands them over.
  constexpr size_t kBlock = 16 * 1024;
  for (int r = 0; r < reps; ++r) {
    for (size_t at = 0; at < line.size(); at += kBlock) (void)parser.feed(std::string_view(line).substr(at, kBlock));
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  return ns / (static_cast<double>(reps) * line.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int chunks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100'000;
  const std::pair<ChatStreamFormat, const char*> formats[] = {{ChatStreamFormat::OpenAi, "openai"},
                                                               {ChatStreamFormat::Anthropic, "anthropic"},
                                                               {ChatStreamFormat::Gemini, "gemini"},
                                                               {ChatStreamFormat::Responses, "responses"}};
  std::printf("%d chunks of %zu text bytes per format (best of 5)\n", chunks, kPiece.size());
  for (const auto& [format, name] : formats) {
    for (size_t block : {size_t{0}, size_t{7}}) {
      double best = 1e9;
      size_t events = 0;
      for (int run = 0; run < 5; ++run) {
        const Timing t = time_chunks(format, chunks, block);
        best = std::min(best, t.per_chunk_us);
        events = t.events;
      }
      std::printf("%-10s %-16s %.3f us/chunk  (%zu events)\n", name, block == 0 ? "whole events" : "7-byte blocks",
                  best, events);
    }
  }
  std::printf("one line of growing length (openai, 16 KiB blocks), best of 5:\n");
  for (size_t bytes : {size_t{100}, size_t{1'000}, size_t{10'000}, size_t{100'000}, size_t{1'000'000}}) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) best = std::min(best, time_line_ns_per_byte(bytes));
    std::printf("  %8zu bytes of text: %.2f ns/byte\n", bytes, best);
  }
  return 0;
}
