// The served host's memory while the one-shot answer of a tool-calling turn
// is 400 MiB (or the given size) of JSON, written by a loopback platform as it
// goes and never held whole. Prints the host's resident and peak memory before
// and after, the turn's time and answer, and how much the platform got to send.
//   build/bench/one_shot_answer_bench [MiB]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr size_t kMiB = 1024 * 1024;

// "VmRSS" or "VmHWM" of a process, in MiB.
double memory_mib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return -1;
}

void print_memory(const char* when, pid_t pid) {
  std::printf("  %s: resident %.0f MiB, peak %.0f MiB\n", when, memory_mib(pid, "VmRSS"), memory_mib(pid, "VmHWM"));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
  // A chat-completions answer whose content is `mib` MiB of one letter.
  const std::string head = R"({"id":"x","choices":[{"message":{"role":"assistant","content":")";
  const std::string tail = R"("},"finish_reason":"stop"}]})";
  const std::string filler(kMiB, 'a');
  std::atomic<size_t> sent{0};

  httplib::Server platform;
  platform.Post("/api/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    sent = 0;
    auto step = std::make_shared<size_t>(0);
    res.set_chunked_content_provider("application/json", [&, step](size_t, httplib::DataSink& sink) {
      const size_t at = (*step)++;
      const std::string& piece = at == 0 ? head : at <= mib ? filler : tail;
      if (!sink.write(piece.data(), piece.size())) return false;
      sent += piece.size();
      if (at > mib) sink.done();
      return true;
    });
  });
  const int port = platform.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { platform.listen_after_bind(); });
  while (!platform.is_running()) std::this_thread::yield();

  vz::test::TempHome home;
  vz::test::HostProcess host({{"HOME", home.path("home")},
                              {"TMPDIR", home.path("tmp")},
                              {"SPDLOG_LEVEL", "warn"},
                              {"VZ_PLATFORM_API_ORIGIN", "http://127.0.0.1:" + std::to_string(port)}});
  const std::string secret = host.session_secret();
  const vz::Json request = {{"model", "m"},
                            {"messages", vz::Json::array({{{"role", "user"}, {"content", "hi"}}})},
                            {"tools", vz::Json::array()},
                            {"protocol", "chat-completions"}};
  std::printf("native_tool_chat_completion answered with %zu MiB of content\n", mib);
  print_memory("before", host.pid());
  const auto start = std::chrono::steady_clock::now();
  const auto answer = host.invoke(secret, "native_tool_chat_completion", {{"apiKey", "k"}, {"request", request}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string shown = answer.value.is_string() ? answer.value.get<std::string>() : vz::write_json(answer.value);
  if (shown.size() > 120) shown = shown.substr(0, 120) + "...";
  std::printf("  answer after %.2f s: %d %s\n", seconds, answer.status, shown.c_str());
  std::printf("  the platform sent %.1f MiB before the host stopped reading\n", static_cast<double>(sent) / kMiB);
  print_memory("after", host.pid());
  host.terminate();
  platform.stop();
  serving.join();
  return 0;
}
