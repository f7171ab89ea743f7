// Chat messages in the shapes of the three other request formats: Responses
// input, Anthropic system text and messages, Gemini system instruction and
// contents. Pure conversions that never fail; objects are written key-sorted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/documents.hpp"

namespace vz {

struct DataUrlParts {
  std::string media_type;
  std::string payload;
};

[[nodiscard]] std::optional<DataUrlParts> parse_base64_data_url(std::string_view text);

[[nodiscard]] Json map_messages_to_responses_input(const std::vector<ChatMessage>& messages);

struct AnthropicMessages {
  std::optional<std::string> system;
  Json messages = Json::array();
};
[[nodiscard]] AnthropicMessages map_messages_to_anthropic(const std::vector<ChatMessage>& messages);
[[nodiscard]] Json map_chat_message_parts(const Json& parts);

struct GeminiContents {
  std::optional<Json> system_instruction;
  Json contents = Json::array();
};
[[nodiscard]] GeminiContents map_messages_to_gemini_contents(const std::vector<ChatMessage>& messages);

}  // namespace vz
