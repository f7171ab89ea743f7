// The one command channel between page and host: a loopback HTTP server.
//   POST /ipc?cmd=<name>   one invocation {"cmd", "args"}; answered exactly once.
//   GET  /events           Server-Sent Events of host-to-page events.
//   GET  /asset/<percent-encoded absolute path>   scoped local files, with Range;
//                          only images, video and audio open inline; anything
//                          else is a download of application/octet-stream.
//   GET  /page-storage     the page's kept items; POST /page-storage a batch of changes to them
//                          (both with the session secret, handled by the app's functions).
//   anything else (GET)    the embedded web interface (served by the app's handler).
// Who may call: every request must come from the loopback origin of this
// server and name it as Host. /ipc needs the run's session secret in the
// X-Vz-Session header; /events and /asset/ the secret or the run's read token
// (?vz_read=...), which calls nothing. A one-time link (?vz_token=...) answers
// a page that keeps both in the tab's session storage and opens the app.
#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/invocation.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

class AssetScope;

// Answers one invocation exactly once; later calls are ignored. Dropping an
// unanswered responder answers a failure so no caller waits for ever.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void answer(Answer answer);
  void ok(Json value) { answer(Answer::success(std::move(value))); }
  void error(std::string text) { answer(Answer::failure(std::move(text))); }
  [[nodiscard]] bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string name;
  InvokeBody body;
  Responder responder;
};

struct StaticResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // empty: no header
};

struct ChannelOptions {
  uint16_t port = 0;  // 0: any free port
  // Receives every authorised invocation, on a server thread; must answer it
  // (possibly later, from another thread).
  std::function<void(Invocation)> on_invoke;
  // Serves a path of the web interface (path without query, leading "/").
  std::function<StaticResponse(std::string_view path)> serve_static;
  AssetScope* asset_scope = nullptr;
  // The page's kept items, read as one JSON text and changed by a batch's body; on a server thread.
  // Unset: the route is not found.
  std::function<Result<std::string>()> read_page_storage;
  std::function<Status(std::string_view body)> write_page_storage;
  // The longest a stream's event waits for the rest of its round. While a provider keeps
  // writing, the network library goes on reading in the same round, block after block, and
  // without a bound the round's first event would wait for all of them (several ms in a burst).
  std::chrono::microseconds max_event_hold = std::chrono::milliseconds(1);
  // The longest a connection may take to bring a whole request head, counted from when it connects or
  // its last answer ends: a kept-alive page connection idles that long before it is closed.
  std::chrono::milliseconds request_head_timeout = std::chrono::seconds(5);
  // How long a write of an answer may stay blocked before the connection is given up; an answer to a
  // request without the run's credential never blocks a thread, and is given up when its peer takes
  // none of it for this long. An event stream's writes are not bounded by it: a page that stops
  // reading gets its events, then the overflow notice and the end of the stream, whenever it reads again.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(5);
};

class Channel {
 public:
  explicit Channel(ChannelOptions options);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Binds 127.0.0.1 and starts serving on background threads.
  [[nodiscard]] Status start();
  void stop();

  [[nodiscard]] uint16_t port() const;
  [[nodiscard]] std::string origin() const;  // "http://127.0.0.1:<port>"
  // A URL that, opened once, hands the page the session.
  [[nodiscard]] std::string issue_one_time_url(std::string_view path = "/");
  [[nodiscard]] const std::string& session_secret() const;

  // Whether a page holds an event stream open: one that hears events now.
  [[nodiscard]] bool has_event_streams() const;
  // Sends a host-to-page event to every connected page.
  void emit(std::string_view event, const Json& payload);
  // The same, with `write_payload` appending the payload's JSON text straight into the event.
  void emit_written(std::string_view event, const EventPayloadWriter& write_payload);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text refused callers get, for /ipc and for service operations.
[[nodiscard]] std::string not_allowed_by_acl(std::string_view name);

}  // namespace vz
