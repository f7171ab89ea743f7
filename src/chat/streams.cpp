// Streamed chat and streamed agent turns: preparation, registration, the
// request raced against its abort, and one ending chunk for every stream.
#include "chat/streams.hpp"

#include <cmath>
#include <cstdio>

#include "ai/platform_api.hpp"
#include "chat/route.hpp"
#include "chat/stream_parser.hpp"
#include "chat/stream_request.hpp"
#include "chat/stream_transfer.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view T = "vellumora_zezaze_lib::chat";
constexpr size_t kBytesPerMiB = 1024 * 1024;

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
  ~Registration() { registry.remove(request_id); }
};

}  // namespace

Status check_stream_body_size(size_t bytes) {
  if (bytes > kMaxStreamRequestBodyBytes) {
    return fail("请求体过大 (" + std::to_string(bytes / kBytesPerMiB) +
                "MB)，请减少文档数量或使用更小的文件。建议：新建对话后再发送文档。");
  }
  return ok();
}

Json native_tool_temperature_value(std::string_view provider_id, float temperature) {
  if (!std::isfinite(temperature)) return Json(nullptr);
  if (provider_id == kZhipuProviderId) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(temperature));
    return Json(std::strtod(text, nullptr));
  }
  return Json(static_cast<double>(temperature));
}

std::string native_tool_platform_chat_url() { return platform_account_url("/v1/chat/completions"); }

Result<std::string> chat_completion_stream(const EventSink& sink, const std::string& api_key,
                                           ChatCompletionRequest request, const std::optional<std::string>& provider_id,
                                           const std::optional<std::string>& credential_id) {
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
  if (auto registered = chat_stream_registry().register_stream(request_id, flag); !registered) {
    return fail(registered.error());
  }
  Registration registration{chat_stream_registry(), request_id};

  const bool has_file_part = messages_have_file_part(request.messages);
  const bool use_responses = has_file_part && !route->is_official && api_format != "anthropic";
  log::info(T, "Chat stream: api_format=" + api_format + ", use_responses=" + (use_responses ? "true" : "false") +
                   " (enable_thinking=" + (flag_set(request.enable_thinking) ? "true" : "false") +
                   ", web_search=" + (flag_set(request.web_search) ? "true" : "false") +
                   ", has_attachments=" + (flag_set(request.has_attachments) ? "true" : "false") + ")");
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
  if (auto sized = check_stream_body_size(built->body_text.size()); !sized) return fail(sized.error());
  if (has_file_part) log::info(T, "[Chat] WARNING: Sending PDF/document file to API. File support depends on the model.");

  HttpRequest http;
  http.method = "POST";
  http.url = built->url;
  http.headers = built->headers;
  http.body = std::move(built->body_text);
  http.connect_timeout = kStreamConnectTimeout;
  ChatStreamParser parser(request_id, format, request.model, flag_set(request.web_search), sink);
  ParseOutcome outcome;
  StreamTransferHooks hooks;
  hooks.on_connected = [&](long status) {
    log::info(T, "Chat stream connected", {log::text("request_id", request_id), log::number("status", status)});
    if (flag_set(request.web_search)) emit_chat_stream_web_search_requested(sink, request_id);
  };
  hooks.on_block = [&](std::string_view block) {
    outcome = parser.feed(block);
    return outcome.state == ParseState::Continue;
  };
  const StreamTransferResult result = run_stream_transfer(http, *flag, hooks);
  switch (result.ending) {
    case StreamEnding::Cancelled:
      if (result.connected) log::info(T, "Chat stream cancelled by user", {log::text("request_id", request_id)});
      emit_chat_stream_cancelled(sink, request_id);
      return request_id;
    case StreamEnding::SendFailed: {
      log::warn(T, "Failed to start chat stream", {log::text("request_id", request_id), log::text("error", result.error)});
      const std::string text = "Failed to send request: " + result.error;
      emit_chat_stream_error(sink, request_id, text);
      return fail(text);
    }
    case StreamEnding::Rejected: {
      log::warn(T, "Chat stream API rejected request",
                {log::text("request_id", request_id), log::number("status", result.status)});
      const std::string text = stream_api_error_text(result.status, result.body);
      emit_chat_stream_error(sink, request_id, text);
      return fail(text);
    }
    case StreamEnding::ReadError:
      log::warn(T, "Stream read error", {log::text("request_id", request_id), log::text("error", result.error)});
      emit_chat_stream_error(sink, request_id, "Stream error: " + result.error);
      return request_id;
    case StreamEnding::StoppedByReader:
      break;
    case StreamEnding::BodyEnded:
      // A last event without its line feed still counts.
      outcome = parser.finish();
      if (outcome.state == ParseState::Continue) {
        if (is_stream_cancelled(flag)) {
          emit_chat_stream_cancelled(sink, request_id);
        } else {
          emit_chat_stream_error(sink, request_id, "Stream ended unexpectedly");
        }
        return request_id;
      }
      break;
  }
  if (outcome.state == ParseState::Failed) {
    if (starts_with(outcome.error, "Stream error: ")) {
      // The reader's own refusal (a line past its cap): reported like a read error.
      emit_chat_stream_error(sink, request_id, outcome.error);
      return request_id;
    }
    return fail(outcome.error);
  }
  return request_id;
}

namespace {

struct AgentStreamState {
  std::string request_id;
  std::string model;
  EventSink sink;
  std::optional<ChatUsage> usage;
  std::optional<std::string> finish_reason;
  bool completed = false;
};

const Json* object_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

ToolCallDelta read_tool_call_delta(const Json& element) {
  ToolCallDelta delta;
  if (const Json* index = object_member(element, "index")) {
    if (index->is_number_unsigned()) {
      delta.index = static_cast<uint32_t>(index->get<uint64_t>());
    } else if (index->is_number_integer() && index->get<int64_t>() >= 0) {
      delta.index = static_cast<uint32_t>(index->get<int64_t>());
    }
  }
  if (const Json* id = object_member(element, "id"); id != nullptr && id->is_string()) delta.id = id->get<std::string>();
  if (const Json* function = object_member(element, "function")) {
    if (const Json* name = object_member(*function, "name"); name != nullptr && name->is_string()) {
      delta.name = name->get<std::string>();
    }
    if (const Json* arguments = object_member(*function, "arguments"); arguments != nullptr && arguments->is_string()) {
      delta.arguments = arguments->get<std::string>();
    }
  }
  return delta;
}

void emit_agent_final(AgentStreamState& state) {
  AgentStreamChunkPayload chunk;
  chunk.request_id = state.request_id;
  chunk.done = true;
  chunk.usage = state.usage;
  chunk.finish_reason = state.finish_reason;
  emit_agent_chunk(state.sink, chunk);
}

void emit_agent_failure(const EventSink& sink, const std::string& request_id, const std::string& error) {
  AgentStreamChunkPayload chunk;
  chunk.request_id = request_id;
  chunk.done = true;
  chunk.error = error;
  emit_agent_chunk(sink, chunk);
}

// One line of the agent stream; false once the stream is complete.
bool handle_agent_line(AgentStreamState& state, std::string_view line) {
  auto payload = sse_data_payload(line);
  if (!payload) return true;
  if (*payload == "[DONE]") {
    log::info(T, "Agent tool stream completed", {log::text("request_id", state.request_id), log::text("model", state.model)});
    emit_agent_final(state);
    state.completed = true;
    return false;
  }
  auto event = parse_json(*payload);
  if (!event) {
    log::warn(T, "Failed to parse SSE JSON for agent tool stream " + state.request_id + ": " + event.error());
    return true;
  }
  if (const Json* usage = object_member(*event, "usage")) {
    if (auto read = read_chat_usage(*usage)) state.usage = *read;
  }
  const Json* choices = object_member(*event, "choices");
  const Json* choice = choices != nullptr && choices->is_array() && !choices->empty() ? &(*choices)[0] : nullptr;
  if (choice == nullptr) return true;
  if (const Json* finish = object_member(*choice, "finish_reason");
      finish != nullptr && finish->is_string() && !finish->get_ref<const std::string&>().empty()) {
    state.finish_reason = finish->get<std::string>();
  }
  const Json* delta = object_member(*choice, "delta");
  if (delta == nullptr) return true;
  AgentStreamChunkPayload chunk;
  chunk.request_id = state.request_id;
  if (const Json* content = object_member(*delta, "content"); content != nullptr && content->is_string()) {
    chunk.content = content->get<std::string>();
  }
  if (const Json* reasoning = object_member(*delta, "reasoning_content"); reasoning != nullptr && reasoning->is_string()) {
    chunk.reasoning = reasoning->get<std::string>();
  }
  if (const Json* calls = object_member(*delta, "tool_calls"); calls != nullptr && calls->is_array()) {
    for (const auto& element : *calls) chunk.tool_call_delta.push_back(read_tool_call_delta(element));
  }
  if (!chunk.content.empty() || chunk.reasoning || !chunk.tool_call_delta.empty()) emit_agent_chunk(state.sink, chunk);
  return true;
}

}  // namespace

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
  auto key = header_key(route->api_key);
  if (!key) return fail(key.error());
  log::info(T, "Starting agent native-tool streaming chat completion",
            {log::text("request_id", request_id), log::text("provider", route->provider_id),
             log::text("model", request.model)});
  StreamCancelFlag flag = new_stream_cancel_flag();
  if (auto registered = agent_tool_stream_registry().register_stream(request_id, flag); !registered) {
    return fail(registered.error());
  }
  Registration registration{agent_tool_stream_registry(), request_id};

  Json body = Json::object();
  body["model"] = request.model;
  body["messages"] = Json(request.messages);
  body["tools"] = Json(request.tools);
  body["tool_choice"] = "auto";
  body["stream"] = true;
  if (request.temperature) body["temperature"] = native_tool_temperature_value(route->provider_id, *request.temperature);
  if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
  const std::string url = route->is_official ? route->endpoint : native_tool_platform_chat_url();
  const HttpRequest http = stream_post(url, "Authorization", bearer_value(*key), write_json_sorted(body));

  AgentStreamState state{request_id, request.model, sink, std::nullopt, std::nullopt, false};
  SseLineReader lines;
  std::optional<std::string> reader_error;
  StreamTransferHooks hooks;
  hooks.on_connected = [&](long status) {
    log::info(T, "Agent tool stream connected", {log::text("request_id", request_id), log::number("status", status)});
  };
  hooks.on_block = [&](std::string_view block) {
    auto fed = lines.feed(block, [&](std::string_view line) { return handle_agent_line(state, line); });
    if (!fed) {
      reader_error = "Stream error: " + fed.error();
      return false;
    }
    return !state.completed;
  };
  const StreamTransferResult result = run_stream_transfer(http, *flag, hooks);
  switch (result.ending) {
    case StreamEnding::Cancelled:
      if (result.connected) log::info(T, "Agent tool stream cancelled by user", {log::text("request_id", request_id)});
      emit_agent_stream_cancelled(sink, request_id);
      return request_id;
    case StreamEnding::SendFailed: {
      log::warn(T, "Failed to start agent tool stream",
                {log::text("request_id", request_id), log::text("error", result.error)});
      const std::string text = "Failed to send request: " + result.error;
      emit_agent_failure(sink, request_id, text);
      return fail(text);
    }
    case StreamEnding::Rejected: {
      log::warn(T, "Agent tool stream API rejected request",
                {log::text("request_id", request_id), log::number("status", result.status)});
      const std::string text = stream_api_error_text(result.status, result.body);
      emit_agent_failure(sink, request_id, text);
      return fail(text);
    }
    case StreamEnding::ReadError:
      log::warn(T, "Agent tool stream read error", {log::text("request_id", request_id), log::text("error", result.error)});
      emit_agent_failure(sink, request_id, "Stream error: " + result.error);
      return request_id;
    case StreamEnding::StoppedByReader:
      if (reader_error) emit_agent_failure(sink, request_id, *reader_error);
      return request_id;
    case StreamEnding::BodyEnded:
      // A last "[DONE]" without its line feed still completes the stream.
      if (auto last = lines.finish()) handle_agent_line(state, *last);
      if (state.completed) return request_id;
      if (is_stream_cancelled(flag)) {
        emit_agent_stream_cancelled(sink, request_id);
      } else {
        emit_agent_failure(sink, request_id, "Stream ended unexpectedly");
      }
      return request_id;
  }
  return request_id;
}

void abort_chat_stream(const std::string& request_id) {
  if (StreamCancelFlag flag = chat_stream_registry().find(request_id)) {
    flag->cancel();
    log::info(T, "Chat stream abort requested", {log::text("request_id", request_id)});
  } else {
    log::info(T, "Chat stream already inactive", {log::text("request_id", request_id)});
  }
}

void abort_agent_tool_chat_stream(const std::string& request_id) {
  if (StreamCancelFlag flag = agent_tool_stream_registry().find(request_id)) {
    flag->cancel();
    log::info(T, "Agent tool stream abort requested", {log::text("request_id", request_id)});
  } else {
    log::info(T, "Agent tool stream already inactive", {log::text("request_id", request_id)});
  }
}

}  // namespace vz
