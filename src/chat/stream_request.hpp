// The request of a streamed chat in its format (OpenAI chat completions,
// Responses, Anthropic Messages, Gemini streamGenerateContent): URL, headers
// and body, with thinking options and the web-search tool.
#pragma once

#include <string>

#include "chat/documents.hpp"
#include "chat/route.hpp"
#include "chat/stream_parser.hpp"
#include "core/http.hpp"

namespace vz {

struct ChatStreamRequest {
  ChatStreamFormat format = ChatStreamFormat::OpenAi;
  std::string url;
  HttpHeaders headers;
  Json body;
  std::string body_text;  // the serialised body, measured against the size limit
};

// Thinking below this budget is not sent; a budget is kept under max_tokens.
inline constexpr uint32_t kAnthropicThinkingBudget = 10000;
inline constexpr uint32_t kAnthropicMinThinkingBudget = 1024;
inline constexpr uint32_t kAnthropicDefaultMaxTokens = 4096;
inline constexpr std::string_view kAnthropicVersion = "2025-04-15";

// Fails when a key or the model id cannot travel in the request.
[[nodiscard]] Result<ChatStreamRequest> build_chat_stream_request(const ChatCompletionRequest& request,
                                                                  const ChatRoute& route, std::string_view api_key,
                                                                  bool has_file_part);

}  // namespace vz
