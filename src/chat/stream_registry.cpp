// Cancel signals, the two stream registries and the stream events.
#include "chat/stream_registry.hpp"

#include <algorithm>
#include <map>

namespace vz {

// Holds the running streams' cancel signals by request id and sends the streams' events through an
// EventSink. A cancel sets the flag under the lock and only then, with the lock released, wakes
// the network wait, so the woken stream already sees itself as cancelled. A stream registers its
// signal, others reach it through find(), and remove() drops the entry; shared ownership keeps a
// found signal alive after that. Chunk events are sent as records, the end and web search events
// as JSON values built here.
void StreamCancelSignal::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    ++version_;
  }
  transfer_.cancel();
}

bool StreamCancelSignal::is_cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

// Starts at 0 and goes up with each cancel() call, also a repeated one.
uint64_t StreamCancelSignal::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

StreamCancelFlag new_stream_cancel_flag() { return std::make_shared<StreamCancelSignal>(); }

// The flag is dereferenced unchecked, so a result of find() must be tested for null first.
bool is_stream_cancelled(const StreamCancelFlag& flag) { return flag->is_cancelled(); }

// The check and the insert share one exclusive lock, so of two callers with the same id just one
// succeeds. The entry already present is left as it was.
Status StreamRegistry::register_stream(const std::string& request_id, const StreamCancelFlag& flag) {
  std::unique_lock lock(mutex_);
  if (entries_.contains(request_id)) {
    lock.unlock();
    // The prefix names the registry, as in "A chat stream with request id r1 is already active".
    return fail(duplicate_prefix_ + " with request id " + request_id + " is already active");
  }
  entries_.emplace(request_id, flag);
  return ok();
}

void StreamRegistry::remove(const std::string& request_id) {
  // Declared outside the locked scope: if this is the last owner, the signal is destroyed after
  // the lock is released. An unknown id does nothing, so removing twice is harmless.
  StreamCancelFlag released;
  {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(request_id);
    if (it == entries_.end()) return;
    released = std::move(it->second);
    entries_.erase(it);
  }
}

StreamCancelFlag StreamRegistry::find(const std::string& request_id) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(request_id);
  // The pointer is copied while the lock is held, so a remove() right afterwards can't destroy the
  // signal under the caller.
  return it == entries_.end() ? nullptr : it->second;
}

size_t StreamRegistry::size() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

StreamRegistry& chat_stream_registry() {
  // Never deleted, so the registry stays usable while static objects are destroyed at exit.
  static auto* registry = new StreamRegistry("A chat stream");
  return *registry;
}

StreamRegistry& agent_tool_stream_registry() {
  // Separate from the chat registry, so the same id may be active in both.
  static auto* registry = new StreamRegistry("An agent tool stream");
  return *registry;
}

EventSink app_event_sink(const AppHandle& app) {
  // Both callbacks hold their own copy of `app`, so the caller's reference need not outlive the
  // sink. Giving the second one makes emit_record() take the written path.
  return EventSink([app](std::string_view event, const Json& payload) { emit_event(app, event, payload); },
                   [app](std::string_view event, const EventPayloadWriter& write_payload) {
                     emit_written_event(app, event, write_payload);
                   });
}

void emit_chat_chunk(const EventSink& sink, const ChatStreamChunkPayload& chunk) {
  sink.emit_record(kChatStreamChunkEvent, chunk);
}

void emit_agent_chunk(const EventSink& sink, const AgentStreamChunkPayload& chunk) {
  sink.emit_record(kAgentStreamChunkEvent, chunk);
}

void emit_chat_stream_error(const EventSink& sink, const std::string& request_id, const std::string& error) {
  ChatStreamChunkPayload chunk;
  chunk.request_id = request_id;
  chunk.done = true;
  chunk.error = error;
  emit_chat_chunk(sink, chunk);
}

void emit_chat_stream_cancelled(const EventSink& sink, const std::string& request_id) {
  // A cancel travels as an error chunk; only the text "cancelled" sets it apart from a failure.
  emit_chat_stream_error(sink, request_id, std::string(kCancelledError));
}

void emit_agent_stream_cancelled(const EventSink& sink, const std::string& request_id) {
  AgentStreamChunkPayload chunk;
  chunk.request_id = request_id;
  chunk.done = true;
  chunk.error = std::string(kCancelledError);
  emit_agent_chunk(sink, chunk);
}

void emit_chat_stream_end(const EventSink& sink, const std::string& request_id,
                          const std::optional<std::string>& finish_reason) {
  Json payload = Json::object();
  payload["request_id"] = request_id;
  // The key is present in either case, with null when there is no reason.
  payload["finish_reason"] = finish_reason ? Json(*finish_reason) : Json(nullptr);
  sink(kChatStreamEndEvent, payload);
}

void emit_chat_stream_web_search_requested(const EventSink& sink, const std::string& request_id) {
  Json payload = Json::object();
  payload["request_id"] = request_id;
  payload["status"] = "requested";
  payload["sources"] = Json::array();
  sink(kChatStreamWebSearchEvent, payload);
}

namespace {

void collect_web_search_sources(const Json& value, std::vector<WebSearchSource>& sources) {
  if (value.is_array()) {
    for (const auto& item : value) collect_web_search_sources(item, sources);
    return;
  }
  if (!value.is_object()) return;
  // "uri" is tried only when "url" is absent; a "url" that is not a string does not fall back to
  // it.
  auto address = value.find("url");
  if (address == value.end()) address = value.find("uri");
  if (address != value.end() && address->is_string()) {
    const auto& url = address->get_ref<const std::string&>();
    if (url.starts_with("https://") || url.starts_with("http://")) {
      WebSearchSource source{url, std::nullopt};
      auto title = value.find("title");
      if (title != value.end() && title->is_string()) source.title = title->get<std::string>();
      sources.push_back(std::move(source));
    }
  }
  // Keys in ascending byte order.
  std::map<std::string_view, const Json*> members;
  for (auto it = value.begin(); it != value.end(); ++it) members.emplace(it.key(), &it.value());
  // Members are searched even if the object itself gave a source. The fixed key order makes the
  // order of finding, and so the title kept for a repeated url, repeatable.
  for (const auto& [key, member] : members) collect_web_search_sources(*member, sources);
}

}  // namespace

void emit_chat_stream_web_search(const EventSink& sink, const std::string& request_id, const Json& event) {
  std::vector<WebSearchSource> sources;
  collect_web_search_sources(event, sources);
  if (sources.empty()) return;
  // The sort is stable, so for equal urls the one found first stays first and its title wins: a
  // (title X), b, a (title Y) become a (X), b.
  std::stable_sort(sources.begin(), sources.end(),
                   [](const WebSearchSource& a, const WebSearchSource& b) { return a.url < b.url; });
  Json list = Json::array();
  const std::string* previous = nullptr;
  for (const auto& source : sources) {
    // Comparing with one predecessor is enough because equal urls are neighbours after the sort.
    // `previous` points into `sources`, which must not change during the loop.
    if (previous != nullptr && *previous == source.url) continue;
    previous = &source.url;
    Json item = Json::object();
    item["url"] = source.url;
    if (source.title) item["title"] = *source.title;
    list.push_back(std::move(item));
  }
  Json payload = Json::object();
  payload["request_id"] = request_id;
  payload["status"] = "executed";
  payload["sources"] = std::move(list);
  sink(kChatStreamWebSearchEvent, payload);
}

}  // namespace vz
