// The four stream request formats.
#include "chat/stream_request.hpp"

#include <algorithm>
#include <array>

#include "ai/platform_api.hpp"
#include "chat/message_mapper.hpp"

namespace vz {
namespace {

// Builds the complete HTTP request for a streamed chat answer: address, headers and JSON body. The
// format is chosen first, because it decides which address, key and body builder are used. Each
// builder translates the same request into its provider's field names and leaves optional settings
// out when they are not set. The body is turned into text as the last step, and a key or model
// name that can't be used ends the build with an error.
constexpr std::array kAdaptiveThinkingModels{std::string_view("opus-4-7"), std::string_view("opus-4-8"),
                                             std::string_view("sonnet-4-5"), std::string_view("sonnet-4-6"),
                                             std::string_view("haiku-4-5")};

// Any other value of response_format is ignored.
bool json_object_answer(const ChatCompletionRequest& request) {
  return request.response_format && *request.response_format == "json-object";
}

Json openai_body(const ChatCompletionRequest& request, const ChatRoute& route) {
  Json body = Json::object();
  body["model"] = request.model;
  body["messages"] = chat_messages_json(request.messages);
  body["stream"] = true;
  if (request.temperature) body["temperature"] = static_cast<double>(*request.temperature);
  if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
  if (json_object_answer(request)) body["response_format"] = Json{{"type", "json_object"}};
  // The two branches exclude each other: with an official provider the thinking settings come from
  // apply_thinking_options(), and the generic "reasoning" and "web_search" fields are not set
  // here.
  if (route.official_provider) {
    apply_thinking_options(body, request);
  } else {
    if (flag_set(request.enable_thinking)) body["reasoning"] = Json{{"effort", "high"}, {"summary", "auto"}};
    if (flag_set(request.web_search)) body["web_search"] = true;
  }
  return body;
}

// The same settings under other names: "input" stands for the messages, "max_output_tokens" for
// the limit, and web search is an entry in "tools" instead of a flag.
Json responses_body(const ChatCompletionRequest& request) {
  Json body = Json::object();
  body["model"] = request.model;
  body["input"] = map_messages_to_responses_input(request.messages);
  body["stream"] = true;
  if (request.temperature) body["temperature"] = static_cast<double>(*request.temperature);
  if (request.max_tokens) body["max_output_tokens"] = *request.max_tokens;
  if (flag_set(request.enable_thinking)) body["reasoning"] = Json{{"effort", "high"}, {"summary", "auto"}};
  if (flag_set(request.web_search)) body["tools"] = Json::array({Json{{"type", "web_search_preview"}}});
  return body;
}

Json anthropic_body(const ChatCompletionRequest& request) {
  const AnthropicMessages mapped = map_messages_to_anthropic(request.messages);
  // The Anthropic API requires max_tokens, so a default fills in where the other formats leave the
  // field out.
  const uint32_t max_tokens = request.max_tokens.value_or(kAnthropicDefaultMaxTokens);
  Json body = Json::object();
  body["model"] = request.model;
  body["messages"] = mapped.messages;
  body["max_tokens"] = max_tokens;
  body["stream"] = true;
  if (mapped.system) body["system"] = *mapped.system;
  if (request.temperature) body["temperature"] = static_cast<double>(*request.temperature);
  if (flag_set(request.enable_thinking)) {
    // Matches any part of the model name, so "claude-sonnet-4-5" is found through "sonnet-4-5",
    // with or without a prefix or suffix. Case matters.
    const bool adaptive = std::any_of(kAdaptiveThinkingModels.begin(), kAdaptiveThinkingModels.end(),
                                      [&](std::string_view family) { return request.model.find(family) != std::string::npos; });
    if (adaptive) {
      body["thinking"] = Json{{"type", "adaptive"}};
      body["output_config"] = Json{{"effort", "high"}};
    } else {
      // The budget must stay below max_tokens, which the provider otherwise refuses.
      const uint32_t budget = max_tokens == 0 ? 0 : std::min(kAnthropicThinkingBudget, max_tokens - 1);
      // With a budget below the minimum, "thinking" is left out and the request goes on without
      // it.
      if (budget >= kAnthropicMinThinkingBudget) {
        body["thinking"] = Json{{"budget_tokens", budget}, {"type", "enabled"}};
      }
    }
  }
  if (flag_set(request.web_search)) {
    // Lets the model search at most five times in one request.
    body["tools"] = Json::array({Json{{"max_uses", 5}, {"name", "web_search"}, {"type", "web_search_20260209"}}});
  }
  return body;
}

// Holds neither the model nor a stream flag, because Gemini takes both from the address built in
// build_chat_stream_request().
Json gemini_body(const ChatCompletionRequest& request) {
  const GeminiContents mapped = map_messages_to_gemini_contents(request.messages);
  Json body = Json::object();
  body["contents"] = mapped.contents;
  if (mapped.system_instruction) body["systemInstruction"] = *mapped.system_instruction;
  Json config = Json::object();
  if (request.temperature) config["temperature"] = static_cast<double>(*request.temperature);
  if (request.max_tokens) config["maxOutputTokens"] = *request.max_tokens;
  if (json_object_answer(request)) config["responseMimeType"] = "application/json";
  // includeThoughts asks for the thought parts that the stream parser's Gemini handler sends on as
  // reasoning.
  if (flag_set(request.enable_thinking)) config["thinkingConfig"] = Json{{"includeThoughts", true}, {"thinkingLevel", "HIGH"}};
  // Sent even when empty. `config` is moved from here, so settings have to be added above this
  // line.
  body["generationConfig"] = std::move(config);
  if (flag_set(request.web_search)) body["tools"] = Json::array({Json{{"googleSearch", Json::object()}}});
  return body;
}

ChatStreamFormat choose_chat_stream_format(const ChatCompletionRequest& request, bool has_file_part,
                                           const ChatRoute& route) {
  const std::string api_format = chat_api_format_or_default(request);
  if (api_format == "gemini") return ChatStreamFormat::Gemini;
  if (api_format == "anthropic") return ChatStreamFormat::Anthropic;
  // Comes after the two named formats, so a file part does not change those. For the rest, a file
  // on a route that is not official gives Responses, and on an official one OpenAi.
  if (has_file_part && !route.is_official) return ChatStreamFormat::Responses;
  return ChatStreamFormat::OpenAi;
}

}  // namespace

Result<ChatStreamRequest> build_chat_stream_request(const ChatCompletionRequest& request, const ChatRoute& route,
                                                    std::string_view api_key, bool has_file_part) {
  ChatStreamRequest out;
  out.format = choose_chat_stream_format(request, has_file_part, route);
  auto route_key = header_key(route.api_key);
  // Checked ahead of the switch, so an unusable route key fails each of the four formats.
  if (!route_key) return fail(route_key.error());
  // The Anthropic and Gemini headers carry the caller's key, trimmed like the route's.
  auto caller_key = header_key(api_key);
  switch (out.format) {
    case ChatStreamFormat::OpenAi:
      // The one format that uses the route's own endpoint; the others build theirs with
      // platform_media_url().
      out.url = route.endpoint;
      out.headers.emplace_back("Authorization", bearer_value(*route_key));
      out.body = openai_body(request, route);
      break;
    case ChatStreamFormat::Responses:
      out.url = platform_media_url("/v1/responses");
      out.headers.emplace_back("Authorization", bearer_value(*route_key));
      out.body = responses_body(request);
      break;
    case ChatStreamFormat::Anthropic:
      // A bad caller key is an error only in this format and Gemini; the other two never send it.
      if (!caller_key) return fail(caller_key.error());
      out.url = platform_media_url("/v1/messages");
      out.headers.emplace_back("x-api-key", *caller_key);
      out.headers.emplace_back("anthropic-version", std::string(kAnthropicVersion));
      out.body = anthropic_body(request);
      break;
    case ChatStreamFormat::Gemini: {
      if (!caller_key) return fail(caller_key.error());
      // The part before the model name is dropped if there is one, otherwise the whole name is
      // used. The result becomes part of the address, so a name that can't be a path segment ends
      // the build.
      auto model = model_path_segment(model_after_provider_prefix(request.model).value_or(request.model));
      if (!model) return fail(model.error());
      // "alt=sse" makes Gemini answer with server-sent events, the form the stream parser reads.
      out.url = platform_media_url("/v1beta/models/" + *model + ":streamGenerateContent?alt=sse");
      out.headers.emplace_back("x-goog-api-key", *caller_key);
      out.body = gemini_body(request);
      break;
    }
  }
  out.headers.emplace_back("Content-Type", "application/json");
  // Written from the finished body; a later change to out.body would not show up in this text.
  out.body_text = write_json_sorted(out.body);
  return out;
}

}  // namespace vz
