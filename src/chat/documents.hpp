// The JSON documents of chat and tool-calling completions: the two request
// documents the chat commands take, the provider's chat-completions answer,
// tool calls, token usage and the result of one tool-calling turn. Reading is
// strict (u32, f32, array form, no trailing text); every key is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.hpp"
#include "core/json.hpp"

namespace vz {

// Only content is marked or_default, so a message may come without it. Code that walks the parts
// has to check for a list first, since text and null are equally valid here.
struct ChatMessage {
  static constexpr std::string_view kName = "ChatMessage";
  std::string role;
  Json content;  // a text or a list of typed parts; null when absent
  static constexpr auto fields() {
    return std::tuple{field("role", &ChatMessage::role), field("content", &ChatMessage::content).or_default()};
  }
};

// The optional members keep "not given" apart from a given value, such as a temperature of 0. The
// keys are spelled like the members, with underscores, unlike those of the tool-calling request.
struct ChatCompletionRequest {
  static constexpr std::string_view kName = "ChatCompletionRequest";
  std::string model;
  std::vector<ChatMessage> messages;
  std::optional<float> temperature;
  std::optional<uint32_t> max_tokens;
  std::optional<bool> stream;
  std::optional<std::string> request_id;
  std::optional<bool> enable_thinking;
  std::optional<bool> web_search;
  std::optional<bool> has_attachments;
  // Plain text, so reading does not refuse an unknown name, as it does for NativeToolProtocol.
  std::optional<std::string> api_format;
  std::optional<std::string> response_format;
  static constexpr auto fields() {
    using R = ChatCompletionRequest;
    // The table ties each JSON key to its member. A new member needs an entry here as well, or it
    // takes no part in reading and writing.
    return std::tuple{field("model", &R::model),
                      field("messages", &R::messages),
                      field("temperature", &R::temperature),
                      field("max_tokens", &R::max_tokens),
                      field("stream", &R::stream),
                      field("request_id", &R::request_id),
                      field("enable_thinking", &R::enable_thinking),
                      field("web_search", &R::web_search),
                      field("has_attachments", &R::has_attachments),
                      field("api_format", &R::api_format),
                      field("response_format", &R::response_format)};
  }
};

// The JSON spellings live in a table in documents.cpp, not here, and a new enumerator has to be
// added there too.
enum class NativeToolProtocol { ChatCompletions, Responses, Gemini };

// An enum has no field table, so it gets its own codec. The specialization has to be declared
// before anything makes the compiler use the codec for this type, so it stands ahead of the
// request that holds one.
template <>
struct Codec<NativeToolProtocol> {
  // Passed to the error for JSON of the wrong type, so this text can show up in messages.
  static constexpr std::string_view expected() { return "enum NativeToolProtocol"; }
  static Result<NativeToolProtocol> decode(const Json& v);
  static Json encode(NativeToolProtocol protocol);
};

// The keys of the multi-word members are in camel case here ("providerId", "credentialId",
// "maxTokens"), while the chat request writes "max_tokens". Copying an entry from one table to the
// other would change the accepted key.
struct NativeToolChatCompletionRequest {
  static constexpr std::string_view kName = "NativeToolChatCompletionRequest";
  std::string model;
  // Kept as raw JSON, so members this program has no type for stay in place, and
  // map_agent_tool_messages can rewrite image parts where they are.
  std::vector<Json> messages;
  std::vector<Json> tools;
  // The initial value serves requests built in code; the entry in the field table is not marked
  // or_default.
  NativeToolProtocol protocol = NativeToolProtocol::ChatCompletions;
  std::optional<std::string> provider_id;
  std::optional<std::string> credential_id;
  std::optional<float> temperature;
  std::optional<uint32_t> max_tokens;
  static constexpr auto fields() {
    using R = NativeToolChatCompletionRequest;
    return std::tuple{field("model", &R::model),           field("messages", &R::messages),
                      field("tools", &R::tools),           field("protocol", &R::protocol),
                      field("providerId", &R::provider_id), field("credentialId", &R::credential_id),
                      field("temperature", &R::temperature), field("maxTokens", &R::max_tokens)};
  }
};

// The counts are taken as given: total_tokens is not worked out from the other two. They must fit
// in 32 bits, so a count of -1 or 4294967296 does not read, and read_chat_usage then gives no
// usage at all.
struct ChatUsage {
  static constexpr std::string_view kName = "ChatUsage";
  std::optional<uint32_t> prompt_tokens;
  std::optional<uint32_t> completion_tokens;
  std::optional<uint32_t> total_tokens;
  static constexpr auto fields() {
    return std::tuple{field("prompt_tokens", &ChatUsage::prompt_tokens),
                      field("completion_tokens", &ChatUsage::completion_tokens),
                      field("total_tokens", &ChatUsage::total_tokens)};
  }
  // Compares presence as well as value: a count that is absent differs from a count of 0.
  bool operator==(const ChatUsage&) const = default;
};

struct NativeToolFunction {
  static constexpr std::string_view kName = "NativeToolFunction";
  std::optional<std::string> name;
  // Held as text; nothing here parses it or checks that it is valid JSON.
  std::optional<std::string> arguments;
  static constexpr auto fields() {
    return std::tuple{field("name", &NativeToolFunction::name), field("arguments", &NativeToolFunction::arguments)};
  }
};

// Both members may be absent, so check function, and then its name, before using the call.
struct NativeToolCall {
  static constexpr std::string_view kName = "NativeToolCall";
  std::optional<std::string> id;
  std::optional<NativeToolFunction> function;
  static constexpr auto fields() {
    return std::tuple{field("id", &NativeToolCall::id), field("function", &NativeToolCall::function)};
  }
};

// An answer without "tool_calls" reads as an empty list, because that entry is marked or_default,
// so the list can be walked without a check. The other members are optional and must be tested
// first.
struct ChatChoiceMessage {
  static constexpr std::string_view kName = "ChatChoiceMessage";
  std::optional<std::string> role;
  std::optional<Json> content;
  std::vector<NativeToolCall> tool_calls;
  std::optional<std::string> reasoning_content;
  static constexpr auto fields() {
    using R = ChatChoiceMessage;
    return std::tuple{field("role", &R::role), field("content", &R::content),
                      field("tool_calls", &R::tool_calls).or_default(),
                      field("reasoning_content", &R::reasoning_content)};
  }
};

struct ChatChoice {
  static constexpr std::string_view kName = "ChatChoice";
  std::optional<ChatChoiceMessage> message;
  std::optional<std::string> finish_reason;
  static constexpr auto fields() {
    return std::tuple{field("message", &ChatChoice::message), field("finish_reason", &ChatChoice::finish_reason)};
  }
};

// No member is certain to be there. Getting at an answer's text takes a check at each level:
// choices present, the list not empty, the choice's message present, and its content present. An
// absent choices list and an empty one are different values.
struct ChatCompletionResponse {
  static constexpr std::string_view kName = "ChatCompletionResponse";
  std::optional<std::string> id;
  std::optional<std::vector<ChatChoice>> choices;
  std::optional<ChatUsage> usage;
  static constexpr auto fields() {
    return std::tuple{field("id", &ChatCompletionResponse::id), field("choices", &ChatCompletionResponse::choices),
                      field("usage", &ChatCompletionResponse::usage)};
  }
};

// Only this outer level uses camel case. Nested values keep the keys of their own tables, so a
// result looks like {"toolCalls": [...], "usage": {"prompt_tokens": 12}}, and whoever reads it has
// to expect both styles.
struct NativeToolChatResult {
  static constexpr std::string_view kName = "NativeToolChatResult";
  std::optional<std::string> request_id;
  std::optional<std::string> content;
  std::vector<NativeToolCall> tool_calls;
  std::optional<std::string> finish_reason;
  std::optional<ChatUsage> usage;
  std::optional<std::string> reasoning_content;
  static constexpr auto fields() {
    using R = NativeToolChatResult;
    return std::tuple{field("requestId", &R::request_id),       field("content", &R::content),
                      field("toolCalls", &R::tool_calls),       field("finishReason", &R::finish_reason),
                      field("usage", &R::usage),                field("reasoningContent", &R::reasoning_content)};
  }
};

// A usage object found in a provider's answer or stream event: only a value
// that reads as ChatUsage counts.
[[nodiscard]] std::optional<ChatUsage> read_chat_usage(const Json& value);

// The messages as the chat-completions "messages" list.
[[nodiscard]] Json chat_messages_json(const std::vector<ChatMessage>& messages);

// An absent flag counts as false. Code that must tell "not given" from an explicit false has to
// look at the optional itself.
[[nodiscard]] inline bool flag_set(const std::optional<bool>& flag) { return flag.value_or(false); }

}  // namespace vz
