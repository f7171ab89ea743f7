// One-shot chat, one-shot tool calling, usage records and the model policy.
#include "chat/one_shot.hpp"

#include <mutex>

#include "ai/platform_api.hpp"
#include "ai/provider.hpp"
#include "chat/attachments.hpp"
#include "chat/native_tool_formats.hpp"
#include "chat/route.hpp"
#include "chat/stream_request.hpp"
#include "chat/streams.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Each call here sends one request, waits for the whole answer and turns failures into error texts
// with their own prefix. A chat turn resolves a route, checks it, prepares the messages and
// borrows the stream's request builder, then reduces the answer to plain text by format. A tool
// turn builds its own body by protocol and returns structured content and tool calls. Both go
// through the same capped sender, while usage records and the policy file use the long-request
// client directly. The only state kept between calls is the policy host, which has to be set
// before the policy is fetched.
constexpr std::string_view T = "vellumora_zezaze_lib::chat";

// Guards g_policy_host, since the setter and a fetch may run on different threads.
std::mutex g_policy_mutex;
std::string g_policy_host;

// The key goes into the header as given, so callers pass one that header_key has already trimmed
// and checked.
HttpRequest json_post(std::string url, const std::string& key, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", bearer_value(key));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  return request;
}

// A one-shot answer, read under its cap.
tl::expected<HttpResponse, HttpError> send_one_shot(HttpRequest request) {
  // An answer over the cap comes back as a failed send, not as a shortened body.
  // native_tool_chat_completion relies on that failure kind to choose its error text.
  request.max_body_bytes = kMaxOneShotAnswerBytes;
  return build_long_request_client().send(std::move(request));
}

// What an error text quotes of a refusal (its body already holds no credential of the request).
std::string error_body_text(const HttpResponse& response) {
  return service_excerpt(decode_body_text(response.body, response.header("content-type").value_or("")));
}

// The reply text of a one-shot answer, by its format.
Result<std::string> reduce_chat_answer(ChatStreamFormat format, const Json& answer) {
  switch (format) {
    case ChatStreamFormat::OpenAi: {
      auto decoded = decode_json<ChatCompletionResponse>(answer);
      if (!decoded) return fail("Failed to parse response: " + decoded.error());
      // The tests run from the outside in: choices present, not empty, first message present,
      // content present. Each one guards the access that follows it, so their order matters.
      if (!decoded->choices || decoded->choices->empty() || !(*decoded->choices)[0].message ||
          !(*decoded->choices)[0].message->content) {
        return fail("No response content");
      }
      const Json& content = *(*decoded->choices)[0].message->content;
      // Content that is present but not a string, such as an array of parts, gives an empty reply
      // and not an error.
      return content.is_string() ? content.get<std::string>() : std::string();
    }
    case ChatStreamFormat::Responses: {
      std::string text;
      // Text is gathered over every output item and joined without a separator, so parts "Hel" and
      // "lo" give "Hello". Items without a content array are skipped. Within a part, "content" is
      // read only when there is no "text" string.
      if (const Json* output = json_member(answer, "output"); output != nullptr && output->is_array()) {
        for (const auto& item : *output) {
          const Json* content = json_member(item, "content");
          if (content == nullptr || !content->is_array()) continue;
          for (const auto& part : *content) {
            if (const std::string* t = json_text_member(part, "text")) {
              text += *t;
            } else if (const std::string* c = json_text_member(part, "content")) {
              text += *c;
            }
          }
        }
      }
      // Whitespace alone counts as no text. The top-level "output_text" is then appended, not
      // swapped in: gathered "\n" and whole "Hi" return "\nHi".
      if (trim_unicode(text).empty()) {
        if (const std::string* whole = json_text_member(answer, "output_text")) text += *whole;
      }
      if (trim_unicode(text).empty()) return fail("No response content: the model returned reasoning but no final text");
      return text;
    }
    case ChatStreamFormat::Anthropic: {
      const Json* content = json_member(answer, "content");
      // Tracks whether a text block was seen, apart from what it held: one block with an empty
      // text succeeds with "", while an answer with no text block at all fails.
      bool found = false;
      std::string text;
      if (content != nullptr && content->is_array()) {
        for (const auto& block : *content) {
          if (const std::string* t = json_text_member(block, "text")) {
            found = true;
            text += *t;
          }
        }
      }
      if (!found) return fail("No response content from Anthropic");
      return text;
    }
    case ChatStreamFormat::Gemini: {
      const Json* candidates = json_member(answer, "candidates");
      const Json* parts = nullptr;
      // Only the first candidate is read. The empty test has to come before the [0] access.
      if (candidates != nullptr && candidates->is_array() && !candidates->empty()) {
        const Json* content = json_member((*candidates)[0], "content");
        parts = content != nullptr ? json_member(*content, "parts") : nullptr;
      }
      if (parts == nullptr || !parts->is_array()) return fail("No response content from Gemini");
      std::string text;
      bool found = false;
      for (const auto& part : *parts) {
        const std::string* t = json_text_member(part, "text");
        const Json* thought = json_member(part, "thought");
        // A part counts as a thought only when its "thought" is the boolean true; any other value
        // leaves its text in the reply.
        if (t == nullptr || (thought != nullptr && thought->is_boolean() && thought->get<bool>())) continue;
        found = true;
        text += *t;
      }
      if (found) return text;
      // Getting here means that no text part was free of the thought mark. The first part's text
      // is then returned even though it is a thought: a lone part with text "Plan" and thought
      // true yields "Plan".
      if (!parts->empty()) {
        if (const std::string* first = json_text_member((*parts)[0], "text")) return *first;
      }
      return fail("No response content from Gemini");
    }
  }
  return fail("No response content");
}

}  // namespace

// The request is taken by value because the upload and the compaction work on its messages in
// place. The order is fixed: route and official checks come first, so a refused request uploads
// nothing, and the body is built last, from the final messages.
Result<std::string> chat_completion(const std::string& api_key, ChatCompletionRequest request,
                                    const std::optional<std::string>& provider_id,
                                    const std::optional<std::string>& credential_id) {
  auto route = resolve_chat_route(api_key, provider_id, credential_id);
  if (!route) return fail(route.error());
  if (auto checked = check_official_chat_route(*route, request); !checked) return fail(checked.error());
  const std::string api_format = chat_api_format_or_default(request);
  log::info(T, "Calling chat completion with model: " + request.model + ", api_format: " + api_format);
  // Read before compaction, which turns earlier file parts into text. If the only file sits in the
  // first of three user turns, this is still true, though the compacted messages may no longer
  // hold a file part.
  const bool has_file_part = !route->is_official && messages_have_file_part(request.messages);
  if (!route->is_official) {
    if (auto uploaded = upload_chat_attachments(api_format, request.messages); !uploaded) return fail(uploaded.error());
  }
  compact_earlier_file_parts(request.messages);
  // The one-shot body is the stream's body without "stream"; only its thinking and tools differ.
  auto built = build_chat_stream_request(request, *route, api_key, has_file_part);
  if (!built) return fail(built.error());
  Json body = std::move(built->body);
  body.erase("stream");
  std::string url = built->url;
  std::string error_prefix = "API error";
  std::string parse_prefix = "Failed to parse response";
  // The format comes from the built request, and the same value later picks the reducer, so the
  // body edits, the error prefixes and the parsing stay in step.
  switch (built->format) {
    case ChatStreamFormat::OpenAi:
      // These two fields are taken out for the platform only; a body for an official provider
      // keeps whatever the builder put there.
      if (!route->official_provider) {
        body.erase("reasoning");
        body.erase("web_search");
      }
      log::info(T, "Sending chat completion to API, URL: " + url +
                       ", messages: " + std::to_string(request.messages.size()));
      break;
    case ChatStreamFormat::Responses:
      break;
    case ChatStreamFormat::Anthropic:
      // The one-shot Anthropic call goes out without thinking, output settings or tools, and the
      // reducer for this format collects text blocks only.
      body.erase("thinking");
      body.erase("output_config");
      body.erase("tools");
      error_prefix = "Anthropic API error";
      parse_prefix = "Failed to parse Anthropic response";
      log::info(T, "Sending Anthropic chat completion to API, URL: " + url);
      break;
    case ChatStreamFormat::Gemini: {
      const std::string marker = ":streamGenerateContent?alt=sse";
      // The cut goes by the marker's length alone, so the built URL must end in exactly this text:
      // ".../m:streamGenerateContent?alt=sse" becomes ".../m:generateContent". If the builder's
      // Gemini address changes, the marker has to change with it.
      url = url.substr(0, url.size() - marker.size()) + ":generateContent";
      error_prefix = "Gemini API error";
      parse_prefix = "Failed to parse Gemini response";
      log::info(T, "Sending Gemini chat completion to API, URL: " + url);
      break;
    }
  }
  HttpRequest http;
  http.method = "POST";
  http.url = url;
  http.headers = built->headers;
  http.body = write_json_sorted(body);
  auto sent = send_one_shot(std::move(http));
  if (!sent) return fail("Failed to send request: " + sent.error().message);
  // The status is tested before parsing, so a refusal with an HTML or plain text body is reported
  // with its status and not as a parse error.
  if (!is_success_status(sent->status)) {
    return fail(error_prefix + " (" + http_status_text(sent->status) + "): " + error_body_text(*sent));
  }
  auto parsed = parse_json(sent->body);
  if (!parsed) return fail(parse_prefix + ": " + parsed.error());
  return reduce_chat_answer(built->format, *parsed);
}

// Checks that need no network answer come first, then the messages are mapped, the body and
// address built, and the answer parsed by protocol. Every failure returns early with its own text.
Result<NativeToolChatResult> native_tool_chat_completion(const std::string& api_key,
                                                         NativeToolChatCompletionRequest request) {
  if (trim_unicode(request.model).empty()) return fail(std::string(kModelRequiredText));
  auto route = resolve_chat_route(api_key, request.provider_id, request.credential_id);
  if (!route) return fail(route.error());
  if (auto enabled = check_official_model_enabled(*route, request.model); !enabled) return fail(enabled.error());
  // Official routes carry tool calls in the Chat Completions protocol only; the other protocols
  // are open to the platform alone.
  if (route->is_official && request.protocol != NativeToolProtocol::ChatCompletions) {
    return fail("NATIVE_TOOL_PROTOCOL_UNVERIFIED:The selected official provider has no verified native tool protocol");
  }
  // A key that cannot go into a header is refused before anything is uploaded.
  auto key = header_key(route->api_key);
  if (!key) return fail(key.error());
  // The mapping rewrites request.messages in place, and the body below is built from that result,
  // so it cannot move after build_native_tool_body.
  if (auto mapped = map_agent_tool_messages(request.messages); !mapped) return fail(mapped.error());
  auto body = build_native_tool_body(request.protocol, {request, request.messages, route->provider_id});
  if (!body) return fail(body.error());
  // On the platform the route's own endpoint is not used: the address depends on the protocol and,
  // through it, on the model.
  auto url = route->is_official ? Result<std::string>(route->endpoint)
                                : native_tool_platform_endpoint(request.protocol, request.model);
  if (!url) return fail(url.error());
  auto sent = send_one_shot(json_post(*url, *key, write_json_sorted(*body)));
  // Only an oversized answer with a success status gets the agent's text. An oversized refusal,
  // say status 500, falls through to the general send error, because no tool call was answered.
  if (!sent && sent.error().kind == HttpFailure::BodyTooLarge && is_success_status(sent.error().status)) {
    return fail(agent_output_too_large_text());
  }
  if (!sent) return fail("Failed to send native tool request: " + sent.error().message);
  if (!is_success_status(sent->status)) {
    return fail("API error (" + http_status_text(sent->status) + "): " + error_body_text(*sent));
  }
  switch (request.protocol) {
    case NativeToolProtocol::Responses: {
      auto parsed = parse_json(sent->body);
      if (!parsed) return fail("Failed to parse native Responses tool response: " + parsed.error());
      return parse_native_tool_responses_response(*parsed);
    }
    case NativeToolProtocol::Gemini: {
      auto parsed = parse_json(sent->body);
      if (!parsed) return fail("Failed to parse native Gemini tool response: " + parsed.error());
      return parse_native_tool_gemini_response(*parsed);
    }
    // Chat Completions leaves the switch and is decoded below; the other two protocols have
    // parsers of their own.
    case NativeToolProtocol::ChatCompletions:
      break;
  }
  // Invalid JSON and JSON of the wrong shape end in the same error, as and_then skips the decoding
  // when parsing failed.
  auto answer = parse_json(sent->body).and_then([](const Json& v) { return decode_json<ChatCompletionResponse>(v); });
  if (!answer) return fail("Failed to parse native tool response: " + answer.error());
  if (!answer->choices || answer->choices->empty()) return fail("No response choice from native tool completion");
  const ChatChoice& choice = (*answer->choices)[0];
  if (!choice.message) return fail("No response message from native tool completion");
  NativeToolChatResult result;
  result.request_id = answer->id;
  // A turn that only calls tools may carry null content. That is no error here: result.content
  // just keeps its initial value.
  if (choice.message->content && choice.message->content->is_string()) {
    result.content = choice.message->content->get<std::string>();
  }
  result.tool_calls = choice.message->tool_calls;
  result.finish_reason = choice.finish_reason;
  result.reasoning_content = choice.message->reasoning_content;
  result.usage = answer->usage;
  return result;
}

Result<std::string> fetch_chat_usage(const std::string& api_key, std::optional<uint32_t> detail,
                                     std::optional<uint32_t> limit, const std::optional<std::string>& model) {
  auto shown = [](auto value) -> std::string {
    if (!value) return "None";
    // The choice is made at compile time because std::to_string takes no std::string. The log then
    // reads like detail=Some(1), limit=None, model=Some("m").
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
      return "Some(\"" + *value + "\")";
    } else {
      return "Some(" + std::to_string(*value) + ")";
    }
  };
  log::info(T, "Fetching chat usage, detail=" + shown(detail) + ", limit=" + shown(limit) + ", model=" + shown(model));
  std::string query;
  // The first piece brings "?" and later ones "&", so detail 1 and limit 20 give
  // "?detail=1&limit=20", and no filters leave the path bare.
  auto add = [&](std::string piece) { query += (query.empty() ? "?" : "&") + piece; };
  if (detail) add("detail=" + std::to_string(*detail));
  if (limit) add("limit=" + std::to_string(*limit));
  if (model) add("model=" + percent_encode_component(*model));
  // The key goes into a header: a control character could end the header line.
  auto key = header_key(api_key);
  if (!key) return fail(key.error());
  HttpRequest request;
  request.url = platform_account_url("/v1/skills/usage" + query);
  request.headers.emplace_back("Authorization", bearer_value(*key));
  // Sent without the one-shot cap: max_body_bytes keeps the request's default.
  auto sent = build_long_request_client().send(std::move(request));
  if (!sent) return fail("Failed to fetch usage: " + sent.error().message);
  if (!is_success_status(sent->status)) {
    return fail("Usage API error (" + http_status_text(sent->status) + "): " + error_body_text(*sent));
  }
  auto parsed = parse_json(sent->body);
  if (!parsed) return fail("Failed to parse usage response: " + parsed.error());
  // Parsing and writing again means the caller gets valid JSON with its keys in sorted order, not
  // the service's own bytes.
  return write_json_sorted(*parsed);
}

// The fetch appends "/chat-model-policy.json" directly, so the origin is given without a trailing
// slash.
void set_chat_model_policy_host(std::string origin) {
  std::lock_guard lock(g_policy_mutex);
  g_policy_host = std::move(origin);
}

Result<std::string> fetch_remote_chat_model_policy() {
  std::string host;
  {
    // The host is copied and the lock released before the request, so a slow download never holds
    // up the setter.
    std::lock_guard lock(g_policy_mutex);
    host = g_policy_host;
  }
  HttpRequest request;
  request.url = host + "/chat-model-policy.json";
  auto sent = build_long_request_client().send(std::move(request));
  if (!sent) return fail("Failed to fetch remote chat model policy: " + sent.error().message);
  if (!is_success_status(sent->status)) {
    return fail("Remote chat model policy error (" + http_status_text(sent->status) + "): " + error_body_text(*sent));
  }
  // The policy comes back as decoded text and is not parsed here, so checking that it is valid
  // JSON is left to the caller.
  return decode_body_text(sent->body, sent->header("content-type").value_or(""));
}

}  // namespace vz
