// Generation jobs, provider keys, the model list and the platform account
// queries: thin bindings over the bodies, all against the process registry.
#include "generation/commands.hpp"

#include "ai/registry.hpp"
#include "generation/audio_jobs.hpp"
#include "generation/direct_polls.hpp"
#include "generation/image_jobs.hpp"
#include "generation/job_polls.hpp"
#include "generation/platform_account.hpp"
#include "generation/provider_key.hpp"
#include "generation/video_jobs.hpp"

namespace vz {

// The rows tie each command name to its callable. The arg entries give the names the caller's
// values arrive under and must follow the order of the callable's parameters. Rows for the page's
// submissions and polls belong together: a submission stores a job, and the matching get command
// or get_generation_jobs later brings it up to date.
std::vector<CommandRow> generation_commands() {
  using Request = GenerateRequestDto;
  // Makes the callable for one kind of direct poll, so the video, music and speech rows share a
  // single body and differ only in the kind they carry.
  auto poll = [](DirectPollKind kind) {
    // The kind is captured by value because the row is called long after this function has
    // returned. The registry is looked up at each call, not when the table is built.
    return [kind](const std::string& job_id) { return poll_platform_job(provider_registry(), kind, job_id); };
  };
  return {
      async("submit_generate_image_job",
            [](Request request) { return submit_generate_image_job(provider_registry(), std::move(request)); },
            arg<Request>("request")),
      async("get_generate_image_job",
            [](const std::string& job_id) { return refresh_generation_job(provider_registry(), job_id); },
            arg<std::string>("jobId")),
      async("submit_generate_video_job",
            [](AppHandle& app, const Request& request) {
              // This callable also takes the app handle, which has no arg entry: only the request
              // comes from the caller.
              return submit_generate_video_job(app, provider_registry(), request);
            },
            arg<Request>("request")),
      async("submit_generate_tts_job",
            [](const TTSGenerateRequestDto& request) { return submit_generate_tts_job(provider_registry(), request); },
            arg<TTSGenerateRequestDto>("request")),
      async("submit_generate_music_job",
            [](const MusicGenerateRequestDto& request) {
              return submit_generate_music_job(provider_registry(), request);
            },
            arg<MusicGenerateRequestDto>("request")),
      async("get_generate_video_job", poll(DirectPollKind::Video), arg<std::string>("jobId")),
      async("get_generate_music_job", poll(DirectPollKind::Music), arg<std::string>("jobId")),
      async("get_generate_tts_job", poll(DirectPollKind::Tts), arg<std::string>("jobId")),
      async("get_generation_jobs",
            [](const std::vector<GenerationJobPoll>& polls) {
              // No lane count is passed, so kPollLanes (64) applies. A list of 501 polls is
              // refused as a whole, not cut to 500.
              return poll_generation_jobs(provider_registry(), polls);
            },
            arg<std::vector<GenerationJobPoll>>("polls")),
      async("set_api_key",
            [](const std::string& provider, std::string api_key) {
              // Both values are strings, so swapping the two arg entries below would still compile
              // and would hand the key over as the provider name.
              return set_api_key(provider_registry(), provider, std::move(api_key));
            },
            arg<std::string>("provider"), arg<std::string>("apiKey")),
      async("generate_image", [](Request request) { return generate_image(provider_registry(), std::move(request)); },
            arg<Request>("request")),
      async("list_models", [] { return provider_registry().list_all_models(); }),
      async("list_platform_models", list_platform_models, arg<std::string>("apiKey"),
            arg<std::optional<std::string>>("modelType")),
      async("get_platform_model", get_platform_model, arg<std::string>("apiKey"), arg<std::string>("modelName")),
      async("fetch_model_pricing", fetch_model_pricing, arg<std::string>("apiKey"), arg<std::string>("model"),
            arg<std::optional<bool>>("activeOnly")),
      async("fetch_account_balance", fetch_account_balance, arg<std::string>("apiKey")),
      async("get_enhanced_task_status", get_enhanced_task_status, arg<std::string>("apiKey"),
            arg<std::string>("taskId")),
      async("submit_feedback", submit_feedback, arg<std::string>("apiKey"), arg<FeedbackRequest>("request")),
      async("get_feedback_status", get_feedback_status, arg<std::string>("apiKey"), arg<std::string>("feedbackId")),
      plain("cleanup_old_generation_jobs", cleanup_old_generation_jobs, arg<std::optional<uint32_t>>("daysToKeep")),
  };
}

}  // namespace vz
