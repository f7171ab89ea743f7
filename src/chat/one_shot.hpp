// The chat commands that answer once: a chat completion reduced to its text, a
// tool-calling turn, the platform's chat usage records and the remote chat
// model policy file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chat/documents.hpp"
#include "chat/sse.hpp"
#include "core/result.hpp"

namespace vz {

// A whole answer is one event of a stream: it is read as it arrives and refused past the cap a
// streamed event has, so a runaway answer that made its stream fail cannot fill memory here instead.
// A tool call refused so answers the agent stream's output-too-large text: the page makes no
// further call for it.
inline constexpr size_t kMaxOneShotAnswerBytes = kMaxPendingSseEventBytes;

[[nodiscard]] Result<std::string> chat_completion(const std::string& api_key, ChatCompletionRequest request,
                                                  const std::optional<std::string>& provider_id,
                                                  const std::optional<std::string>& credential_id);

[[nodiscard]] Result<NativeToolChatResult> native_tool_chat_completion(const std::string& api_key,
                                                                       NativeToolChatCompletionRequest request);

[[nodiscard]] Result<std::string> fetch_chat_usage(const std::string& api_key, std::optional<uint32_t> detail,
                                                   std::optional<uint32_t> limit, const std::optional<std::string>& model);

// The update host that serves "chat-model-policy.json" (set at start).
void set_chat_model_policy_host(std::string origin);
[[nodiscard]] Result<std::string> fetch_remote_chat_model_policy();

}  // namespace vz
