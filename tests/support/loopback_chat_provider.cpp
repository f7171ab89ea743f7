/*
 * Runs an HTTP server on its own thread and answers GET and POST from a table of scripts keyed by
 * path. The handler records the request, looks up its script and then streams the writes one
 * provider call at a time. Scripts and records share one mutex, so tests may change or read them
 * while the server runs.
 */
#include "support/loopback_chat_provider.hpp"

namespace vz::test {

// For example, 5 bytes with a piece of 2 give writes of 2, 2 and 1 bytes; `piece` must be above
// zero, or the loop would not advance.
std::vector<ScriptedWrite> split_writes(const std::string& text, size_t piece) {
  std::vector<ScriptedWrite> writes;
  for (size_t i = 0; i < text.size(); i += piece) writes.push_back({text.substr(i, piece)});
  return writes;
}

LoopbackChatProvider::LoopbackChatProvider() {
  server_.set_keep_alive_timeout(5);
  // One request per connection: a client never reuses one the server is closing.
  server_.set_keep_alive_max_count(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    ScriptedAnswer answer{404, "text/plain", {{"no script"}}, ScriptEnd::Finish, {}};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.path, req.target, req.get_header_value("Authorization"), req.body});
      // The script is copied, so the lock is not held during the pauses and a later script() call
      // does not alter a running answer.
      if (auto it = scripts_.find(req.path); it != scripts_.end()) answer = it->second;
    }
    std::this_thread::sleep_for(answer.hold_headers);
    res.status = answer.status;
    auto step = std::make_shared<size_t>(0);
    res.set_chunked_content_provider(answer.content_type, [this, answer, step](size_t, httplib::DataSink& sink) {
      if (*step < answer.writes.size()) {
        const auto& write = answer.writes[*step];
        ++*step;
        if (!write.bytes.empty() && !sink.write(write.bytes.data(), write.bytes.size())) return false;
        std::this_thread::sleep_for(write.pause_after);
        return true;
      }
      // Returning false drops the connection without the closing chunk that done() sends.
      if (answer.end == ScriptEnd::Cut) return false;
      if (answer.end == ScriptEnd::Silent) {
        while (!stopping_ && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
      }
      sink.done();
      return true;
    });
  };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

LoopbackChatProvider::~LoopbackChatProvider() {
  // Set before the join, so that a Silent answer leaves its loop and the server thread can finish.
  stopping_ = true;
  server_.stop();
  thread_.join();
}

std::string LoopbackChatProvider::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackChatProvider::script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(answer);
}

std::vector<ChatRequestRecord> LoopbackChatProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace vz::test
