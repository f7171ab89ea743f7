// The four stream formats' event rules.
#include "chat/stream_parser.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Turns the server-sent events of one streamed answer into chunks on the sink. feed() and finish()
// hand each event to handle_event(), which picks the handler for the stream's format, and that
// handler says whether to go on, or that the answer is complete or failed. Usage is only
// remembered in usage_ as it arrives and leaves with the last chunk, so it must be read before
// final_chunk() is called. usage_, text_seen_ and thinking_started_ last across blocks and are not
// reset, so one parser serves one answer.
constexpr std::string_view T = "vellumora_zezaze_lib::chat::stream";

// Gives null when "choices" is missing, not an array or empty, so callers test one pointer instead
// of three cases. The result points into `event` and must not outlive it.
const Json* first_choice(const Json& event) {
  const Json* choices = json_member(event, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return nullptr;
  return &(*choices)[0];
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// Anything but a whole number of zero or more counts as 0: 12 gives 12, while -3, 1.5 and "12"
// give 0.
uint32_t count_or_zero(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return static_cast<uint32_t>(value->get<uint64_t>());
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint32_t>(value->get<int64_t>());
  return 0;
}

}  // namespace

std::string_view chat_stream_format_name(ChatStreamFormat format) {
  switch (format) {
    case ChatStreamFormat::OpenAi: return "openai";
    case ChatStreamFormat::Anthropic: return "anthropic";
    case ChatStreamFormat::Gemini: return "gemini";
    case ChatStreamFormat::Responses: return "responses";
  }
  // Reached only by a value outside the enum; without it the function could end with no return
  // value.
  return "openai";
}

namespace {

// A usage of all three counts from a format's own two counts (missing or unusable counts are 0).
ChatUsage usage_from_native_counts(const Json& object, std::string_view prompt_key, std::string_view completion_key) {
  const uint32_t prompt = count_or_zero(object, prompt_key);
  const uint32_t completion = count_or_zero(object, completion_key);
  // The third count is computed here and not read from the event: 120 prompt and 30 completion
  // tokens give 150.
  return ChatUsage{prompt, completion, prompt + completion};
}

// The text of a Responses answer: "output_text" when not blank, else the output parts' texts.
std::optional<std::string> extract_responses_output_text(const Json& response) {
  // The blank test only decides which source is used; the text itself is returned untrimmed.
  if (const std::string* text = json_text_member(response, "output_text"); text != nullptr && !is_blank(*text)) {
    return *text;
  }
  std::string joined;
  if (const Json* output = json_member(response, "output"); output != nullptr && output->is_array()) {
    for (const auto& item : *output) {
      const Json* content = json_member(item, "content");
      if (content == nullptr || !content->is_array()) continue;
      for (const auto& part : *content) {
        // Texts are joined with nothing between them, so "Hel" and "lo" give "Hello". A part
        // counts by having a "text" string, whatever its "type" is.
        if (const std::string* text = json_text_member(part, "text")) joined += *text;
      }
    }
  }
  if (is_blank(joined)) return std::nullopt;
  return joined;
}

}  // namespace

ChatStreamParser::ChatStreamParser(std::string request_id, ChatStreamFormat format, std::string model,
                                   bool web_search, EventSink sink)
    : request_id_(std::move(request_id)),
      format_(format),
      model_(std::move(model)),
      web_search_(web_search),
      sink_(std::move(sink)) {}

ParseOutcome ChatStreamParser::feed(std::string_view block) {
  ParseOutcome outcome;
  // One block may hold several events or none. `outcome` keeps the result of the last handled
  // event, so the callback returns false once the state is no longer Continue; a later event would
  // overwrite that result. With no event in the block, the default Continue is returned.
  auto fed = events_.feed(block, [&](const SseEvent& event) {
    outcome = handle_event(event);
    return outcome.state == ParseState::Continue;
  });
  // A reader error replaces whatever outcome the events gave. No chunk is sent for it here; the
  // text reaches only the caller.
  if (!fed) return ParseOutcome{ParseState::Failed, "Stream error: " + fed.error()};
  return outcome;
}

// Sends no final chunk of its own. If the result is still Continue, the body ended without an
// event that completes the answer, and the caller has to decide what that means.
ParseOutcome ChatStreamParser::finish() {
  ParseOutcome outcome;
  events_.finish([&](const SseEvent& event) {
    outcome = handle_event(event);
    return outcome.state == ParseState::Continue;
  });
  return outcome;
}

// The formats tell their events apart inside the data: the event's name is not needed.
ParseOutcome ChatStreamParser::handle_event(const SseEvent& event) {
  // The handlers compare the payload with "[DONE]" exactly, so surrounding white space has to go
  // first.
  const std::string_view payload = trim(event.data);
  switch (format_) {
    case ChatStreamFormat::OpenAi: return handle_openai(payload);
    case ChatStreamFormat::Responses: return handle_responses(payload);
    case ChatStreamFormat::Anthropic: return handle_anthropic(payload);
    case ChatStreamFormat::Gemini: return handle_gemini(payload);
  }
  return {};
}

void ChatStreamParser::text_chunk(std::string text) {
  ChatStreamChunkPayload chunk;
  chunk.request_id = request_id_;
  chunk.content = std::move(text);
  emit_chat_chunk(sink_, chunk);
}

// `content` stays empty here, and text_chunk() leaves `reasoning` unset, so a chunk carries one
// kind of text and a listener can tell them apart.
void ChatStreamParser::reasoning_chunk(std::string text) {
  ChatStreamChunkPayload chunk;
  chunk.request_id = request_id_;
  chunk.reasoning = std::move(text);
  emit_chat_chunk(sink_, chunk);
}

// Sends the usage remembered so far, or none when no event carried any. Nothing here guards
// against a second call, so handlers return its Completed outcome directly, which ends the
// reading.
ParseOutcome ChatStreamParser::final_chunk() {
  ChatStreamChunkPayload chunk;
  chunk.request_id = request_id_;
  chunk.done = true;
  chunk.usage = usage_;
  emit_chat_chunk(sink_, chunk);
  return ParseOutcome{ParseState::Completed, {}};
}

ParseOutcome ChatStreamParser::handle_openai(std::string_view payload) {
  // Must come before the parsing, because "[DONE]" is not valid JSON and would be skipped as a
  // broken event. In this format it is the one thing that completes the answer.
  if (payload == "[DONE]") return final_chunk();
  auto event = parse_json(payload);
  if (!event) {
    log::warn(T, "Failed to parse SSE JSON for request " + request_id_ + ": " + event.error());
    // The default outcome is Continue: one unreadable event is logged and dropped, and the answer
    // goes on.
    return {};
  }
  emit_chat_stream_web_search(sink_, request_id_, *event);
  const Json* choice = first_choice(*event);
  const Json* delta = choice != nullptr ? json_member(*choice, "delta") : nullptr;
  const std::string* content = delta != nullptr ? json_text_member(*delta, "content") : nullptr;
  const std::string* reasoning = delta != nullptr ? json_text_member(*delta, "reasoning_content") : nullptr;
  const std::string* finish = choice != nullptr ? json_text_member(*choice, "finish_reason") : nullptr;
  // A finish reason is logged but does not complete the answer, since an event with the usage and
  // no choices may still follow it.
  if (finish != nullptr && !finish->empty()) {
    log::info(T, "OpenAI stream finished", {log::text("request_id", request_id_), log::text("finish_reason", *finish)});
  } else if (content == nullptr && reasoning == nullptr) {
    log::info(T, "OpenAI stream metadata event", {log::text("request_id", request_id_)});
  }
  if (const Json* usage = json_member(*event, "usage")) {
    // New counts replace the earlier ones and are not added to them; a usage that can't be read
    // leaves the earlier one in place.
    if (auto read = read_chat_usage(*usage)) usage_ = *read;
  }
  if (content != nullptr) text_chunk(*content);
  if (reasoning != nullptr) reasoning_chunk(*reasoning);
  return {};
}

ParseOutcome ChatStreamParser::handle_responses(std::string_view payload) {
  auto event = parse_json(payload);
  if (event) {
    const std::string* type = json_text_member(*event, "type");
    log::info(T, "Received Responses API stream event",
              {log::text("request_id", request_id_), log::text("event_type", type != nullptr ? *type : "unknown"),
               log::number("event_bytes", static_cast<int64_t>(payload.size()))});
  }
  // Stands after the parsing, so that JSON events are logged first, but before the failure check
  // below, which would otherwise drop "[DONE]" as a broken event and never complete the answer.
  if (payload == "[DONE]") return final_chunk();
  if (!event) {
    log::warn(T, "Failed to parse responses SSE JSON for request " + request_id_ + ": " + event.error());
    return {};
  }
  emit_chat_stream_web_search(sink_, request_id_, *event);
  const std::string* type_text = json_text_member(*event, "type");
  // An event without a type gets "", matches none of the named types and reaches the choices
  // handling further down.
  const std::string type = type_text != nullptr ? *type_text : "";
  const Json* response = json_member(*event, "response");
  if (type == "response.completed") {
    if (response != nullptr) {
      if (const Json* usage = json_member(*response, "usage")) {
        if (auto read = read_chat_usage(*usage)) usage_ = *read;
      }
      // The completed event repeats the whole answer, so its text is used only if none was sent
      // before. After the deltas "Hel" and "lo", sending its "Hello" as well would show
      // "HelloHello".
      if (!text_seen_) {
        if (auto text = extract_responses_output_text(*response)) text_chunk(*text);
      }
    }
    return final_chunk();
  }
  if (type == "response.output_text.delta") {
    if (const std::string* delta = json_text_member(*event, "delta")) {
      text_seen_ = true;
      text_chunk(*delta);
    }
    return {};
  }
  if (type == "response.reasoning_summary_text.delta") {
    if (const std::string* delta = json_text_member(*event, "delta")) {
      log::info(T, "Reasoning delta for request " + request_id_ + ": " + std::to_string(delta->size()) + " chars");
      reasoning_chunk(*delta);
    }
    return {};
  }
  // Other events are tried as chat completion chunks. The first text found wins, in the order
  // delta content, message content, the response's output, so an event that holds the same text
  // twice sends it once.
  const Json* choice = first_choice(*event);
  const Json* delta = choice != nullptr ? json_member(*choice, "delta") : nullptr;
  const Json* message = choice != nullptr ? json_member(*choice, "message") : nullptr;
  std::optional<std::string> text;
  if (const std::string* c = delta != nullptr ? json_text_member(*delta, "content") : nullptr) {
    text = *c;
  } else if (const std::string* m = message != nullptr ? json_text_member(*message, "content") : nullptr) {
    text = *m;
  } else if (response != nullptr) {
    text = extract_responses_output_text(*response);
  }
  if (text) {
    // Marks the text as sent here too, so that "response.completed" does not send it again.
    text_seen_ = true;
    text_chunk(std::move(*text));
  }
  if (const std::string* r = delta != nullptr ? json_text_member(*delta, "reasoning_content") : nullptr) {
    reasoning_chunk(*r);
  }
  return {};
}

ParseOutcome ChatStreamParser::handle_anthropic(std::string_view payload) {
  auto event = parse_json(payload);
  if (!event) {
    log::warn(T, "Failed to parse Anthropic SSE JSON for request " + request_id_ + ": " + event.error());
    return {};
  }
  const std::string* type_text = json_text_member(*event, "type");
  const std::string type = type_text != nullptr ? *type_text : "";
  // Dropped ahead of the log line below, so pings do not fill the log.
  if (type == "content_block_stop" || type == "message_start" || type == "ping") return {};
  log::info(T, "Received Anthropic stream event",
            {log::text("request_id", request_id_), log::text("event_type", type),
             log::number("event_bytes", static_cast<int64_t>(payload.size()))});
  if (type == "message_delta") {
    if (const Json* usage = json_member(*event, "usage")) {
      // Has to happen before the stop reason is looked at: the same event can carry both, and
      // final_chunk() sends what usage_ holds at that moment.
      usage_ = usage_from_native_counts(*usage, "input_tokens", "output_tokens");
    }
    const Json* delta = json_member(*event, "delta");
    const std::string* stop = delta != nullptr ? json_text_member(*delta, "stop_reason") : nullptr;
    if (stop != nullptr && !stop->empty()) {
      if (*stop == "tool_use") {
        log::warn(T,
                  "[Anthropic] Got stop_reason='tool_use' - proxy may not support server-side tools for this model. "
                  "Stream ending without tool result.");
      }
      // A stop reason already completes the answer. The "message_stop" check below serves streams
      // in which no stop reason came.
      return final_chunk();
    }
    return {};
  }
  if (type == "message_stop") return final_chunk();
  if (type == "content_block_start") {
    const Json* block = json_member(*event, "content_block");
    const std::string* block_type = block != nullptr ? json_text_member(*block, "type") : nullptr;
    if (block_type != nullptr && *block_type == "server_tool_use") {
      const std::string* name = json_text_member(*block, "name");
      log::info(T, "[Anthropic SSE] Server tool invoked: " + (name != nullptr ? *name : std::string("unknown_tool")));
    } else if (block_type != nullptr && *block_type == "thinking") {
      // Each thinking block sends its own marker, so an answer with two blocks sends two. The
      // Gemini handler sends it once per answer.
      reasoning_chunk(std::string(kThinkingStartMarker));
    }
    return {};
  }
  if (type == "content_block_delta") {
    const Json* delta = json_member(*event, "delta");
    const std::string* delta_type = delta != nullptr ? json_text_member(*delta, "type") : nullptr;
    // From here on `delta` is known to be non-null, because a type was read from it. Types other
    // than the two below send nothing.
    if (delta_type == nullptr) return {};
    if (*delta_type == "thinking_delta") {
      if (const std::string* thinking = json_text_member(*delta, "thinking")) reasoning_chunk(*thinking);
    } else if (*delta_type == "text_delta") {
      if (const std::string* text = json_text_member(*delta, "text")) text_chunk(*text);
    }
    return {};
  }
  log::info(T, "[Anthropic] Unknown event type: " + type);
  return {};
}

ParseOutcome ChatStreamParser::handle_gemini(std::string_view payload) {
  if (payload == "[DONE]") {
    // The end event goes out before the done chunk, with a null finish reason because "[DONE]"
    // brings none.
    emit_chat_stream_end(sink_, request_id_, std::nullopt);
    return final_chunk();
  }
  auto event = parse_json(payload);
  if (!event) {
    log::warn(T, "Failed to parse Gemini SSE JSON for request " + request_id_ + ": " + event.error());
    return {};
  }
  emit_chat_stream_web_search(sink_, request_id_, *event);
  const Json* candidates = json_member(*event, "candidates");
  // Guards both uses of the first candidate below; indexing a missing or empty list is not
  // allowed.
  const bool has_candidate = candidates != nullptr && candidates->is_array() && !candidates->empty();
  // Checked per event, so one answer can log this several times. An event without "candidates",
  // such as one with usage only, is not warned about.
  if (web_search_ && candidates != nullptr && !(has_candidate && json_member((*candidates)[0], "groundingMetadata"))) {
    log::warn(T, "Gemini web search response has no grounding metadata",
              {log::text("request_id", request_id_), log::text("model", model_)});
  }
  const Json* usage_metadata = json_member(*event, "usageMetadata");
  if (has_candidate) {
    const Json& candidate = (*candidates)[0];
    const Json* content = json_member(candidate, "content");
    const Json* parts = content != nullptr ? json_member(*content, "parts") : nullptr;
    if (parts != nullptr && parts->is_array()) {
      for (const auto& part : *parts) {
        const std::string* text = json_text_member(part, "text");
        if (text == nullptr) continue;
        const Json* thought = json_member(part, "thought");
        // Only a boolean true makes a part reasoning. Thought parts "a" and "b" followed by a
        // plain "c" send the marker, "a" and "b" as reasoning, then "c" as text.
        if (thought != nullptr && thought->is_boolean() && thought->get<bool>()) {
          if (!thinking_started_) {
            // The flag lives in the parser, so thoughts spread over many events still get one
            // marker.
            thinking_started_ = true;
            reasoning_chunk(std::string(kThinkingStartMarker));
          }
          reasoning_chunk(*text);
        } else {
          text_chunk(*text);
        }
      }
    }
    const std::string* finish = json_text_member(candidate, "finishReason");
    // Looked at after the parts, so text that arrives in the same event as the finish reason is
    // sent before the done chunk.
    if (finish != nullptr && !finish->empty()) {
      if (*finish == "MALFORMED_FUNCTION_CALL") {
        const std::string* message = json_text_member(candidate, "finishMessage");
        const std::string error = "Gemini API stopped with " + *finish + ": " +
                                  (message != nullptr ? *message : std::string("Gemini returned a malformed function call"));
        ChatStreamChunkPayload chunk;
        chunk.request_id = request_id_;
        chunk.done = true;
        chunk.error = error;
        chunk.usage = usage_;
        emit_chat_chunk(sink_, chunk);
        // The error has already gone to the sink in a chunk marked done; the caller gets the same
        // text with the Failed state.
        return ParseOutcome{ParseState::Failed, error};
      }
      if (usage_metadata != nullptr) {
        // This return path never reaches the usage step at the end, so the counts of the finishing
        // event are stored here, before the final chunk.
        usage_ = usage_from_native_counts(*usage_metadata, "promptTokenCount", "candidatesTokenCount");
      }
      return final_chunk();
    }
  }
  // Keeps the latest counts from events without a finish reason, ready for a later final chunk.
  if (usage_metadata != nullptr) {
    usage_ = usage_from_native_counts(*usage_metadata, "promptTokenCount", "candidatesTokenCount");
  }
  return {};
}

}  // namespace vz
