// The two streaming commands: a chat answer streamed as "chat-stream-*" events
// and an agent tool-calling turn streamed as "agent-stream-chunk" events, each
// registered so that its abort command can stop it at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat/documents.hpp"
#include "chat/stream_registry.hpp"
#include "core/result.hpp"

namespace vz {

// Bytes of answer text, reasoning and tool-call arguments one agent stream may bring: far more
// than a model's output limit allows, so only a runaway or hostile stream reaches it. Past it the
// stream is ended with one failure chunk whose text starts with the code below, and the page
// makes no second call for it. The page's own caps (in characters) are lower and usually end the
// stream first; whichever is lower wins.
inline constexpr size_t kMaxAgentStreamOutputBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kAgentStreamOutputTooLargeCode = "AGENT_STREAM_OUTPUT_TOO_LARGE";
// That failure's text: the code, then the cap.
[[nodiscard]] std::string agent_output_too_large_text();

[[nodiscard]] Result<std::string> chat_completion_stream(const EventSink& sink, const std::string& api_key,
                                                         ChatCompletionRequest request,
                                                         const std::optional<std::string>& provider_id,
                                                         const std::optional<std::string>& credential_id);

[[nodiscard]] Result<std::string> agent_tool_chat_completion_stream(const EventSink& sink, const std::string& api_key,
                                                                    NativeToolChatCompletionRequest request,
                                                                    const std::optional<std::string>& request_id);

void abort_chat_stream(const std::string& request_id);
void abort_agent_tool_chat_stream(const std::string& request_id);

// The serialised body of a stream request and the refusal of one too large.
[[nodiscard]] Status check_stream_body_size(size_t bytes);

}  // namespace vz
