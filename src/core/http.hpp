// HTTP client over libcurl. One HttpClient keeps a shared connection cache,
// DNS cache and TLS sessions, so repeated requests to one host reuse them;
// each request still gets its own time limits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vz {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  std::vector<MultipartPart> multipart;  // when set, sent as multipart/form-data instead of body
  std::chrono::milliseconds total_timeout{0};    // 0: none
  std::chrono::milliseconds connect_timeout{0};  // 0: curl's default
  // The request fails as a timeout when nothing arrives for this long (whole seconds); 0: no such limit.
  std::chrono::milliseconds stall_timeout{0};
  bool follow_redirects = true;
  bool accept_compressed = false;  // send Accept-Encoding and decode gzip/brotli bodies
  size_t max_body_bytes = 0;  // 0: unlimited; larger bodies fail the request
  std::string ca_file;        // empty: the system CA bundle
  // The schemes the request and every redirect may use ("https", "http,https");
  // empty: curl's defaults.
  std::string allowed_protocols;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // names in lower case
  std::string body;
  [[nodiscard]] std::optional<std::string> header(std::string_view lower_name) const;
};

// Streaming callbacks: on_status runs once when the headers have arrived and may
// refuse the body by returning false; on_data returns false to abort.
struct HttpStream {
  std::function<bool(long status, const HttpHeaders& headers)> on_status;
  std::function<bool(std::string_view chunk)> on_data;
};

// What went wrong before a full response arrived.
enum class HttpFailure { None, Connect, Timeout, BodyTooLarge, Aborted, Other, Cancelled };

// Ends a streamed transfer from another thread at once: cancel() wakes the
// transfer's wait for the network, also when it comes between the transfer's
// check of the flag and its wait, so a cancel is never lost.
class HttpCancel {
 public:
  void cancel();
  [[nodiscard]] bool is_cancelled() const;

 private:
  friend class HttpClient;
  // Runs the easy handle on the process's one network thread for these
  // transfers, whose wait cancel() wakes; a CURLcode.
  int perform(void* easy, bool& cancelled);
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  int waiting_wake_fd_ = -1;  // the network thread's wake-up event while the transfer runs
};

struct HttpError {
  HttpFailure kind = HttpFailure::Other;
  bool headers_received = false;
  std::string message;
  long status = 0;  // the response's status when its headers had arrived
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  [[nodiscard]] tl::expected<HttpResponse, HttpError> send(const HttpRequest& request);
  // Streams the body to `stream`; the returned response has an empty body.
  [[nodiscard]] tl::expected<HttpResponse, HttpError> send_streaming(const HttpRequest& request, HttpStream& stream);
  // The same, ended with HttpFailure::Cancelled as soon as `cancel` is set.
  [[nodiscard]] tl::expected<HttpResponse, HttpError> send_streaming(const HttpRequest& request, HttpStream& stream,
                                                                     HttpCancel& cancel);

 struct Shared;

 private:
  tl::expected<HttpResponse, HttpError> perform(const HttpRequest& request, HttpStream* stream, HttpCancel* cancel);
  std::unique_ptr<Shared> shared_;
};

// For a callback of a cancellable streamed transfer: `work` runs on the same
// thread once every block that arrived together (of one stream or several)
// has been handed out, and before any of those transfers is reported ended;
// so page writes for several chunks can go out as one. False, and nothing
// kept, on any other thread.
[[nodiscard]] bool defer_to_end_of_stream_round(std::function<void()> work);

// The process-wide client for requests without special needs.
HttpClient& default_http_client();

// "404 Not Found", or "599 <unknown status code>".
[[nodiscard]] std::string http_status_text(long status);

}  // namespace vz
