#include "core/http.hpp"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include "core/text.hpp"

namespace vz {

struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

std::once_flag g_curl_init;
constexpr long kKeptConnections = 64;

void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[data].lock();
}
void unlock_cb(CURL*, curl_lock_data data, void* user) { static_cast<HttpClient::Shared*>(user)->locks[data].unlock(); }

struct Transfer {
  const HttpRequest* request = nullptr;
  HttpStream* stream = nullptr;
  HttpResponse response;
  bool status_seen = false;
  bool refused = false;
  bool too_large = false;
  size_t received = 0;
  CURL* curl = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (starts_with(line, "HTTP/")) {
    // A new response (redirect or 100-continue): start over.
    t->response.headers.clear();
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

bool ensure_status(Transfer* t) {
  if (t->status_seen) return !t->refused;
  t->status_seen = true;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
  if (t->stream != nullptr && t->stream->on_status) {
    t->refused = !t->stream->on_status(t->response.status, t->response.headers);
  }
  return !t->refused;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!ensure_status(t)) return 0;
  t->received += n;
  if (t->request->max_body_bytes != 0 && t->received > t->request->max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  if (t->stream != nullptr) {
    if (t->stream->on_data && !t->stream->on_data(std::string_view(data, n))) {
      t->refused = true;
      return 0;
    }
    return n;
  }
  t->response.body.append(data, n);
  return n;
}

// Each thread keeps its last transfer handle: a reset handle keeps curl's own
// per-handle set-up (its internal multi handle and wake-up sockets), which a
// new handle would build again for every request. Between requests it is left
// out of every client's share, so no client outlives a handle that uses it.
struct KeptHandle {
  CURL* curl = nullptr;
  bool in_use = false;
  ~KeptHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

thread_local KeptHandle t_kept_handle;

// The thread's handle, reset; a fresh one when it is already running a request
// further up this thread (a callback sending one of its own).
class TransferHandle {
 public:
  TransferHandle() {
    if (!t_kept_handle.in_use) {
      kept_ = true;
      t_kept_handle.in_use = true;
      if (t_kept_handle.curl == nullptr) t_kept_handle.curl = curl_easy_init();
      curl_ = t_kept_handle.curl;
    } else {
      curl_ = curl_easy_init();
    }
  }
  ~TransferHandle() {
    if (curl_ == nullptr) return;
    if (kept_) {
      // Idle, it points at no request's buffers and no client's share.
      curl_easy_setopt(curl_, CURLOPT_SHARE, nullptr);
      curl_easy_reset(curl_);
      t_kept_handle.in_use = false;
    } else {
      curl_easy_cleanup(curl_);
    }
  }
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;
  [[nodiscard]] CURL* get() const { return curl_; }

 private:
  CURL* curl_ = nullptr;
  bool kept_ = false;
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient() : shared_(std::make_unique<Shared>()) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  shared_->share = curl_share_init();
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, lock_cb);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, unlock_cb);
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

HttpClient::~HttpClient() { curl_share_cleanup(shared_->share); }

namespace {

// Longest wait for network activity before the transfer's clocks are looked at again.
constexpr int kMultiPollMs = 1000;
constexpr int kMaxEvents = 8;

// The sockets curl wants watched, in an epoll set of our own, and when curl's
// timer is next due.
struct SocketWatch {
  int epoll_fd = -1;
  std::optional<std::chrono::steady_clock::time_point> due;

  // Until the timer or the next look at curl's clocks, whichever comes first.
  [[nodiscard]] int wait_ms() const {
    if (!due) return kMultiPollMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kMultiPollMs));
  }
};

int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto* watch = static_cast<SocketWatch*>(user);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(watch->epoll_fd, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.data.fd = socket;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) event.events |= EPOLLIN;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) event.events |= EPOLLOUT;
  if (epoll_ctl(watch->epoll_fd, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
    epoll_ctl(watch->epoll_fd, EPOLL_CTL_ADD, socket, &event);
  }
  return 0;
}

int on_timer(CURLM*, long timeout_ms, void* user) {
  auto* watch = static_cast<SocketWatch*>(user);
  if (timeout_ms < 0) {
    watch->due.reset();
  } else {
    watch->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

int socket_action_bits(uint32_t events) {
  int bits = 0;
  if ((events & EPOLLIN) != 0) bits |= CURL_CSELECT_IN;
  if ((events & EPOLLOUT) != 0) bits |= CURL_CSELECT_OUT;
  if ((events & (EPOLLERR | EPOLLHUP)) != 0) bits |= CURL_CSELECT_ERR;
  return bits;
}

// Closes the descriptors of one streamed transfer.
struct TransferFds {
  int epoll_fd = -1;
  int wake_fd = -1;
  ~TransferFds() {
    if (wake_fd >= 0) close(wake_fd);
    if (epoll_fd >= 0) close(epoll_fd);
  }
};

}  // namespace

void HttpCancel::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (waiting_wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(waiting_wake_fd_, &one, sizeof(one));
  }
}

bool HttpCancel::is_cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

int HttpCancel::perform(void* easy, bool& cancelled) {
  CURL* curl = static_cast<CURL*>(easy);
  TransferFds fds;
  fds.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  fds.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fds.epoll_fd < 0 || fds.wake_fd < 0) return CURLE_OUT_OF_MEMORY;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = fds.wake_fd;
  if (epoll_ctl(fds.epoll_fd, EPOLL_CTL_ADD, fds.wake_fd, &wake) != 0) return CURLE_OUT_OF_MEMORY;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  SocketWatch watch{fds.epoll_fd};
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &watch);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &watch);
  {
    std::lock_guard lock(mutex_);
    waiting_wake_fd_ = fds.wake_fd;
  }
  CURLcode result = CURLE_OK;
  bool failed = curl_multi_add_handle(multi, curl) != CURLM_OK;
  if (failed) result = CURLE_OUT_OF_MEMORY;
  int running = 1;
  epoll_event events[kMaxEvents];
  // curl acts only on sockets that are ready or on its timer, so a block costs
  // one wait, its read and curl's own check for more, with no readiness polls.
  while (!failed && running > 0) {
    if (is_cancelled()) {
      cancelled = true;
      break;
    }
    // A cancel between the check above and this wait has written the wake-up
    // event, so the wait returns at once.
    const int wait_ms = watch.wait_ms();
    const int ready = wait_ms == 0 ? 0 : epoll_wait(fds.epoll_fd, events, kMaxEvents, wait_ms);
    if (ready < 0 && errno != EINTR) {
      result = CURLE_RECV_ERROR;
      break;
    }
    bool acted = false;
    for (int i = 0; i < ready && !failed; ++i) {
      if (events[i].data.fd == fds.wake_fd) {
        uint64_t count = 0;
        (void)!read(fds.wake_fd, &count, sizeof(count));
        continue;
      }
      acted = true;
      failed = curl_multi_socket_action(multi, events[i].data.fd, socket_action_bits(events[i].events), &running) !=
               CURLM_OK;
    }
    // Nothing ready: curl's timer is due (or the once-a-second look at its clocks).
    if (!failed && !acted && ready <= 0) {
      watch.due.reset();  // curl sets it again when it still wants one
      failed = curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running) != CURLM_OK;
    }
    if (failed) result = CURLE_RECV_ERROR;
  }
  if (!failed && !cancelled) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
  }
  {
    std::lock_guard lock(mutex_);
    waiting_wake_fd_ = -1;
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

tl::expected<HttpResponse, HttpError> HttpClient::perform(const HttpRequest& request, HttpStream* stream,
                                                          HttpCancel* cancel) {
  Transfer t;
  t.request = &request;
  t.stream = stream;
  TransferHandle handle;
  CURL* curl = handle.get();
  if (curl == nullptr) return tl::unexpected(HttpError{HttpFailure::Other, false, "failed to create HTTP handle"});
  t.curl = curl;
  curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
  // The shared cache keeps this many idle connections (libcurl's default is 5):
  // dozens of job polls at once each find theirs again instead of connecting anew.
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, kKeptConnections);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  if (request.accept_compressed) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }
  if (request.stall_timeout.count() > 0) {
    // Fewer than one byte a second over the whole span counts as stalled.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(request.stall_timeout).count();
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is how curl sends a header with an empty value ("Name:" would drop it).
    headers = curl_slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_mime* mime = nullptr;
  if (!request.multipart.empty()) {
    mime = curl_mime_init(curl);
    for (const auto& part : request.multipart) {
      curl_mimepart* p = curl_mime_addpart(mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  } else if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
             request.method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  bool cancelled = false;
  const CURLcode rc = cancel == nullptr ? curl_easy_perform(curl)
                                        : static_cast<CURLcode>(cancel->perform(curl, cancelled));
  if (rc == CURLE_OK) ensure_status(&t);
  curl_slist_free_all(headers);
  if (mime != nullptr) curl_mime_free(mime);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

  if (cancelled) {
    return tl::unexpected(HttpError{HttpFailure::Cancelled, status != 0, "cancelled", status});
  }
  if (rc != CURLE_OK) {
    HttpError error;
    error.headers_received = status != 0;
    error.status = status;
    error.message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    if (t.too_large) {
      error.kind = HttpFailure::BodyTooLarge;
      error.message = "response body exceeds " + std::to_string(request.max_body_bytes) + " bytes";
    } else if (t.refused) {
      error.kind = HttpFailure::Aborted;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      error.kind = HttpFailure::Timeout;
    } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_SSL_CONNECT_ERROR) {
      error.kind = HttpFailure::Connect;
    }
    return tl::unexpected(std::move(error));
  }
  t.response.status = status;
  return std::move(t.response);
}

tl::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) {
  return perform(request, nullptr, nullptr);
}

tl::expected<HttpResponse, HttpError> HttpClient::send_streaming(const HttpRequest& request, HttpStream& stream) {
  return perform(request, &stream, nullptr);
}

tl::expected<HttpResponse, HttpError> HttpClient::send_streaming(const HttpRequest& request, HttpStream& stream,
                                                                 HttpCancel& cancel) {
  return perform(request, &stream, &cancel);
}

HttpClient& default_http_client() {
  static HttpClient* client = new HttpClient();  // shared by every thread for the whole run
  return *client;
}

const char* http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

std::string http_status_text(long status) {
  const char* phrase = http_reason_phrase(status);
  return std::to_string(status) + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

}  // namespace vz
