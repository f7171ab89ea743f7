// Streamed chat and streamed agent turns: preparation, registration, the
// request raced against its abort, and one ending chunk for every stream.
#include "chat/streams.hpp"

#include <functional>

#include "ai/platform_api.hpp"
#include "chat/attachments.hpp"
#include "chat/native_tool_formats.hpp"
#include "chat/route.hpp"
#include "chat/stream_parser.hpp"
#include "chat/stream_request.hpp"
#include "chat/stream_transfer.hpp"
#include "core/hash.hpp"
#include "core/json_pull.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Runs a streamed chat or a streamed agent turn from the caller's request to its last chunk. Both
// check the route, register a cancel flag under the request id, build the request and hand it to
// run_stream_transfer, whose blocks go to a reader that emits chunks to the sink.
// settle_stream_ending then turns the transfer's ending and the reader's verdict into the last
// chunk and the returned result. The abort functions reach a running stream only through its
// registered flag, so registration has to come before the slow steps. A failure before the
// transfer starts comes back as the returned error alone, without a chunk.
constexpr std::string_view T = "vellumora_zezaze_lib::chat";
constexpr size_t kBytesPerMiB = 1024 * 1024;

// Sets a connect time-out and no total one, since a stream may rightly stay open for long. The
// strings are taken by value and moved, so a large body is not copied again here.
HttpRequest stream_post(std::string url, std::string key_header_name, std::string key_header_value, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.emplace_back(std::move(key_header_name), std::move(key_header_value));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  request.connect_timeout = kStreamConnectTimeout;
  return request;
}

// Ends a registered stream: removes the entry before the answer.
struct Registration {
  StreamRegistry& registry;
  std::string request_id;
  // Runs on each way out of the function that holds it, early failures included, so an id does not
  // stay registered after its stream has returned.
  ~Registration() { registry.remove(request_id); }
};

// What the stream's reader made of the body once the transfer stopped.
enum class ReaderState { Complete, Incomplete, LineRefused, Failed };
struct ReaderEnd {
  // Incomplete is the starting value, so a reader that never saw an end mark is not taken for a
  // finished one.
  ReaderState state = ReaderState::Incomplete;
  std::string error;  // LineRefused, Failed
};

// How one kind of stream reports its endings: its log lines and its chunks.
struct StreamEndingReport {
  // The log texts are views and do not own their characters; the callers assign string literals,
  // which outlive the report. A text built at run time would have to be kept alive elsewhere.
  std::string_view cancelled_log;
  std::string_view send_failed_log;
  std::string_view rejected_log;
  std::string_view read_error_log;
  std::function<void()> emit_cancelled;
  std::function<void(const std::string&)> emit_failure;
  // The reader's verdict; `body_ended` when the body ended by itself (a last line may be pending).
  std::function<ReaderEnd(bool body_ended)> reader_end;
};

// Every ending emits exactly one done chunk, except a reader failure that has emitted its own.
Result<std::string> settle_stream_ending(const std::string& request_id, const StreamTransferResult& result,
                                         const StreamCancelFlag& flag, const StreamEndingReport& report) {
  // The first switch settles the endings the transfer alone can explain. The two that depend on
  // what the body said leave it by break and go on to the reader's verdict.
  switch (result.ending) {
    case StreamEnding::Cancelled:
      // A cancel before the connection is not logged here, but its chunk is still emitted. Being
      // cancelled counts as a normal result, so the id is returned and not an error.
      if (result.connected) log::info(T, std::string(report.cancelled_log), {log::text("request_id", request_id)});
      report.emit_cancelled();
      return request_id;
    case StreamEnding::SendFailed: {
      log::warn(T, std::string(report.send_failed_log),
                {log::text("request_id", request_id), log::text("error", result.error)});
      // The same text goes into the chunk and into the returned error, so the listener and the
      // caller see one message.
      const std::string text = "Failed to send request: " + result.error;
      report.emit_failure(text);
      return fail(text);
    }
    case StreamEnding::Rejected: {
      log::warn(T, std::string(report.rejected_log),
                {log::text("request_id", request_id), log::number("status", result.status)});
      const std::string text = stream_api_error_text(result.status, result.body);
      report.emit_failure(text);
      return fail(text);
    }
    case StreamEnding::ReadError:
      log::warn(T, std::string(report.read_error_log),
                {log::text("request_id", request_id), log::text("error", result.error)});
      // Once connected, a broken stream is reported by its chunk only: the call itself still
      // returns the id, unlike a failed send or a refusal.
      report.emit_failure("Stream error: " + result.error);
      return request_id;
    // Neither ending says whether the answer was whole: a reader stops on completion as well as on
    // failure, and a body can end too early.
    case StreamEnding::StoppedByReader:
    case StreamEnding::BodyEnded:
      break;
  }
  // The argument is true only for BodyEnded. After StoppedByReader the reader has already decided,
  // so it must not be asked to finish a pending line.
  const ReaderEnd end = report.reader_end(result.ending == StreamEnding::BodyEnded);
  switch (end.state) {
    case ReaderState::Complete:
      // No chunk is emitted here, because the reader sent the done chunk when it met the end of
      // the stream.
      return request_id;
    case ReaderState::Incomplete:
      // An abort can be raised while the body is ending by itself, so the transfer reports
      // BodyEnded. Looking at the flag again reports that as cancelled and not as an unexpected
      // end.
      if (is_stream_cancelled(flag)) {
        report.emit_cancelled();
      } else {
        report.emit_failure("Stream ended unexpectedly");
      }
      return request_id;
    case ReaderState::LineRefused:
      // The reader's own refusal (a line past its cap): reported like a read error.
      report.emit_failure(end.error);
      return request_id;
    case ReaderState::Failed:
      // Returns the error without emitting: the reader has already sent its own chunk, and another
      // would end the stream twice for the listener.
      return fail(end.error);
  }
  return request_id;
}

}  // namespace

// The limit itself still passes: 10485760 bytes are accepted and 10485761 are refused. The size in
// the message is rounded down by integer division, so that refused body is shown as 10MB and one
// of 11534336 bytes as 11MB.
Status check_stream_body_size(size_t bytes) {
  if (bytes > kMaxStreamRequestBodyBytes) {
    return fail("请求体过大 (" + std::to_string(bytes / kBytesPerMiB) +
                "MB)，请减少文档数量或使用更小的文件。建议：新建对话后再发送文档。");
  }
  return ok();
}

// Works on its own copy of the request, because attachments and earlier file parts are changed in
// its messages before the body is built. The hooks and the report capture locals by reference,
// which holds because the transfer and its settling both finish before this function returns.
Result<std::string> chat_completion_stream(const EventSink& sink, const std::string& api_key,
                                           ChatCompletionRequest request, const std::optional<std::string>& provider_id,
                                           const std::optional<std::string>& credential_id) {
  // A caller that wants to abort the stream should give the id itself: it is the key
  // abort_chat_stream looks up, and a generated one is otherwise known only from the chunks and
  // the result.
  const std::string request_id = request.request_id.value_or(new_uuid_v4());
  auto route = resolve_chat_route(api_key, provider_id, credential_id);
  if (!route) return fail(route.error());
  if (auto checked = check_official_chat_route(*route, request); !checked) return fail(checked.error());
  const std::string api_format = chat_api_format_or_default(request);
  log::info(T, "Starting streaming chat completion",
            {log::text("request_id", request_id), log::text("provider", route->provider_id),
             log::text("model", request.model), log::text("api_format", api_format),
             log::number("messages", static_cast<int64_t>(request.messages.size()))});

  StreamCancelFlag flag = new_stream_cancel_flag();
  // Registered before the attachments are uploaded, so an abort during the upload finds the flag.
  if (auto registered = chat_stream_registry().register_stream(request_id, flag); !registered) {
    return fail(registered.error());
  }
  // Created only after registration succeeded. Placed earlier, its destructor would remove an
  // entry under this id that this call had not made.
  Registration registration{chat_stream_registry(), request_id};

  // Taken before the upload and the compaction work on the messages, so it describes what the
  // caller sent.
  const bool has_file_part = messages_have_file_part(request.messages);
  // Used for the log line below only; the format that is really sent is read from the built
  // request.
  const bool use_responses = has_file_part && !route->is_official && api_format != "anthropic";
  log::info(T, "Chat stream: api_format=" + api_format + ", use_responses=" + (use_responses ? "true" : "false") +
                   " (enable_thinking=" + (flag_set(request.enable_thinking) ? "true" : "false") +
                   ", web_search=" + (flag_set(request.web_search) ? "true" : "false") +
                   ", has_attachments=" + (flag_set(request.has_attachments) ? "true" : "false") + ")");
  // Attachments are uploaded for routes that are not official; on an official route the messages
  // go on without this step.
  if (!route->is_official) {
    if (auto uploaded = upload_chat_attachments(api_format, request.messages); !uploaded) return fail(uploaded.error());
  }
  // Catches an abort raised during the upload, before a request is built or sent. The transfer
  // never runs on this path, so the cancelled chunk has to be emitted here.
  if (is_stream_cancelled(flag)) {
    emit_chat_stream_cancelled(sink, request_id);
    return request_id;
  }
  compact_earlier_file_parts(request.messages);
  auto built = build_chat_stream_request(request, *route, api_key, has_file_part);
  if (!built) return fail(built.error());
  const ChatStreamFormat format = built->format;
  log::info(T, "[Chat] Request URL: " + built->url);
  log::info(T, "[Chat] Stream format: " + std::string(chat_stream_format_name(format)));
  log::info(T, std::string("[Chat] enable_thinking: ") + (flag_set(request.enable_thinking) ? "true" : "false") +
                   ", web_search: " + (flag_set(request.web_search) ? "true" : "false"));
  if (format == ChatStreamFormat::Anthropic) {
    log::info(T, std::string("[Chat] Anthropic body has thinking: ") +
                     (built->body.contains("thinking") ? "true" : "false") +
                     ", has tools: " + (built->body.contains("tools") ? "true" : "false"));
  }
  log::info(T, "Prepared streaming chat request",
            {log::text("request_id", request_id), log::text("stream_format", chat_stream_format_name(format)),
             log::number("request_body_size", static_cast<int64_t>(built->body_text.size()))});
  // Measures the serialised text that will be sent, and must come before that text is moved into
  // the HTTP request below, which leaves the size meaningless.
  if (auto sized = check_stream_body_size(built->body_text.size()); !sized) return fail(sized.error());
  if (has_file_part) log::info(T, "[Chat] WARNING: Sending PDF/document file to API. File support depends on the model.");

  HttpRequest http;
  http.method = "POST";
  http.url = built->url;
  http.headers = built->headers;
  http.body = std::move(built->body_text);
  http.connect_timeout = kStreamConnectTimeout;
  ChatStreamParser parser(request_id, format, request.model, flag_set(request.web_search), sink);
  // Lives outside the hook because reader_end needs the last outcome after the transfer has
  // returned.
  ParseOutcome outcome;
  StreamTransferHooks hooks;
  hooks.on_connected = [&](long status) {
    log::info(T, "Chat stream connected", {log::text("request_id", request_id), log::number("status", status)});
    if (flag_set(request.web_search)) emit_chat_stream_web_search_requested(sink, request_id);
  };
  // Only Continue keeps the transfer going; both Completed and Failed stop it, and reader_end
  // later tells them apart from the saved outcome.
  hooks.on_block = [&](std::string_view block) {
    outcome = parser.feed(block);
    return outcome.state == ParseState::Continue;
  };
  const StreamTransferResult result = run_stream_transfer(http, *flag, hooks);
  StreamEndingReport report;
  report.cancelled_log = "Chat stream cancelled by user";
  report.send_failed_log = "Failed to start chat stream";
  report.rejected_log = "Chat stream API rejected request";
  report.read_error_log = "Stream read error";
  report.emit_cancelled = [&] { emit_chat_stream_cancelled(sink, request_id); };
  report.emit_failure = [&](const std::string& text) { emit_chat_stream_error(sink, request_id, text); };
  report.reader_end = [&](bool body_ended) -> ReaderEnd {
    // A last event without its line feed still counts.
    if (body_ended) outcome = parser.finish();
    switch (outcome.state) {
      case ParseState::Continue:
        return {ReaderState::Incomplete, {}};
      case ParseState::Completed:
        return {ReaderState::Complete, {}};
      case ParseState::Failed:
        break;
    }
    // The parser emitted its own chunk for every failure but a refused line.
    const bool refused_line = starts_with(outcome.error, "Stream error: ");
    // The choice rests on the text's prefix. LineRefused makes settle_stream_ending emit the
    // chunk, Failed makes it stay silent, so changing the wording of either side would lose the
    // done chunk or send it twice.
    return {refused_line ? ReaderState::LineRefused : ReaderState::Failed, outcome.error};
  };
  return settle_stream_ending(request_id, result, flag, report);
}

namespace {

struct AgentStreamState {
  // The first three fields are filled by position where the state is created, so their order must
  // stay as it is.
  std::string request_id;
  std::string model;
  EventSink sink;
  // Kept from whichever event last reported it and sent with the final chunk, as is the finish
  // reason.
  std::optional<ChatUsage> usage;
  std::optional<std::string> finish_reason;
  bool completed = false;
  size_t output_bytes = 0;             // answer, reasoning and arguments handed on so far
  std::optional<std::string> refused;  // set once the output passed its cap
  AgentStreamChunkPayload delta;       // each event's chunk, its texts keeping their room from event to event
};

}  // namespace

std::string agent_output_too_large_text() {
  // The code stands before the colon and the readable text after it, the same shape as the
  // unsupported-protocol error below.
  return std::string(kAgentStreamOutputTooLargeCode) + ":The streamed model output exceeds " +
         std::to_string(kMaxAgentStreamOutputBytes) + " bytes";
}

namespace {

// Counts bytes and not characters, and leaves out call ids and names. Content of 6 bytes, no
// reasoning and two calls with arguments of 10 and 5 bytes make 21.
size_t chunk_output_bytes(const AgentStreamChunkPayload& chunk) {
  size_t bytes = chunk.content.size() + (chunk.reasoning ? chunk.reasoning->size() : 0);
  for (const auto& call : chunk.tool_call_delta) bytes += call.arguments.size();
  return bytes;
}

// Fields that are missing or of another type keep their defaults, so an odd element still yields a
// delta instead of failing the event.
ToolCallDelta read_tool_call_delta(const Json& element) {
  ToolCallDelta delta;
  if (const Json* index = json_member(element, "index")) {
    if (index->is_number_unsigned()) {
      // Non-negative numbers may be held as signed or unsigned, so both are accepted. An index of
      // -1 matches neither branch and leaves the default.
      delta.index = static_cast<uint32_t>(index->get<uint64_t>());
    } else if (index->is_number_integer() && index->get<int64_t>() >= 0) {
      delta.index = static_cast<uint32_t>(index->get<int64_t>());
    }
  }
  if (const Json* id = json_member(element, "id"); id != nullptr && id->is_string()) delta.id = id->get<std::string>();
  if (const Json* function = json_member(element, "function")) {
    if (const Json* name = json_member(*function, "name"); name != nullptr && name->is_string()) {
      delta.name = name->get<std::string>();
    }
    if (const Json* arguments = json_member(*function, "arguments"); arguments != nullptr && arguments->is_string()) {
      delta.arguments = arguments->get<std::string>();
    }
  }
  return delta;
}

// Sends what earlier events left in the state, since an event with only usage or a finish reason
// emits no chunk of its own.
void emit_agent_final(AgentStreamState& state) {
  AgentStreamChunkPayload chunk;
  chunk.request_id = state.request_id;
  chunk.done = true;
  chunk.usage = state.usage;
  chunk.finish_reason = state.finish_reason;
  emit_agent_chunk(state.sink, chunk);
}

// Takes the sink and id instead of the state, and carries no usage or finish reason even if some
// had been gathered.
void emit_agent_failure(const EventSink& sink, const std::string& request_id, const std::string& error) {
  AgentStreamChunkPayload chunk;
  chunk.request_id = request_id;
  chunk.done = true;
  chunk.error = error;
  emit_agent_chunk(sink, chunk);
}

// What an event says beside its delta.
struct AgentEventRead {
  std::optional<ChatUsage> usage;
  std::optional<std::string> finish_reason;  // the first choice's, when a text
};

// The delta's fields, read with the pull reader into `delta`: the first choice's text and reasoning.
bool skim_agent_delta(JsonPull& in, AgentStreamChunkPayload& delta) {
  if (!in.begin_object()) return false;
  std::string_view key;
  while (in.next_member(key)) {
    const JsonPull::Kind kind = in.next_kind();
    // The kind is tested together with the key, so a "content" of null falls through to skip_value
    // and counts as no text, just as in read_agent_event.
    if (key == "content" && kind == JsonPull::Kind::String) {
      if (!in.read_string(delta.content)) return false;
    } else if (key == "reasoning_content" && kind == JsonPull::Kind::String) {
      // Creates the reasoning even when its text is empty, which matches the whole read and makes
      // handle_agent_event pass the chunk on.
      if (!in.read_string(delta.reasoning.emplace())) return false;
    } else if (key == "tool_calls" && kind == JsonPull::Kind::Array) {
      // Content may already have been written into the delta by now, which is why the caller
      // clears it before the second read.
      return false;  // read whole
    } else if (!in.skip_value()) {
      return false;
    }
  }
  // The loop also ends when the reader has stopped on bad input, so leaving it does not prove that
  // the object was read through.
  return !in.stopped();
}

bool skim_agent_choice(JsonPull& in, AgentEventRead& read, AgentStreamChunkPayload& delta) {
  if (!in.begin_object()) return false;
  std::string_view key;
  while (in.next_member(key)) {
    const JsonPull::Kind kind = in.next_kind();
    if (key == "finish_reason" && kind == JsonPull::Kind::String) {
      if (!in.read_string(read.finish_reason.emplace())) return false;
    } else if (key == "delta" && kind == JsonPull::Kind::Object) {
      if (!skim_agent_delta(in, delta)) return false;
    } else if (!in.skip_value()) {
      return false;
    }
  }
  return !in.stopped();
}

// The common event (a text or reasoning delta, a finish) read without building its value, as the
// whole read would; false when the event is left to that read (tool calls, usage, anything unusual).
bool skim_agent_event(std::string_view text, AgentEventRead& read, AgentStreamChunkPayload& delta) {
  JsonPull in(text);
  if (!in.begin_object()) return false;
  std::string_view key;
  while (in.next_member(key)) {
    const JsonPull::Kind kind = in.next_kind();
    // Only a usage object needs the whole read. A "usage" of null, as in events before the last,
    // is skipped and keeps the quick path.
    if (key == "usage" && kind == JsonPull::Kind::Object) return false;
    if (key == "choices" && kind == JsonPull::Kind::Array) {
      if (!in.begin_array()) return false;
      for (bool first = true; in.next_element(); first = false) {
        // Only the first element is read, and only if it is an object; later choices are skipped.
        // This must agree with read_agent_event, which takes element 0.
        const bool read_choice = first && in.next_kind() == JsonPull::Kind::Object;
        if (!(read_choice ? skim_agent_choice(in, read, delta) : in.skip_value())) return false;
      }
      if (in.stopped()) return false;
    } else if (!in.skip_value()) {
      return false;
    }
  }
  // Text left in doubt goes to the full parser, which either accepts it or gives the error that is
  // logged.
  return in.finished();
}

// The same from the event's whole value.
void read_agent_event(const Json& event, AgentEventRead& read, AgentStreamChunkPayload& delta) {
  // Read before the choices, because an event that reports usage may have an empty choices array
  // and would return early below.
  if (const Json* usage = json_member(event, "usage")) read.usage = read_chat_usage(*usage);
  const Json* choices = json_member(event, "choices");
  const Json* choice = choices != nullptr && choices->is_array() && !choices->empty() ? &(*choices)[0] : nullptr;
  if (choice == nullptr) return;
  if (const std::string* finish = json_text_member(*choice, "finish_reason")) read.finish_reason = *finish;
  const Json* fields = json_member(*choice, "delta");
  if (fields == nullptr) return;
  if (const std::string* content = json_text_member(*fields, "content")) delta.content = *content;
  if (const std::string* reasoning = json_text_member(*fields, "reasoning_content")) delta.reasoning = *reasoning;
  if (const Json* calls = json_member(*fields, "tool_calls"); calls != nullptr && calls->is_array()) {
    // Appends to the list, so the delta must have been cleared first or calls of an earlier event
    // would be sent again.
    for (const auto& element : *calls) delta.tool_call_delta.push_back(read_tool_call_delta(element));
  }
}

void clear_delta(AgentStreamChunkPayload& delta) {
  // The texts are emptied in place to be reused. The reasoning is reset and not just emptied,
  // since an empty but present one would still cause a chunk. The request id is left alone, being
  // set once for the whole stream.
  delta.content.clear();
  delta.reasoning.reset();
  delta.tool_call_delta.clear();
}

// One event of the agent stream; false once the stream is complete.
bool handle_agent_event(AgentStreamState& state, const SseEvent& sse) {
  const std::string_view payload = trim(sse.data);
  // The end mark is not JSON, so it is tested before any parsing. The final chunk is emitted here,
  // and the completed flag tells reader_end that no other ending is due.
  if (payload == "[DONE]") {
    log::info(T, "Agent tool stream completed", {log::text("request_id", state.request_id), log::text("model", state.model)});
    emit_agent_final(state);
    state.completed = true;
    return false;
  }
  AgentStreamChunkPayload& chunk = state.delta;
  clear_delta(chunk);
  AgentEventRead read;
  if (!skim_agent_event(payload, read, chunk)) {
    // The quick read may have failed halfway, so its partial results are dropped; otherwise a
    // value it had found could outlive an event that the full read rejects or reads differently.
    read = {};
    clear_delta(chunk);
    auto event = parse_json(payload);
    if (!event) {
      log::warn(T, "Failed to parse SSE JSON for agent tool stream " + state.request_id + ": " + event.error());
      // A malformed event is skipped and the stream goes on; only the log shows it.
      return true;
    }
    read_agent_event(*event, read, chunk);
  }
  if (read.usage) state.usage = *read.usage;
  // An empty reason does not replace an earlier one: "stop" followed by "" leaves "stop".
  if (read.finish_reason && !read.finish_reason->empty()) state.finish_reason = std::move(read.finish_reason);
  // Events with only a role, usage or a finish reason stop here; what they reported is already in
  // the state.
  if (chunk.content.empty() && !chunk.reasoning && chunk.tool_call_delta.empty()) return true;
  // A chunk that would pass the cap is not handed on: nothing beyond it reaches the page.
  const size_t bytes = chunk_output_bytes(chunk);
  // Reaching the cap exactly is allowed: with 100 bytes left, a chunk of 100 is sent and one of
  // 101 is refused whole, not cut.
  if (state.output_bytes + bytes > kMaxAgentStreamOutputBytes) {
    log::warn(T, "Agent tool stream output exceeds its cap",
              {log::text("request_id", state.request_id),
               log::number("limit_bytes", static_cast<int64_t>(kMaxAgentStreamOutputBytes))});
    // No chunk is emitted for the refusal here; the text travels through reader_end, and
    // settle_stream_ending sends it.
    state.refused = agent_output_too_large_text();
    return false;
  }
  state.output_bytes += bytes;
  emit_agent_chunk(state.sink, chunk);
  return true;
}

}  // namespace

// Speaks the chat-completions protocol only and refuses others before anything is registered.
// Events are cut out of the blocks by SseEventReader, read by handle_agent_event, and share one
// AgentStreamState that both the hooks and reader_end look at.
Result<std::string> agent_tool_chat_completion_stream(const EventSink& sink, const std::string& api_key,
                                                      NativeToolChatCompletionRequest request,
                                                      const std::optional<std::string>& given_request_id) {
  const std::string request_id = given_request_id.value_or(new_uuid_v4());
  if (trim_unicode(request.model).empty()) return fail(std::string(kModelRequiredText));
  auto route = resolve_chat_route(api_key, request.provider_id, request.credential_id);
  if (!route) return fail(route.error());
  if (auto enabled = check_official_model_enabled(*route, request.model); !enabled) return fail(enabled.error());
  if (request.protocol != NativeToolProtocol::ChatCompletions) {
    return fail(
        "NATIVE_TOOL_STREAM_PROTOCOL_UNSUPPORTED:Streaming is only implemented for the verified chat-completions "
        "native tool protocol");
  }
  // The key and the messages are checked before registration, so a request that fails there never
  // shows up as an active stream.
  auto key = header_key(route->api_key);
  if (!key) return fail(key.error());
  if (auto mapped = map_agent_tool_messages(request.messages); !mapped) return fail(mapped.error());
  log::info(T, "Starting agent native-tool streaming chat completion",
            {log::text("request_id", request_id), log::text("provider", route->provider_id),
             log::text("model", request.model)});
  StreamCancelFlag flag = new_stream_cancel_flag();
  if (auto registered = agent_tool_stream_registry().register_stream(request_id, flag); !registered) {
    return fail(registered.error());
  }
  Registration registration{agent_tool_stream_registry(), request_id};

  auto body = build_native_tool_body(NativeToolProtocol::ChatCompletions,
                                     {request, request.messages, route->provider_id, true});
  if (!body) return fail(body.error());
  // An official route brings its own endpoint; for others the address is worked out from the
  // protocol and the model, which can fail.
  auto url = route->is_official ? Result<std::string>(route->endpoint)
                                : native_tool_platform_endpoint(NativeToolProtocol::ChatCompletions, request.model);
  if (!url) return fail(url.error());
  const HttpRequest http = stream_post(*url, "Authorization", bearer_value(*key), write_json_sorted(*body));

  AgentStreamState state{request_id, request.model, sink};
  // Set once, because clear_delta keeps it and each content chunk reuses this same payload.
  state.delta.request_id = request_id;
  SseEventReader events;
  std::optional<std::string> reader_error;
  StreamTransferHooks hooks;
  hooks.on_connected = [&](long status) {
    log::info(T, "Agent tool stream connected", {log::text("request_id", request_id), log::number("status", status)});
  };
  hooks.on_block = [&](std::string_view block) {
    // One block may hold several events or only part of one, so the events reader is kept across
    // blocks and calls the handler for each event it completes.
    auto fed = events.feed(block, [&](const SseEvent& event) { return handle_agent_event(state, event); });
    if (!fed) {
      reader_error = "Stream error: " + fed.error();
      return false;
    }
    // Checked before completion, since the handler returns false for both a refusal and an end
    // mark and only the state tells them apart.
    if (state.refused) {
      reader_error = state.refused;
      return false;
    }
    return !state.completed;
  };
  const StreamTransferResult result = run_stream_transfer(http, *flag, hooks);
  StreamEndingReport report;
  report.cancelled_log = "Agent tool stream cancelled by user";
  report.send_failed_log = "Failed to start agent tool stream";
  report.rejected_log = "Agent tool stream API rejected request";
  report.read_error_log = "Agent tool stream read error";
  report.emit_cancelled = [&] { emit_agent_stream_cancelled(sink, request_id); };
  report.emit_failure = [&](const std::string& text) { emit_agent_failure(sink, request_id, text); };
  report.reader_end = [&](bool body_ended) -> ReaderEnd {
    // Either kind of reader error has not been shown to the listener yet, so both are returned as
    // LineRefused, which emits the chunk.
    if (reader_error) return {ReaderState::LineRefused, *reader_error};
    // A last "[DONE]" without its blank line still completes the stream.
    if (body_ended && !state.completed) {
      // The pending event goes through the same handler, so it can still emit text, complete the
      // stream or pass the output cap; that is why the refusal is tested again afterwards.
      events.finish([&](const SseEvent& event) { return handle_agent_event(state, event); });
      if (state.refused) return {ReaderState::LineRefused, *state.refused};
    }
    return {state.completed ? ReaderState::Complete : ReaderState::Incomplete, {}};
  };
  return settle_stream_ending(request_id, result, flag, report);
}

// Only raises the flag. The cancelled chunk comes from the running call once it notices, so it may
// arrive after this returns. An id that is unknown or already finished is logged and is not an
// error.
void abort_chat_stream(const std::string& request_id) {
  if (StreamCancelFlag flag = chat_stream_registry().find(request_id)) {
    flag->cancel();
    log::info(T, "Chat stream abort requested", {log::text("request_id", request_id)});
  } else {
    log::info(T, "Chat stream already inactive", {log::text("request_id", request_id)});
  }
}

// Looks in the agent registry only: the two kinds of stream are registered apart, so the id of a
// chat stream has to be aborted through abort_chat_stream.
void abort_agent_tool_chat_stream(const std::string& request_id) {
  if (StreamCancelFlag flag = agent_tool_stream_registry().find(request_id)) {
    flag->cancel();
    log::info(T, "Agent tool stream abort requested", {log::text("request_id", request_id)});
  } else {
    log::info(T, "Agent tool stream already inactive", {log::text("request_id", request_id)});
  }
}

}  // namespace vz
