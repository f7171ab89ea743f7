// A loopback stand-in for the maker platform (and an S3-compatible bucket):
// each path answers what the test set, in order for a sequence, and every
// request is recorded with its target, headers and body.
#pragma once

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::string authorization;
  std::string content_type;
  std::string body;
  std::multimap<std::string, std::string> params;
  std::multimap<std::string, std::string> headers;
};

struct CannedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location;  // sent as the Location header when not empty
};

class FakePlatform {
 public:
  static constexpr time_t kFirstRequestWaitSeconds = 10;
  // A connection waits `keep_alive_seconds` for its next request, also for its
  // first: the server closes a new connection unanswered when the request is
  // later than that, which a busy machine must never reach. It serves at most
  // `requests_per_connection` requests; with one, each answer closes its
  // connection, so a client never reuses one the server is closing and a test
  // ends without waiting for connections a client keeps. An open connection
  // holds one of `threads` workers, so a caller that keeps many connections
  // open at once needs as many.
  explicit FakePlatform(time_t keep_alive_seconds = kFirstRequestWaitSeconds, size_t threads = 8,
                        size_t requests_per_connection = 1);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  [[nodiscard]] std::string origin() const;
  // The answer for `path` from now on.
  void answer(const std::string& path, int status, std::string body, std::string content_type = "application/json");
  // Answers given once each, in order; the last one stays.
  void answer_sequence(const std::string& path, std::vector<CannedAnswer> answers);
  [[nodiscard]] std::vector<RecordedRequest> requests(const std::string& path = "") const;
  [[nodiscard]] size_t count(const std::string& path) const { return requests(path).size(); }
  void clear_requests();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<CannedAnswer>> answers_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace vz::test

#include "support/temp_home.hpp"

namespace vz::test {

// A temporary HOME, a loopback platform that the platform origin points at,
// and object storage configured to a bucket on the same server.
struct PlatformWorld {
  PlatformWorld();
  ~PlatformWorld();
  TempHome home;
  FakePlatform platform;
  static constexpr const char* kBucket = "media";
  static constexpr const char* kPublicBase = "https://cdn.test";
  // Object storage off (the "not configured" case).
  void unconfigure_object_storage();
  // Bodies of the uploads the bucket received, by key ("images/<uuid>.jpg").
  [[nodiscard]] std::vector<RecordedRequest> uploads() const;
};

}  // namespace vz::test
