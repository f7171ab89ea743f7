#include "generation/job_polls.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>

#include "generation/direct_polls.hpp"
#include "generation/image_jobs.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

Result<GenerationJobSnapshot> poll_one(const ProviderRegistry& registry, const GenerationJobPoll& poll) {
  if (poll.kind == "image") return refresh_generation_job(registry, poll.job_id);
  if (poll.kind == "video") return poll_platform_job(registry, DirectPollKind::Video, poll.job_id);
  if (poll.kind == "music") return poll_platform_job(registry, DirectPollKind::Music, poll.job_id);
  if (poll.kind == "tts") return poll_platform_job(registry, DirectPollKind::Tts, poll.job_id);
  return fail("Unknown generation job kind: " + poll.kind);
}

}  // namespace

Result<std::vector<GenerationJobPollAnswer>> poll_generation_jobs(const ProviderRegistry& registry,
                                                                  const std::vector<GenerationJobPoll>& polls,
                                                                  size_t lanes) {
  if (polls.size() > kMaxPollsPerCommand) {
    return fail("Too many generation jobs in one poll: " + std::to_string(polls.size()) + " (at most " +
                std::to_string(kMaxPollsPerCommand) + ")");
  }
  std::vector<GenerationJobPollAnswer> answers(polls.size());
  auto answer = [&](size_t i) {
    answers[i].job_id = polls[i].job_id;
    auto snapshot = poll_one(registry, polls[i]);
    if (snapshot) {
      answers[i].snapshot = std::move(*snapshot);
    } else {
      answers[i].error = snapshot.error();
    }
  };
  std::atomic<size_t> next{0};
  auto lane = [&] {
    for (size_t i = next.fetch_add(1); i < polls.size(); i = next.fetch_add(1)) answer(i);
  };
  // This thread takes a lane itself; the others run on the blocking pool, which
  // grows for them rather than queueing them behind other work.
  const size_t used_lanes = std::min(polls.size(), std::max<size_t>(lanes, 1));
  std::vector<std::future<void>> others;
  for (size_t l = 1; l < used_lanes; ++l) {
    auto task = std::make_shared<std::packaged_task<void()>>(lane);
    others.push_back(task->get_future());
    // A lane that cannot start leaves its polls to the others (its future is then ready at once).
    (void)spawn_blocking([task] { (*task)(); });
  }
  lane();
  for (auto& other : others) other.wait();
  return answers;
}

}  // namespace vz
