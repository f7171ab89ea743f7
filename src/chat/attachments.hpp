// Inline media of outgoing chat and tool-calling requests moved to the object
// store: chat images and documents, and the agent's visual observations, each
// part rewritten to carry the public URL. Uploads run one at a time, in order.
#pragma once

#include <string_view>
#include <vector>

#include "chat/documents.hpp"
#include "core/result.hpp"

namespace vz {

inline constexpr std::string_view kChatImageUploadName = "chat_image.jpg";
inline constexpr std::string_view kObservationUploadName = "main_brain_observation.jpg";
inline constexpr std::string_view kDocumentDefaultName = "document";

// The platform route's inline images (and, outside "gemini", documents) become
// public URLs; "anthropic" sends its Base64 as it is.
[[nodiscard]] Status upload_chat_attachments(std::string_view format, std::vector<ChatMessage>& messages);

// Every data-URL image part of a tool-calling conversation becomes a public URL.
[[nodiscard]] Status map_agent_tool_messages(std::vector<Json>& messages);

}  // namespace vz
