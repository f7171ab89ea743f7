// Running streams and how they are stopped: the cancel signal each stream
// shares with its registry entry, the two registries (chat, agent tool), and
// the events a stream sends to the page with their payloads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "chat/documents.hpp"
#include "core/http.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// Cancelled at most once. A cancel also wakes the stream's network wait at once
// through `transfer`.
class StreamCancelSignal {
 public:
  void cancel();
  [[nodiscard]] bool is_cancelled() const;
  [[nodiscard]] uint64_t version() const;
  HttpCancel& transfer() { return transfer_; }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  uint64_t version_ = 0;
  HttpCancel transfer_;
};

using StreamCancelFlag = std::shared_ptr<StreamCancelSignal>;

[[nodiscard]] StreamCancelFlag new_stream_cancel_flag();
[[nodiscard]] bool is_stream_cancelled(const StreamCancelFlag& flag);

class StreamRegistry {
 public:
  explicit StreamRegistry(std::string duplicate_text_prefix) : duplicate_prefix_(std::move(duplicate_text_prefix)) {}
  // Refuses an id that is present ("... with request id {} is already active").
  [[nodiscard]] Status register_stream(const std::string& request_id, const StreamCancelFlag& flag);
  void remove(const std::string& request_id);
  // The entry's signal, when the id is registered.
  [[nodiscard]] StreamCancelFlag find(const std::string& request_id) const;
  [[nodiscard]] size_t size() const;

 private:
  std::string duplicate_prefix_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, StreamCancelFlag> entries_;
};

[[nodiscard]] StreamRegistry& chat_stream_registry();
[[nodiscard]] StreamRegistry& agent_tool_stream_registry();

// ---- events ---------------------------------------------------------------------------

// Where a stream's events go: the page's event channel in the app, a list in tests.
// A sink that takes a payload as JSON text written in place (the app's) is given
// records that way: a chunk a stream sends many times a second is not built as a
// value first.
class EventSink {
 public:
  using Emit = std::function<void(std::string_view event, const Json& payload)>;
  using EmitWritten = std::function<void(std::string_view event, const EventPayloadWriter& write_payload)>;

  EventSink() = default;
  template <class F>
    requires std::is_invocable_v<const F&, std::string_view, const Json&>
  EventSink(F emit) : emit_(std::move(emit)) {}  // NOLINT(google-explicit-constructor): any listener is a sink
  EventSink(Emit emit, EmitWritten emit_written) : emit_(std::move(emit)), emit_written_(std::move(emit_written)) {}

  void operator()(std::string_view event, const Json& payload) const { emit_(event, payload); }

  template <class Record>
  void emit_record(std::string_view event, const Record& record) const {
    if (emit_written_) {
      emit_written_(event, [&record](std::string& out) { append_encoded_json(out, record); });
    } else {
      emit_(event, encode_json(record));
    }
  }

 private:
  Emit emit_;
  EmitWritten emit_written_;
};
[[nodiscard]] EventSink app_event_sink(const AppHandle& app);

inline constexpr std::string_view kChatStreamChunkEvent = "chat-stream-chunk";
inline constexpr std::string_view kChatStreamWebSearchEvent = "chat-stream-web-search";
inline constexpr std::string_view kChatStreamEndEvent = "chat-stream-end";
inline constexpr std::string_view kAgentStreamChunkEvent = "agent-stream-chunk";
inline constexpr std::string_view kCancelledError = "cancelled";

struct ChatStreamChunkPayload {
  static constexpr std::string_view kName = "ChatStreamChunkPayload";
  std::string request_id;
  std::string content;
  bool done = false;
  std::optional<std::string> error;
  std::optional<ChatUsage> usage;
  std::optional<std::string> reasoning;
  static constexpr auto fields() {
    using R = ChatStreamChunkPayload;
    return std::tuple{field("request_id", &R::request_id), field("content", &R::content), field("done", &R::done),
                      field("error", &R::error),           field("usage", &R::usage),     field("reasoning", &R::reasoning)};
  }
};

struct ToolCallDelta {
  static constexpr std::string_view kName = "ToolCallDelta";
  uint32_t index = 0;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::string arguments;
  static constexpr auto fields() {
    return std::tuple{field("index", &ToolCallDelta::index), field("id", &ToolCallDelta::id),
                      field("name", &ToolCallDelta::name), field("arguments", &ToolCallDelta::arguments)};
  }
};

struct AgentStreamChunkPayload {
  static constexpr std::string_view kName = "AgentStreamChunkPayload";
  std::string request_id;
  std::string content;
  std::optional<std::string> reasoning;
  std::vector<ToolCallDelta> tool_call_delta;
  bool done = false;
  std::optional<std::string> error;
  std::optional<ChatUsage> usage;
  std::optional<std::string> finish_reason;
  static constexpr auto fields() {
    using R = AgentStreamChunkPayload;
    return std::tuple{field("request_id", &R::request_id),
                      field("content", &R::content),
                      field("reasoning", &R::reasoning),
                      field("tool_call_delta", &R::tool_call_delta),
                      field("done", &R::done),
                      field("error", &R::error),
                      field("usage", &R::usage),
                      field("finish_reason", &R::finish_reason)};
  }
};

struct WebSearchSource {
  std::string url;
  std::optional<std::string> title;
};

void emit_chat_chunk(const EventSink& sink, const ChatStreamChunkPayload& chunk);
void emit_agent_chunk(const EventSink& sink, const AgentStreamChunkPayload& chunk);
void emit_chat_stream_cancelled(const EventSink& sink, const std::string& request_id);
void emit_agent_stream_cancelled(const EventSink& sink, const std::string& request_id);
// "content" "", "done" true, the error text.
void emit_chat_stream_error(const EventSink& sink, const std::string& request_id, const std::string& error);
void emit_chat_stream_end(const EventSink& sink, const std::string& request_id,
                          const std::optional<std::string>& finish_reason);
void emit_chat_stream_web_search_requested(const EventSink& sink, const std::string& request_id);
// Sends the http(s) sources found anywhere in `event`, sorted by url without repeats; nothing when none.
void emit_chat_stream_web_search(const EventSink& sink, const std::string& request_id, const Json& event);

}  // namespace vz
