/*
 * Runs an HTTP server on a loopback port that replays the answers a test has set and keeps a
 * record of what it was asked. Requests arrive on the server's worker threads while the test sets
 * answers and reads records from its own, so both collections are touched only under one mutex.
 * The second half points the platform origin and the object storage settings at such a server for
 * the lifetime of a PlatformWorld, and resets both when it ends.
 */
#include "support/fake_platform.hpp"

namespace vz::test {

FakePlatform::FakePlatform(time_t keep_alive_seconds, size_t threads, size_t requests_per_connection) {
  server_.set_keep_alive_timeout(keep_alive_seconds);
  server_.set_keep_alive_max_count(requests_per_connection);
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // As a real service's front server does: an answer's head and body go out as
  // separate writes, and Nagle would hold the body for the client's delayed ACK
  // (40 ms) on a kept connection.
  server_.set_tcp_nodelay(true);
  // One handler serves the three methods on every path; the choice of answer is made in handle, so
  // answers may be set or changed while the server runs.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  // Binding comes before the thread starts, so the port is known, and origin() usable, as soon as
  // the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

FakePlatform::~FakePlatform() {
  // Stopping makes listen_after_bind return, without which the join would never end.
  server_.stop();
  thread_.join();
}

std::string FakePlatform::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePlatform::answer(const std::string& path, int status, std::string body, std::string content_type) {
  std::lock_guard lock(mutex_);
  // Replaces whatever was queued for the path. A queue of one is never popped, so this answer
  // repeats until it is set anew.
  answers_[path] = {CannedAnswer{status, std::move(body), std::move(content_type)}};
}

void FakePlatform::answer_sequence(const std::string& path, std::vector<CannedAnswer> answers) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::deque<CannedAnswer>(answers.begin(), answers.end());
}

std::vector<RecordedRequest> FakePlatform::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (path.empty()) return requests_;
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FakePlatform::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The request is recorded under the lock before its answer is sent, so a client that has its
// answer can rely on requests() to show the request.
void FakePlatform::handle(const httplib::Request& req, httplib::Response& res) {
  CannedAnswer answer{404, "no answer set", "text/plain"};
  {
    std::lock_guard lock(mutex_);
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.authorization = req.get_header_value("Authorization");
    r.content_type = req.get_header_value("Content-Type");
    r.body = req.body;
    for (const auto& p : req.params) r.params.emplace(p.first, p.second);
    for (const auto& h : req.headers) r.headers.emplace(h.first, h.second);
    requests_.push_back(std::move(r));
    // Answers are keyed by the path without its query; the full target is only recorded.
    auto it = answers_.find(req.path);
    // Uploads to the bucket are accepted by default.
    if (it == answers_.end() && req.method == "PUT") {
      answer = CannedAnswer{200, "", "text/plain"};
    } else if (it != answers_.end() && !it->second.empty()) {
      // The last answer is kept: a sequence A, B gives A, B, B and so on. An empty sequence leaves
      // the 404 in place, even for a PUT, since its path is then present in the map.
      answer = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
  }
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type.c_str());
  if (!answer.location.empty()) res.set_header("Location", answer.location);
}

}  // namespace vz::test

#include "ai/platform_api.hpp"
#include "cloud/object_storage.hpp"

namespace vz::test {

PlatformWorld::PlatformWorld() {
  // The platform member is already listening when this body runs, so its origin carries the real
  // port.
  set_platform_api_origin(platform.origin());
  ObjectStorageConfig settings;
  settings.bucket = kBucket;
  settings.endpoint = platform.origin();
  settings.access_key_id = "AKIDTEST";
  settings.secret_access_key = "secret-test";
  settings.public_domain = kPublicBase;
  set_object_storage_settings(settings);
}

PlatformWorld::~PlatformWorld() {
  // The global settings are reset while the server still runs, because members are destroyed only
  // after this body.
  set_object_storage_settings(std::nullopt);
  set_platform_api_origin("");
}

void PlatformWorld::unconfigure_object_storage() { set_object_storage_settings(std::nullopt); }

std::vector<RecordedRequest> PlatformWorld::uploads() const {
  std::vector<RecordedRequest> out;
  for (auto& r : platform.requests()) {
    if (r.method == "PUT") out.push_back(r);
  }
  return out;
}

}  // namespace vz::test
