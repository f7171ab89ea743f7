// A loopback chat provider: each path answers a scripted stream (writes with
// pauses, splits anywhere, held headers, a clean end, a cut connection, or
// silence until the client leaves) and every request is recorded.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

struct ScriptedWrite {
  std::string bytes;
  std::chrono::milliseconds pause_after{0};
};

enum class ScriptEnd { Finish, Cut, Silent };

struct ScriptedAnswer {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<ScriptedWrite> writes;
  ScriptEnd end = ScriptEnd::Finish;
  std::chrono::milliseconds hold_headers{0};
};

struct ChatRequestRecord {
  std::string path;
  std::string target;
  std::string authorization;
  std::string body;
};

// Writes of `text` cut at every `piece` bytes.
[[nodiscard]] std::vector<ScriptedWrite> split_writes(const std::string& text, size_t piece);

class LoopbackChatProvider {
 public:
  LoopbackChatProvider();
  ~LoopbackChatProvider();
  LoopbackChatProvider(const LoopbackChatProvider&) = delete;
  LoopbackChatProvider& operator=(const LoopbackChatProvider&) = delete;

  [[nodiscard]] std::string origin() const;
  void script(const std::string& path, ScriptedAnswer answer);
  [[nodiscard]] std::vector<ChatRequestRecord> requests() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedAnswer> scripts_;
  std::vector<ChatRequestRecord> requests_;
};

}  // namespace vz::test
