// Reads a streamed chat answer in one of the four formats and turns its events
// into page events: text and reasoning pieces, web sources, the final chunk with
// the usage, and for a Gemini "[DONE]" the end event. It also decides when the
// answer is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat/documents.hpp"
#include "chat/sse.hpp"
#include "chat/stream_registry.hpp"

namespace vz {

enum class ChatStreamFormat { OpenAi, Anthropic, Gemini, Responses };

[[nodiscard]] std::string_view chat_stream_format_name(ChatStreamFormat format);

// The reasoning text that marks the start of a thinking block.
inline constexpr std::string_view kThinkingStartMarker{"\0THINKING_START", 15};

enum class ParseState { Continue, Completed, Failed };

struct ParseOutcome {
  ParseState state = ParseState::Continue;
  std::string error;  // when failed
};

class ChatStreamParser {
 public:
  ChatStreamParser(std::string request_id, ChatStreamFormat format, std::string model, bool web_search,
                   EventSink sink);
  // One received block of the body.
  [[nodiscard]] ParseOutcome feed(std::string_view block);
  // The end of the body: an event whose blank line never came is still read.
  [[nodiscard]] ParseOutcome finish();

 private:
  ParseOutcome handle_event(const SseEvent& event);
  ParseOutcome handle_openai(std::string_view payload);
  ParseOutcome handle_responses(std::string_view payload);
  ParseOutcome handle_anthropic(std::string_view payload);
  ParseOutcome handle_gemini(std::string_view payload);
  void text_chunk(std::string text);
  void reasoning_chunk(std::string text);
  ParseOutcome final_chunk();

  std::string request_id_;
  ChatStreamFormat format_;
  std::string model_;
  bool web_search_;
  EventSink sink_;
  SseEventReader events_;
  std::optional<ChatUsage> usage_;
  bool thinking_started_ = false;
  bool text_seen_ = false;
};

}  // namespace vz
