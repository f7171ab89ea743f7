// The three request formats of a tool-calling turn: the chat-completions body
// as the page sends it, and the Responses and Gemini forms made from it, with
// their answers read back into one NativeToolChatResult. Pure conversions;
// every refusal is the exact text the command fails with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/documents.hpp"
#include "core/result.hpp"

namespace vz {

// The platform address of each protocol (origin + "/api"); Gemini carries the
// model in the path, refused when it would change the address.
[[nodiscard]] Result<std::string> native_tool_platform_endpoint(NativeToolProtocol protocol, std::string_view model);

// Zhipu's temperature rounded to two decimals, the others' 32-bit value widened; null when not finite.
[[nodiscard]] Json native_tool_temperature_value(std::string_view provider_id, float temperature);

[[nodiscard]] Result<Json> build_responses_function_tools(const std::vector<Json>& tools);

struct NativeResponsesInput {
  std::optional<std::string> instructions;
  Json input = Json::array();
};
[[nodiscard]] Result<NativeResponsesInput> map_messages_to_native_responses_input(const std::vector<Json>& messages);
[[nodiscard]] NativeToolChatResult parse_native_tool_responses_response(const Json& answer);

[[nodiscard]] Json to_gemini_schema(const Json& schema);
[[nodiscard]] Result<Json> build_gemini_function_declarations(const std::vector<Json>& tools);

struct GeminiNativeContents {
  std::optional<Json> system_instruction;
  Json contents = Json::array();
};
[[nodiscard]] Result<GeminiNativeContents> map_messages_to_gemini_native_contents(const std::vector<Json>& messages);
[[nodiscard]] Result<NativeToolChatResult> parse_native_tool_gemini_response(const Json& answer);

// The body of a tool-calling request in `protocol`; `messages` are the ones to
// send (after the observation upload). The chat-completions form streams when asked.
struct NativeToolBodyInput {
  const NativeToolChatCompletionRequest& request;
  const std::vector<Json>& messages;
  std::string_view provider_id;
  bool stream = false;
};
[[nodiscard]] Result<Json> build_native_tool_body(NativeToolProtocol protocol, const NativeToolBodyInput& input);

}  // namespace vz
