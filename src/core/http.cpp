#include "core/http.hpp"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

constexpr int kMaxEvents = 16;

// The stream loop's work put off to the end of its round; null on other threads.
thread_local std::vector<std::function<void()>>* t_round_work = nullptr;

void run_round_work() {
  if (t_round_work == nullptr) return;
  // Work may defer more work; it runs in the same turn. The list keeps its room for the next round.
  for (size_t i = 0; i < t_round_work->size(); ++i) {
    std::function<void()> item = std::move((*t_round_work)[i]);
    item();
  }
  t_round_work->clear();
}

// One cancellable streamed transfer, owned by the thread that waits for it.
struct LoopTransfer {
  CURL* easy = nullptr;
  HttpCancel* cancel = nullptr;
  std::condition_variable finished;
  bool done = false;  // under the loop's mutex
  bool cancelled = false;
  CURLcode result = CURLE_OK;
};

// Every cancellable streamed transfer of the process runs on one thread: curl's
// socket interface over one epoll set, with an event that submissions and
// cancels write and a timer descriptor that keeps curl's timer (so a wait
// between blocks arms no kernel timer of its own and reads no clock). Blocks that arrive together, from one stream or several, are
// read in one wake-up of one thread instead of one wake-up per stream. The
// transfers' callbacks run on this thread, so they must not block for long.
class StreamLoop {
 public:
  StreamLoop() {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    multi_ = curl_multi_init();
    if (epoll_fd_ < 0 || wake_fd_ < 0 || timer_fd_ < 0 || multi_ == nullptr) return;
    for (const int fd : {wake_fd_, timer_fd_}) {
      epoll_event readable{};
      readable.events = EPOLLIN;
      readable.data.fd = fd;
      if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &readable) != 0) return;
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    usable_ = true;
    thread_ = std::thread([this] { run(); });
    thread_id_ = thread_.get_id();
    thread_.detach();  // lives as long as the process, like the clients that use it
  }

  [[nodiscard]] bool usable() const { return usable_; }
  [[nodiscard]] int wake_fd() const { return wake_fd_; }
  [[nodiscard]] bool on_loop_thread() const { return std::this_thread::get_id() == thread_id_; }

  // Runs `transfer` on the loop and waits until it has ended.
  void run_to_end(LoopTransfer& transfer) {
    std::unique_lock lock(mutex_);
    arriving_.push_back(&transfer);
    wake();
    transfer.finished.wait(lock, [&] { return transfer.done; });
  }

  void wake() const {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }

 private:
  static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    auto* loop = static_cast<StreamLoop*>(user);
    if (what == CURL_POLL_REMOVE) {
      epoll_ctl(loop->epoll_fd_, EPOLL_CTL_DEL, socket, nullptr);
      return 0;
    }
    epoll_event event{};
    event.data.fd = socket;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) event.events |= EPOLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) event.events |= EPOLLOUT;
    if (epoll_ctl(loop->epoll_fd_, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
      epoll_ctl(loop->epoll_fd_, EPOLL_CTL_ADD, socket, &event);
    }
    return 0;
  }

  // -1: no timer; 0: due at once (the loop does not wait); else armed on the timer descriptor.
  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* loop = static_cast<StreamLoop*>(user);
    loop->timeout_now_ = timeout_ms == 0;
    const bool arm = timeout_ms > 0;
    if (!arm && !loop->timer_armed_) return 0;
    itimerspec due{};  // all zero: disarmed
    if (arm) {
      due.it_value.tv_sec = timeout_ms / 1000;
      due.it_value.tv_nsec = (timeout_ms % 1000) * 1'000'000;
    }
    loop->timer_armed_ = arm;
    return timerfd_settime(loop->timer_fd_, 0, &due, nullptr) == 0 ? 0 : -1;
  }

  static int socket_action_bits(uint32_t events) {
    int bits = 0;
    if ((events & EPOLLIN) != 0) bits |= CURL_CSELECT_IN;
    if ((events & EPOLLOUT) != 0) bits |= CURL_CSELECT_OUT;
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) bits |= CURL_CSELECT_ERR;
    return bits;
  }

  void finish(LoopTransfer* transfer, CURLcode result, bool cancelled) {
    // What its blocks left for later goes out before its waiting thread reports the end.
    run_round_work();
    curl_multi_remove_handle(multi_, transfer->easy);
    running_.erase(std::find(running_.begin(), running_.end(), transfer));
    std::lock_guard lock(mutex_);
    transfer->result = result;
    transfer->cancelled = cancelled;
    transfer->done = true;
    // Under the lock: the waiting thread cannot return (and free the transfer) before this is done.
    transfer->finished.notify_one();
  }

  // New transfers join; cancelled ones end. A cancel sets its flag before it
  // writes the wake-up event, so one read here after that write sees it.
  void take_submissions_and_cancels() {
    uint64_t count = 0;
    (void)!read(wake_fd_, &count, sizeof(count));
    std::vector<LoopTransfer*> arrived;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(arriving_);
    }
    for (LoopTransfer* transfer : arrived) {
      curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer);
      running_.push_back(transfer);
      if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
        running_.pop_back();
        std::lock_guard lock(mutex_);
        transfer->result = CURLE_OUT_OF_MEMORY;
        transfer->done = true;
        transfer->finished.notify_one();
      }
    }
    for (size_t i = running_.size(); i-- > 0;) {
      if (running_[i]->cancel->is_cancelled()) finish(running_[i], CURLE_OK, true);
    }
  }

  void finish_completed() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      LoopTransfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
      const CURLcode result = message->data.result;
      // The message points into the handle, which finish() takes out of the loop.
      if (transfer != nullptr) finish(transfer, result, false);
    }
  }

  void fail_all() {
    while (!running_.empty()) finish(running_.back(), CURLE_RECV_ERROR, false);
  }

  void run() {
    pthread_setname_np(pthread_self(), "vz-stream-net");  // named in profiles and /proc
    std::vector<std::function<void()>> round_work;
    t_round_work = &round_work;
    epoll_event events[kMaxEvents];
    int running_handles = 0;
    for (;;) {
      // Until a socket, the wake-up event or curl's timer stirs.
      const int ready = timeout_now_ ? 0 : epoll_wait(epoll_fd_, events, kMaxEvents, -1);
      if (ready < 0 && errno != EINTR) {
        fail_all();
        continue;
      }
      bool woken = false;
      bool timer_due = timeout_now_;
      for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == wake_fd_) {
          woken = true;
          continue;
        }
        if (events[i].data.fd == timer_fd_) {
          // Nothing to read when a socket's action this round already set a new time.
          uint64_t expirations = 0;
          if (read(timer_fd_, &expirations, sizeof(expirations)) == sizeof(expirations)) {
            timer_armed_ = false;
            timer_due = true;
          }
          continue;
        }
        const CURLMcode code =
            curl_multi_socket_action(multi_, events[i].data.fd, socket_action_bits(events[i].events), &running_handles);
        if (code != CURLM_OK && code != CURLM_BAD_SOCKET) fail_all();
      }
      if (timer_due) {
        timeout_now_ = false;  // curl sets it again when it still wants one
        if (curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running_handles) != CURLM_OK) fail_all();
      }
      run_round_work();
      finish_completed();
      if (woken) take_submissions_and_cancels();
    }
  }

  bool usable_ = false;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  int timer_fd_ = -1;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::thread::id thread_id_;
  bool timeout_now_ = false;            // loop thread only
  bool timer_armed_ = false;            // loop thread only
  std::vector<LoopTransfer*> running_;  // loop thread only
  std::mutex mutex_;
  std::vector<LoopTransfer*> arriving_;
};

StreamLoop& stream_loop() {
  static auto* loop = new StreamLoop();  // shared by every thread for the whole run
  return *loop;
}

}  // namespace

bool defer_to_end_of_stream_round(std::function<void()> work) {
  if (t_round_work == nullptr) return false;
  t_round_work->push_back(std::move(work));
  return true;
}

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
  StreamLoop& loop = stream_loop();
  // A callback of a running stream would wait for the loop it blocks.
  if (!loop.usable() || loop.on_loop_thread()) return CURLE_FAILED_INIT;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      cancelled = true;
      return CURLE_OK;
    }
    // From here a cancel wakes the loop, which then finds the flag set.
    waiting_wake_fd_ = loop.wake_fd();
  }
  LoopTransfer transfer;
  transfer.easy = static_cast<CURL*>(easy);
  transfer.cancel = this;
  loop.run_to_end(transfer);
  {
    std::lock_guard lock(mutex_);
    waiting_wake_fd_ = -1;
  }
  cancelled = transfer.cancelled;
  return transfer.result;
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
  if (!request.allowed_protocols.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.allowed_protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.allowed_protocols.c_str());
  }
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

namespace {

// Standard reason phrase of a status code, or nullptr.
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

}  // namespace

std::string http_status_text(long status) {
  const char* phrase = http_reason_phrase(status);
  return std::to_string(status) + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

}  // namespace vz
