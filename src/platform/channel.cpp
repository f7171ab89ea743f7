// The loopback server behind the command channel. Every request is checked on
// its headers, before routing and before any body is read: Host and Origin must
// be this server's loopback address; /ipc needs the session secret in the
// X-Vz-Session header; /events and /asset/ take the secret or the run's read
// token (a query parameter, since an element or an event source sends no
// headers of its own). The app's credentials are never cookies: a browser
// sends the cookies of 127.0.0.1 to every port of it.
#include "platform/channel.hpp"

#include <httplib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <thread>

#include "core/fault_point.hpp"
#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/http.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/allocator.hpp"
#include "platform/channel_server.hpp"
#include "platform/path_scope.hpp"
#include "platform/regular_file.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::platform::channel";
constexpr std::string_view kSessionHeader = "X-Vz-Session";
// A page that reads a command's failure from the answer asks for it as a value: 200 with the failure named in
// kOutcomeHeader, not an error status, which a browser reports as a console error for every expected failure
// (no update host, an offline fetch). Callers that do not ask keep the error status.
constexpr std::string_view kFailureFormHeader = "X-Vz-Failures";
constexpr std::string_view kFailureAsValue = "as-value";
constexpr std::string_view kOutcomeHeader = "X-Vz-Outcome";
constexpr std::string_view kFailedOutcome = "failed";
constexpr std::string_view kTokenParam = "vz_token";
// Opens /events and /asset/ only: it cannot call a command.
constexpr std::string_view kReadParam = "vz_read";
// Where the page keeps the session: its tab's session storage, which only this
// origin (this port) can read, and which a reload keeps.
constexpr std::string_view kSessionStorageKey = "vz.session";
// Shown when the one-time link is opened again, in both interface languages;
// it needs no script or style from outside.
constexpr std::string_view kUsedLinkPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Vellumora Vurevo</title></head>"
    "<body style=\"font-family:sans-serif;max-width:36em;margin:4em auto;line-height:1.6\">"
    "<p lang=\"zh\">此链接已经使用过。以 <code>--serve</code> 重新启动会打印一个新链接。</p>"
    "<p lang=\"en\">This link has already been used. Restarting with <code>--serve</code> prints a new one.</p>"
    "</body></html>";
constexpr std::string_view kPageStoragePath = "/page-storage";
// Far above what the page keeps (its store refuses past 10 MiB), far below an invocation's bound.
constexpr size_t kMaxPageStorageBatchBytes = 16u * 1024 * 1024;
// Page and host share one machine, but invocations can carry whole images.
constexpr size_t kMaxRequestBytes = 512u * 1024 * 1024;
// Every waiting invocation and every event stream holds a server thread.
constexpr int kServerThreads = 128;
// Requests without the run's credential are served apart, a few at a time: their answers are short work
// and never wait for their reader, and however many arrive, the page's requests do not queue behind them.
constexpr int kServerThreadsForAnyone = 4;
// How long the host waits after its last command before it hands the memory the
// commands freed back to the system: longer than the pause between a page's
// saves while someone works, so those go on reusing it.
constexpr auto kQuietBeforeMemoryReturn = std::chrono::seconds(5);
// A comment line keeps idle event streams alive and notices closed pages.
constexpr auto kEventHeartbeat = std::chrono::seconds(15);
// A page with this many events unread, or this many bytes of them, cannot keep
// up: its event stream is closed with one last event saying so, rather than fed
// a stream with holes (or kept for it without end).
constexpr size_t kMaxQueuedEvents = 10'000;
constexpr size_t kMaxQueuedEventBytes = 4u * 1024 * 1024;
constexpr std::string_view kOverflowFrame =
    "data: {\"event\":\"vz://events-overflow\",\"payload\":{\"queued\":10000}}\n\n";

// Bytes of a served asset read per provider call.
constexpr size_t kAssetChunkBytes = 256 * 1024;
// A served file that is not an image, a video or audio is only ever a download: an HTML or SVG
// file in a served folder (the temp folder is shared by every account) must not run as a page
// of this origin. Media opened on their own run no script either; they keep the origin only so
// that the browser's own player may fetch the file it shows (no script can use it).
constexpr std::string_view kDownloadPolicy = "sandbox; default-src 'none'";
constexpr std::string_view kMediaPolicy = "sandbox allow-same-origin; default-src 'none'; img-src 'self'; media-src 'self'";

// A served asset's descriptor, closed when the last reader of the answer is done.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd); }
  int fd;
};

std::string mime_type_for(std::string_view path) {
  const std::string lower = ascii_lower(path);
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".webp", "image/webp"}, {".bmp", "image/bmp"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}, {".tif", "image/tiff"}, {".tiff", "image/tiff"}, {".avif", "image/avif"},
      {".mp4", "video/mp4"}, {".webm", "video/webm"}, {".mov", "video/quicktime"}, {".mkv", "video/x-matroska"},
      {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".ogg", "audio/ogg"}, {".m4a", "audio/mp4"},
      {".flac", "audio/flac"}, {".aac", "audio/aac"}, {".glb", "model/gltf-binary"}, {".gltf", "model/gltf+json"},
      {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"}, {".md", "text/markdown; charset=utf-8"},
      {".pdf", "application/pdf"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(lower, ext)) return type;
  }
  return "application/octet-stream";
}

bool plays_inline(std::string_view type) {
  if (type == "image/svg+xml") return false;  // an SVG document runs script
  return starts_with(type, "image/") || starts_with(type, "video/") || starts_with(type, "audio/");
}

// What a file is served as. A download is bytes of no kind: a page of another origin may include
// any address as its script or style sheet, and with "nosniff" the browser runs neither from these.
// Pictures keep their type for <img> (where an SVG runs no script), media for the player.
std::string served_type(const std::string& type) {
  return starts_with(type, "image/") || plays_inline(type) ? type : "application/octet-stream";
}

std::string file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A text as a JavaScript string literal that may stand inside a <script> element.
std::string script_string_literal(std::string_view text) {
  std::string quoted;
  for (char c : write_json(Json(std::string(text)))) {
    if (c == '<') {
      quoted += "\\u003c";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

std::string_view trimmed_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a request head, its bytes as they arrived, carries the session secret (its header) or the read
// token (in the target's query): only which threads serve the request hangs on this, since the checks on
// the parsed request decide what it may do. A form the page never sends (a percent-encoded token, a
// folded header) only makes the request wait with everyone else's.
bool head_carries_credential(std::string_view head, const std::string& secret, const std::string& read_token) {
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view line = head.substr(0, line_end);
  const size_t query = line.find('?');
  const size_t version = line.rfind(' ');
  if (query != std::string_view::npos && version != std::string_view::npos && query < version) {
    const std::string prefix = std::string(kReadParam) + "=";
    for (std::string_view param : split(line.substr(query + 1, version - query - 1), '&')) {
      if (starts_with(param, prefix) && constant_time_equal(param.substr(prefix.size()), read_token)) {
        return true;
      }
    }
  }
  const std::string header = ascii_lower(kSessionHeader);
  for (size_t at = line_end + 2; at < head.size();) {
    const size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos || end == at) break;  // the head's end
    const std::string_view field = head.substr(at, end - at);
    const size_t colon = field.find(':');
    if (colon != std::string_view::npos && ascii_lower(field.substr(0, colon)) == header &&
        constant_time_equal(trimmed_spaces(field.substr(colon + 1)), secret)) {
      return true;
    }
    at = end + 2;
  }
  return false;
}

std::string fixed_port_failure(uint16_t port, int error) {
  std::string text = "failed to bind 127.0.0.1:" + std::to_string(port);
  if (error == EADDRINUSE) return text + ": the port is already in use";
  if (error != 0) text += ": " + system_error_text(error);
  return text;
}

}  // namespace

std::string not_allowed_by_acl(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

// ---- Responder -------------------------------------------------------------------

struct Responder::State {
  std::mutex mutex;
  bool answered = false;
  Sink sink;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Responder::~Responder() {
  if (state_ && !answered()) answer(Answer::failure("command was dropped without an answer"));
}

void Responder::answer(Answer a) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(std::move(a));
}

bool Responder::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

// ---- Channel -----------------------------------------------------------------------

struct Channel::Impl {
  ChannelOptions options;
  ChannelServer server{kServerThreads, kServerThreadsForAnyone,
                       [this](std::string_view head) { return head_carries_credential(head, secret, read_token); }};
  std::thread thread;
  int bound_port = 0;
  const std::string secret = random_hex(32);      // 256 bits; calls commands
  const std::string read_token = random_hex(32);  // reads events and served files only

  std::mutex tokens_mutex;
  std::vector<std::string> one_time_tokens;
  FreedMemoryReturn freed_memory{kQuietBeforeMemoryReturn};

  // One page's event stream. Events go straight to its socket from the
  // emitting thread, without waiting (one system call, no thread woken);
  // what the socket does not take at once waits in `pending`, in order, for
  // the stream's own thread, which also writes heartbeats and the end. Every
  // write, direct or queued, is one chunk of the chunked answer.
  //   open: fd < 0 until the greeting is out; then direct writes while
  //         nothing is pending and the writer is idle, else queued.
  //   closed: nothing more is queued or written directly; the writer sends
  //         what is pending and ends the answer. fd goes back to -1 before
  //         the answer ends, so no event reaches a later use of the socket.
  struct Subscriber {
    std::mutex mutex;
    std::condition_variable wake;
    int fd = -1;
    std::string pending;        // framed chunks
    size_t pending_events = 0;  // how many events `pending` holds
    bool writing = false;       // the writer is sending bytes it took from `pending`
    bool closed = false;
  };
  std::mutex subscribers_mutex;
  std::list<std::shared_ptr<Subscriber>> subscribers;
  std::atomic<bool> stopping{false};
  // Readable once the channel stops (never read, so it stays readable): ends a
  // stream writer's wait for a page that stopped reading.
  const int stop_signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (stop_signal >= 0) ::close(stop_signal);
  }

  bool host_is_ours(const httplib::Request& req) const {
    const std::string expected = "127.0.0.1:" + std::to_string(bound_port);
    return req.get_header_value("Host") == expected;
  }

  bool origin_is_ours(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;  // same-origin navigations and GETs send none
    return req.get_header_value("Origin") == "http://127.0.0.1:" + std::to_string(bound_port);
  }

  bool has_secret(const httplib::Request& req) const {
    const std::string header(kSessionHeader);
    return req.has_header(header.c_str()) && constant_time_equal(req.get_header_value(header.c_str()), secret);
  }

  bool may_read(const httplib::Request& req) const {
    const std::string param(kReadParam);
    return has_secret(req) ||
           (req.has_param(param.c_str()) && constant_time_equal(req.get_param_value(param.c_str()), read_token));
  }

  bool take_token(const std::string& token) {
    std::lock_guard lock(tokens_mutex);
    for (auto it = one_time_tokens.begin(); it != one_time_tokens.end(); ++it) {
      if (constant_time_equal(*it, token)) {
        one_time_tokens.erase(it);
        return true;
      }
    }
    return false;
  }

  // Decides on the request line and headers alone, before any body is read: a refused caller's
  // body is never read, and its connection ends with the answer.
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    using Verdict = httplib::Server::HandlerResponse;
    ChannelServer::end_of_request_head();
    // Answers travel over loopback, where compressing them only costs time: the HTTP library compresses
    // text and JSON at its slowest brotli level whenever the page accepts "br" (1.5 s for a 700 KB
    // project). The request object is the server's own, not a constant one, so the header may go.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!host_is_ours(req) || !origin_is_ours(req)) return refuse(req, res);
    if (req.path == "/ipc") {
      if (req.method != "POST") {
        res.status = 405;
        res.set_header("Allow", "POST");
        return end_connection(res);
      }
      if (!has_secret(req)) return refuse(req, res);
      if (declared_length(req) > kMaxRequestBytes) {
        res.status = 413;
        return end_connection(res);
      }
      return the_pages_request();
    }
    if (req.path == kPageStoragePath) {
      if (req.method != "GET" && req.method != "POST") {
        res.status = 405;
        res.set_header("Allow", "GET, POST");
        return end_connection(res);
      }
      if (!has_secret(req)) return refuse(req, res);
      if (declared_length(req) > kMaxPageStorageBatchBytes) {
        res.status = 413;
        return end_connection(res);
      }
      return the_pages_request();
    }
    // Only /ipc and /page-storage take a body; anything else that brings one is not read.
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      return end_connection(res);
    }
    if (req.method == "GET" && req.has_param(std::string(kTokenParam).c_str())) {
      hand_over_session(req, res);
      return Verdict::Handled;
    }
    if (req.path == "/events" || starts_with(req.path, "/asset/")) {
      return may_read(req) ? the_pages_request() : refuse(req, res);
    }
    // The web interface itself holds nothing of the user's: a navigation brings no credential. Anyone may
    // ask for it, so its answers wait for no reader.
    return Verdict::Unhandled;
  }

  // A request that carries the run's credential comes from the page, which reads what it asked for: its
  // answer (an event stream, a served file, a command's answer) is written as the page takes it.
  static httplib::Server::HandlerResponse the_pages_request() {
    ChannelServer::let_answer_wait_for_reader();
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // The same decision for a caller that waits for "100 Continue" before sending its body.
  int check_before_continue(const httplib::Request& req, httplib::Response& res) {
    return check(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  }

  static unsigned long long declared_length(const httplib::Request& req) {
    return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
  }

  static httplib::Server::HandlerResponse end_connection(httplib::Response& res) {
    res.set_header("Connection", "close");
    ChannelServer::close_after_answer();
    return httplib::Server::HandlerResponse::Handled;
  }

  static httplib::Server::HandlerResponse refuse(const httplib::Request& req, httplib::Response& res) {
    log::debug(kTarget, "request refused");
    res.status = 403;
    if (req.path == "/ipc" && req.method == "POST") {
      // The command's name is known without the body only from the query; the page always sends it.
      res.set_content(write_json(Json(not_allowed_by_acl(req.get_param_value("cmd")))), "application/json");
    } else {
      res.set_content("Forbidden", "text/plain");
    }
    return end_connection(res);
  }

  // The one-time link's answer: a page of its own that puts the session into the tab's session
  // storage and goes on to the app. A used or unknown token gets the page that says so.
  void hand_over_session(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    if (!take_token(req.get_param_value(std::string(kTokenParam).c_str()))) {
      // A person opened the printed link again: tell them why and what to do.
      res.status = 403;
      res.set_content(std::string(kUsedLinkPage), "text/html; charset=utf-8");
      return;
    }
    const std::string nonce = random_hex(16);
    const std::string session = write_json(Json{{"secret", secret}, {"read", read_token}});
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Vellumora Vurevo</title>"
        "<script type=\"application/json\" id=\"vz-session\">" + session + "</script>"
        "<script nonce=\"" + nonce + "\">try{sessionStorage.setItem(" + script_string_literal(kSessionStorageKey) +
        ",document.getElementById(\"vz-session\").textContent)}catch(e){}location.replace(" +
        script_string_literal(req.path.empty() ? "/" : req.path) + ")</script></head><body></body></html>";
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'nonce-" + nonce + "'; frame-ancestors 'none'");
    res.set_content(std::move(page), "text/html; charset=utf-8");
  }

  // Everything between the request and the answer's bytes, inside one catch: a failure anywhere (an
  // allocation while the answer is written, say) still reaches the page as the command's error text.
  void handle_ipc(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    freed_memory.note_activity();
    std::string name;
    try {
      std::string body = read_ipc_body(req, read);
      handle_ipc_unguarded(req, body, res, name);
    } catch (const std::exception& e) {
      answer_unexpected_failure(res, name, e.what());
    } catch (...) {
      answer_unexpected_failure(res, name, "unknown error");
    }
  }

  static void answer_unexpected_failure(httplib::Response& res, const std::string& name, const char* what) {
    res.status = 500;
    res.set_header("Cache-Control", "no-store");
    try {
      res.set_content(write_json(Json("command " + name + " failed: " + what)), "application/json");
    } catch (...) {
      res.set_content("\"command failed\"", "application/json");
    }
  }

  // The library grows its body string piece by piece, copying a large body many times into fresh
  // memory; ours takes the declared length at once (the caller has passed the checks).
  static std::string read_ipc_body(const httplib::Request& req, const httplib::ContentReader& read) {
    std::string body;
    body.reserve(static_cast<size_t>(std::min<unsigned long long>(declared_length(req), kMaxRequestBytes)));
    read([&body](const char* data, size_t size) {
      body.append(data, size);
      return true;
    });
    return body;
  }

  void handle_ipc_unguarded(const httplib::Request& req, std::string& body, httplib::Response& res,
                            std::string& name) {
    Invocation inv{"", {}, Responder(nullptr)};
    const std::string content_type = req.get_header_value("Content-Type");
    if (starts_with(content_type, "application/json")) {
      auto parsed = parse_json(body);
      if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
        res.status = 400;
        res.set_content(write_json(Json("invalid invocation: " + (parsed ? std::string("expected {\"cmd\", \"args\"}")
                                                                         : parsed.error()))),
                        "application/json");
        return;
      }
      inv.name = (*parsed)["cmd"].get<std::string>();
      name = inv.name;
      if (auto it = parsed->find("args"); it != parsed->end()) inv.body.json = std::move(*it);
    } else {
      inv.name = req.get_param_value("cmd");
      name = inv.name;
      inv.body.raw_bytes = true;
      inv.body.bytes = std::move(body);
    }

    auto done = std::make_shared<std::promise<Answer>>();
    auto future = done->get_future();
    inv.responder = Responder([done](Answer a) { done->set_value(std::move(a)); });
    options.on_invoke(std::move(inv));
    Answer answer = future.get();
    fault_point(kAnswerSerialisationFault, name);
    std::string answer_text = answer.json_text.empty() ? write_json(answer.value) : std::move(answer.json_text);
    const bool failure_as_value = req.get_header_value(std::string(kFailureFormHeader)) == kFailureAsValue;
    res.status = answer.ok || failure_as_value ? 200 : 400;
    if (!answer.ok) res.set_header(std::string(kOutcomeHeader), std::string(kFailedOutcome));
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(answer_text), "application/json");
  }

  void handle_events(const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(subscribers_mutex);
      subscribers.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub, greeted = false](size_t, httplib::DataSink& sink) mutable {
          if (!greeted) {
            greeted = true;
            const std::string hello = ": connected\n\n";
            if (!sink.write(hello.data(), hello.size())) return false;
            std::lock_guard lock(sub->mutex);
            sub->fd = ChannelServer::current_connection_socket();
            return true;
          }
          std::unique_lock lock(sub->mutex);
          sub->wake.wait_for(lock, kEventHeartbeat, [&] { return !sub->pending.empty() || sub->closed; });
          const bool ending = sub->closed || stopping;
          std::string batch = std::move(sub->pending);
          sub->pending.clear();
          sub->pending_events = 0;
          if (batch.empty() && !ending) batch = event_chunk(": keep-alive\n\n");
          const int fd = sub->fd;
          if (ending) {
            sub->closed = true;
            sub->fd = -1;
          }
          sub->writing = true;
          lock.unlock();
          const bool sent = batch.empty() || (fd >= 0 && send_all(fd, batch));
          lock.lock();
          sub->writing = false;
          if (!sent) {
            sub->closed = true;
            sub->fd = -1;
            return false;
          }
          lock.unlock();
          if (ending) {
            // The end goes through the library's own write, bounded by the write time-out.
            if (fd >= 0 && !wait_until_writable(fd)) return false;
            sink.done();
          }
          return true;
        },
        [this, sub](bool) {
          {
            std::lock_guard lock(sub->mutex);
            sub->closed = true;
            sub->fd = -1;
          }
          std::lock_guard lock(subscribers_mutex);
          subscribers.remove(sub);
        });
  }

  // One chunk of a chunked answer.
  static std::string event_chunk(std::string_view data) {
    std::string chunk = chunk_buffer();
    chunk.append(data);
    return std::string(finish_chunk(chunk));
  }

  // Events are written straight into the chunk that carries them: a buffer
  // opens with room for the chunk's size line, which finish_chunk fills in
  // right-aligned, so the chunk is the view from there on.
  static constexpr size_t kChunkHeadRoom = 18;  // 16 hex digits and CRLF
  static std::string chunk_buffer() { return std::string(kChunkHeadRoom, ' '); }
  static std::string_view finish_chunk(std::string& buffer) {
    const size_t size = buffer.size() - kChunkHeadRoom;
    char head[kChunkHeadRoom];
    char* end = std::to_chars(head, head + kChunkHeadRoom - 2, size, 16).ptr;
    *end++ = '\r';
    *end++ = '\n';
    const auto n = static_cast<size_t>(end - head);
    const size_t start = kChunkHeadRoom - n;
    buffer.replace(start, n, head, n);
    buffer += "\r\n";
    return std::string_view(buffer).substr(start);
  }

  // Writes all of `bytes`, however long the page takes to read them: a time-out
  // here would cut a chunk in the middle, and a page that stopped reading would
  // never get the overflow notice and the end of its stream. False when the page
  // is gone or the channel stops.
  bool send_all(int fd, std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_until_writable(fd)) return false;
        continue;
      }
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // False when the channel stops first.
  bool wait_until_writable(int fd) const {
    for (;;) {
      std::array<pollfd, 2> entries{pollfd{fd, POLLOUT, 0}, pollfd{stop_signal, POLLIN, 0}};
      const int ready = ::poll(entries.data(), entries.size(), -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || entries[1].revents != 0) return false;
      // A page that went away shows as a failed send.
      if (entries[0].revents != 0) return true;
    }
  }

  // Writes what the socket takes now; false when the page is gone.
  static bool send_now(int fd, std::string_view& bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Under the subscriber's lock: `events` framed events (one chunk) written at once, or queued.
  static void deliver(Subscriber& sub, std::string_view chunk, size_t events, bool& wake_writer) {
    if (sub.fd >= 0 && !sub.writing && sub.pending.empty()) {
      std::string_view rest = chunk;
      if (!send_now(sub.fd, rest)) {
        sub.closed = true;
        wake_writer = true;
        return;
      }
      if (rest.empty()) return;
      // A partly written chunk must be finished before anything else.
      sub.pending.append(rest);
      sub.pending_events += events;
      wake_writer = true;
      return;
    }
    if (sub.pending_events + events <= kMaxQueuedEvents && sub.pending.size() + chunk.size() <= kMaxQueuedEventBytes) {
      sub.pending += chunk;
      sub.pending_events += events;
    } else {
      sub.pending += event_chunk(kOverflowFrame);
      sub.closed = true;
    }
    wake_writer = true;
  }

  // One chunk of framed events to every page.
  void deliver_to_all(std::string_view chunk, size_t events) {
    std::lock_guard lock(subscribers_mutex);
    for (auto& sub : subscribers) {
      bool wake_writer = false;
      {
        std::lock_guard sub_lock(sub->mutex);
        if (sub->closed) continue;
        deliver(*sub, chunk, events, wake_writer);
      }
      // Woken after the lock is let go, so the writer does not wake only to wait for it.
      if (wake_writer) sub->wake.notify_one();
    }
  }

  // Events a stream's callbacks emit on the network thread, held until the
  // blocks read together are handed out, then written in one chunk as one
  // message: a list of the events in order (a browser spends far more on each
  // message than on its text), or the lone event as it is.
  struct HeldEvents {
    Impl* channel = nullptr;
    std::string chunk;  // a chunk_buffer, "data: ", then ",{event}" per event
    size_t events = 0;
    std::chrono::steady_clock::time_point first_held_at;
  };
  static constexpr std::string_view kMessageStart = "data: ";
  static constexpr std::string_view kMessageEnd = "\n\n";

  static constexpr size_t kHeldChunkRoom = 1024;
  // A round's chunk room kept for the next round (one allocation less a round); a longer one goes back.
  static constexpr size_t kKeptChunkRoom = 64 * 1024;
  // Empties a held chunk for more events, keeping its room.
  static void start_held_chunk(std::string& chunk) {
    if (chunk.capacity() > kKeptChunkRoom) chunk = std::string();
    // Room for a round's events, without growing the chunk step by step.
    if (chunk.capacity() < kHeldChunkRoom) chunk.reserve(kHeldChunkRoom);
    chunk.assign(kChunkHeadRoom, ' ');
    chunk += kMessageStart;
  }

  // The held events' message: the first one's comma becomes the list's "[", or goes for a lone event.
  static std::string_view finish_held_message(HeldEvents& held) {
    const size_t first = kChunkHeadRoom + kMessageStart.size();
    if (held.events == 1) {
      held.chunk.erase(first, 1);
    } else {
      held.chunk[first] = '[';
      held.chunk += ']';
    }
    held.chunk += kMessageEnd;
    return finish_chunk(held.chunk);
  }
  static inline thread_local std::vector<HeldEvents> t_held;
  // The last round's chunk, sent: the next round's holder writes into its room.
  static inline thread_local std::string t_spare_chunk;

  // This thread's held events for this channel, or null outside a stream round.
  HeldEvents* held_events() {
    for (HeldEvents& held : t_held) {
      if (held.channel == this) return &held;
    }
    if (!defer_to_end_of_stream_round([this] { release_held(); })) return nullptr;
    std::string chunk = std::move(t_spare_chunk);
    start_held_chunk(chunk);
    return &t_held.emplace_back(HeldEvents{this, std::move(chunk), 0});
  }

  void release_held() {
    for (auto it = t_held.begin(); it != t_held.end(); ++it) {
      if (it->channel != this) continue;
      HeldEvents held = std::move(*it);
      t_held.erase(it);
      send_held(held);
      t_spare_chunk = std::move(held.chunk);
      return;
    }
  }

  // The held events as one message, the holder emptied for the rest of the round.
  void send_held(HeldEvents& held) {
    // Nothing when every emit of the round failed: an empty chunk would end the page's stream.
    if (held.events == 0) return;
    deliver_to_all(finish_held_message(held), held.events);
    start_held_chunk(held.chunk);
    held.events = 0;
  }

  // Where the next event goes into `held`: the events held too long leave first.
  void make_room_in(HeldEvents& held) {
    const auto now = std::chrono::steady_clock::now();
    if (held.events == 0) {
      held.first_held_at = now;
    } else if (now - held.first_held_at >= options.max_event_hold) {
      send_held(held);
      held.first_held_at = now;
    }
  }

  void handle_asset(const httplib::Request& req, httplib::Response& res) {
    // The route's path is already percent-decoded: "/asset/" + absolute path.
    const std::string path = req.path.substr(std::string_view("/asset").size());
    auto refuse = [&res] {
      log::debug(kTarget, "asset request refused");
      res.status = 403;
      res.set_content("Forbidden", "text/plain");
    };
    // A "%00" decodes to a NUL: the file opened would be the name before it, its type read from after it.
    if (options.asset_scope == nullptr || path.empty() || path.front() != '/' || holds_nul(path) ||
        !options.asset_scope->allows(path)) {
      return refuse();
    }
    // Opened without blocking and only as a regular file: a FIFO or device in
    // a served folder must not hold a server thread.
    auto opened = open_regular_file_at(AT_FDCWD, path, O_RDONLY);
    if (!opened) return refuse();
    auto file = std::make_shared<OpenFile>(*opened);
    struct stat st {};
    // The descriptor itself must lie in the scope: a link swapped in after the check leads nowhere.
    auto real = descriptor_real_path(file->fd);
    if (!real || !options.asset_scope->allows(*real) || fstat(file->fd, &st) != 0) return refuse();
    const std::string type = mime_type_for(path);
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Accept-Ranges", "bytes");
    const bool inline_media = plays_inline(type);
    res.set_header("Content-Security-Policy", std::string(inline_media ? kMediaPolicy : kDownloadPolicy));
    res.set_header("Referrer-Policy", "no-referrer");
    if (!inline_media) {
      res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percent_encode_component(file_name_of(path)));
    }
    res.set_content_provider(static_cast<size_t>(st.st_size), served_type(type),
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::string buf(std::min(length, kAssetChunkBytes), '\0');
                               ssize_t n = -1;
                               do {
                                 n = ::pread(file->fd, buf.data(), buf.size(), static_cast<off_t>(offset));
                               } while (n < 0 && errno == EINTR);
                               if (n <= 0) return false;
                               return sink.write(buf.data(), static_cast<size_t>(n));
                             });
  }

  // The page's kept items: answered whole, or a batch of changes taken (204). A failure is the store's text.
  void handle_page_storage(const httplib::Request& req, httplib::Response& res, const std::string& body) {
    res.set_header("Cache-Control", "no-store");
    if (!options.read_page_storage || !options.write_page_storage) {
      res.status = 404;
      return;
    }
    if (req.method == "GET") {
      auto items = options.read_page_storage();
      if (!items) {
        res.status = 500;
        res.set_content(write_json(Json(items.error())), "application/json");
        return;
      }
      res.set_content(std::move(*items), "application/json");
      return;
    }
    if (auto written = options.write_page_storage(body); !written) {
      res.status = 400;
      res.set_content(write_json(Json(written.error())), "application/json");
      return;
    }
    res.status = 204;
  }

  void handle_static(const httplib::Request& req, httplib::Response& res) {
    if (!options.serve_static) {
      res.status = 404;
      return;
    }
    StaticResponse page = options.serve_static(req.path);
    res.status = page.status;
    if (!page.content_security_policy.empty()) {
      res.set_header("Content-Security-Policy", page.content_security_policy);
    }
    res.set_content(std::move(page.body), page.content_type.c_str());
  }
};

Channel::Channel(ChannelOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Channel::~Channel() { stop(); }

Status Channel::start() {
  Impl& s = *impl_;
  s.server.set_payload_max_length(kMaxRequestBytes);
  s.server.set_request_head_timeout(s.options.request_head_timeout);
  s.server.set_write_timeout(s.options.write_timeout);
  s.server.set_tcp_nodelay(true);  // answers are small; Nagle would hold them for the peer's delayed ACK
  // Nothing of the channel is ever framed, nor read as another type than it is served as.
  s.server.set_default_headers({{"X-Frame-Options", "DENY"}, {"X-Content-Type-Options", "nosniff"}});
  s.server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) { return s.check(req, res); });
  s.server.set_expect_100_continue_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.check_before_continue(req, res); });
  s.server.Post("/ipc", [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    s.handle_ipc(req, res, read);
  });
  s.server.Get(std::string(kPageStoragePath),
               [&s](const httplib::Request& req, httplib::Response& res) { s.handle_page_storage(req, res, {}); });
  s.server.Post(std::string(kPageStoragePath), [&s](const httplib::Request& req, httplib::Response& res) {
    s.handle_page_storage(req, res, req.body);
  });
  s.server.Get("/events", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_events(req, res); });
  s.server.Get(R"(/asset/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_asset(req, res); });
  s.server.Get(R"(.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_static(req, res); });

  if (s.options.port != 0) {
    errno = 0;
    if (!s.server.bind_to_port("127.0.0.1", s.options.port)) return fail(fixed_port_failure(s.options.port, errno));
    s.bound_port = s.options.port;
  } else {
    s.bound_port = s.server.bind_to_any_port("127.0.0.1");
    if (s.bound_port <= 0) return fail("failed to bind a loopback port");
  }
  s.server.widen_accept_queue();
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() before the loop runs would be lost and leave the loop running for ever.
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ok();
}

bool Channel::has_event_streams() const {
  std::lock_guard lock(impl_->subscribers_mutex);
  return !impl_->subscribers.empty();
}

void Channel::stop() {
  if (!impl_) return;
  impl_->stopping = true;
  const uint64_t one = 1;
  while (::write(impl_->stop_signal, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(impl_->subscribers_mutex);
    for (auto& sub : impl_->subscribers) {
      std::lock_guard sub_lock(sub->mutex);
      sub->closed = true;
      sub->wake.notify_all();
    }
  }
  impl_->server.stop_serving();
  if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t Channel::port() const { return static_cast<uint16_t>(impl_->bound_port); }

std::string Channel::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->bound_port); }

std::string Channel::issue_one_time_url(std::string_view path) {
  const std::string token = random_hex(32);
  {
    std::lock_guard lock(impl_->tokens_mutex);
    impl_->one_time_tokens.push_back(token);
  }
  return origin() + std::string(path) + "?" + std::string(kTokenParam) + "=" + token;
}

const std::string& Channel::session_secret() const { return impl_->secret; }

void Channel::emit(std::string_view event, const Json& payload) {
  emit_written(event, [&payload](std::string& out) { append_json_text(out, payload); });
}

void Channel::emit_written(std::string_view event, const EventPayloadWriter& write_payload) {
  // {"event":...,"payload":...} written in place, into the chunk that carries it.
  Impl::HeldEvents* held = impl_->held_events();
  if (held != nullptr) impl_->make_room_in(*held);
  std::string own;
  std::string& out = held != nullptr ? held->chunk : (own = Impl::chunk_buffer());
  const size_t frame_start = out.size();
  try {
    out += held != nullptr ? std::string_view(",") : Impl::kMessageStart;
    out += "{\"event\":";
    append_json_string(out, event);
    out += ",\"payload\":";
    write_payload(out);
    out += '}';
    if (held == nullptr) out += Impl::kMessageEnd;
  } catch (...) {
    out.resize(frame_start);  // no half frame among the held ones
    throw;
  }
  if (held != nullptr) {
    ++held->events;
    return;
  }
  impl_->deliver_to_all(Impl::finish_chunk(own), 1);
}

}  // namespace vz
