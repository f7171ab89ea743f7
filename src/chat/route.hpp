// Where a conversation goes: the chat route (platform, DeepSeek or Zhipu with
// its key and endpoint), the checks that keep official routes within what they
// support, thinking options, the file-part rules, and the guards that keep a
// model id or a key from changing the request they travel in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/documents.hpp"
#include "core/result.hpp"

namespace vz {

enum class OfficialProvider { DeepSeek, Zhipu };

struct ChatRoute {
  std::string provider_id;
  std::string api_key;
  std::string endpoint;
  bool is_official = false;
  std::optional<OfficialProvider> official_provider;
};

inline constexpr std::string_view kDeepSeekProviderId = "deepseek";
inline constexpr std::string_view kZhipuProviderId = "zhipu";

// The HTTPS origins of the two official providers (build settings; tests point them at loopback).
void set_official_chat_origins(std::string deepseek_origin, std::string zhipu_origin);
[[nodiscard]] std::string deepseek_api_origin();
[[nodiscard]] std::string zhipu_api_origin();
// The chat completion addresses of the two, shared by the chat routes and the credential check's probe.
[[nodiscard]] std::string deepseek_chat_endpoint();
[[nodiscard]] std::string zhipu_chat_endpoint();

[[nodiscard]] Result<ChatRoute> resolve_chat_route(std::string_view api_key, const std::optional<std::string>& provider_id,
                                                   const std::optional<std::string>& credential_id);
[[nodiscard]] Status check_official_chat_route(const ChatRoute& route, const ChatCompletionRequest& request);
// The model test alone, for the tool-calling commands.
[[nodiscard]] Status check_official_model_enabled(const ChatRoute& route, std::string_view model);

// "thinking" always, "reasoning_effort": "high" when thinking is on.
void apply_thinking_options(Json& body, const ChatCompletionRequest& request);

[[nodiscard]] bool messages_have_file_part(const std::vector<ChatMessage>& messages);
// File parts of every message but the last user message become a short note.
void compact_earlier_file_parts(std::vector<ChatMessage>& messages);

[[nodiscard]] std::string chat_api_format_or_default(const ChatCompletionRequest& request);

// The model name a URL path carries, or the MODEL_UNAVAILABLE refusal when the
// id holds characters that would change the path or query ("/" and ":" stay).
[[nodiscard]] Result<std::string> model_path_segment(std::string_view model);
// A key for a request header: trimmed; refused when it holds a control character.
[[nodiscard]] Result<std::string> header_key(std::string_view key);

// The part after the first "/", or nothing.
[[nodiscard]] std::optional<std::string> model_after_provider_prefix(std::string_view model);

inline constexpr std::string_view kModelRequiredText = "CHAT_ERROR:MODEL_UNAVAILABLE:A model is required";
inline constexpr std::string_view kModelIdRefusedText =
    "CHAT_ERROR:MODEL_UNAVAILABLE:The model id cannot be used in a request address";
inline constexpr std::string_view kKeyRefusedText =
    "CHAT_ERROR:API_KEY_NOT_CONFIGURED:The API key holds characters that cannot be sent";

}  // namespace vz
