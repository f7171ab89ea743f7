// The page's polls of one round sent as one command: each job is polled as its
// own command polls it (image jobs through the provider refresh, video, music
// and speech through the platform's task status), at the same time, and
// answers its own snapshot or error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/registry.hpp"
#include "generation/jobs.hpp"

namespace vz {

struct GenerationJobPoll {
  static constexpr std::string_view kName = "GenerationJobPoll";
  std::string kind;  // "image", "video", "music" or "tts"
  std::string job_id;
  static constexpr auto fields() {
    using S = GenerationJobPoll;
    return std::tuple{field("kind", &S::kind), field("jobId", &S::job_id)};
  }
};

// A job's answer: its snapshot, or the error its own poll command fails with.
struct GenerationJobPollAnswer {
  static constexpr std::string_view kName = "GenerationJobPollAnswer";
  std::string job_id;
  std::optional<GenerationJobSnapshot> snapshot;
  std::optional<std::string> error;
  static constexpr auto fields() {
    using S = GenerationJobPollAnswer;
    return std::tuple{field("jobId", &S::job_id), field("snapshot", &S::snapshot).skip_if_none(),
                      field("error", &S::error).skip_if_none()};
  }
};

// More jobs than this in one command are refused: a page polls far fewer.
inline constexpr size_t kMaxPollsPerCommand = 500;

// Polls wait on the platform, so a round's run side by side, at most this many
// at once; the rest queue behind them.
inline constexpr size_t kPollLanes = 64;

// Answers in the order of `polls`.
[[nodiscard]] Result<std::vector<GenerationJobPollAnswer>> poll_generation_jobs(
    const ProviderRegistry& registry, const std::vector<GenerationJobPoll>& polls, size_t lanes = kPollLanes);

}  // namespace vz
