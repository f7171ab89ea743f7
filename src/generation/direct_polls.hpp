// The page's polls of video, music and speech jobs: the platform's task status
// is asked directly and a final answer is stored with its settlement. Video and
// music rows of other providers go through the provider refresh instead.
#pragma once

#include <string>

#include "ai/registry.hpp"
#include "generation/jobs.hpp"

namespace vz {

enum class DirectPollKind { Video, Music, Tts };

[[nodiscard]] Result<GenerationJobSnapshot> poll_platform_job(const ProviderRegistry& registry, DirectPollKind kind,
                                                              const std::string& job_id);

}  // namespace vz
