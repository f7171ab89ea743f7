// Video generation jobs: one request becomes one video task on the maker
// platform (its reference media made public first), stored as a resumable job.
#pragma once

#include <string>

#include "ai/registry.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// Larger bodies are refused before any connection is made: the platform
// rejects them, and they mean inline media the user should send as references.
inline constexpr size_t kMaxVideoBodyBytes = 10'485'760;

[[nodiscard]] std::string normalize_video_resolution(std::string_view size);
// The body text exactly as it is sent (and stored as the task meta).
[[nodiscard]] std::string build_video_generate_body(const GenerateRequestDto& request,
                                                    const std::vector<std::string>& image_urls,
                                                    const std::vector<std::string>& video_urls,
                                                    const std::vector<std::string>& audio_urls);
// The string items of the array `key` of the extra parameters.
[[nodiscard]] std::vector<std::string> collect_json_strings(const std::optional<ExtraParams>& extra,
                                                            const std::string& key);

[[nodiscard]] Result<std::string> submit_generate_video_job(const AppHandle& app, const ProviderRegistry& registry,
                                                            const GenerateRequestDto& request);

}  // namespace vz
