// Pieces the direct platform media commands share: the key of the platform
// provider, the POST of a media generation body, and the task id rule.
#pragma once

#include <string>
#include <string_view>

#include "ai/platform_api.hpp"
#include "ai/registry.hpp"
#include "generation/media_task_documents.hpp"

namespace vz {

inline constexpr std::string_view kMediaGeneratePath = "/v1/media/generate";
inline constexpr std::string_view kTaskStatusPath = "/v1/skills/task-status";
inline constexpr std::string_view kMissingTaskData = "Missing task data in response";
inline constexpr std::string_view kMissingTaskIdInData = "Missing task_id in response data";
// How much of a raw answer a parse failure quotes, in characters.
inline constexpr size_t kRawExcerptChars = 100;

// POST of `body` (compact JSON) to the media base's generate path with the key.
[[nodiscard]] tl::expected<PlatformResponse, HttpError> post_media_generate(const std::string& api_key,
                                                                            const std::string& body);

// The answer's error when `code` is not 200: msg, or "API returned code {}".
[[nodiscard]] std::string code_error_text(const MediaGenerateResponse& response);

// Inserts one running platform job per task id ("{prefix}{id}") and answers
// the ids joined by ","; no id at all is an error, not an empty success.
[[nodiscard]] Result<std::string> insert_platform_task_jobs(std::string_view prefix,
                                                            const std::vector<std::string>& task_ids,
                                                            const std::string& body);

}  // namespace vz
