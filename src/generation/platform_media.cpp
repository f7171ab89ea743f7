/*
 * Posts a media generation body to the platform, words the error of a refused answer and turns
 * accepted task ids into job records. The video submission uses them in that order: it posts,
 * checks the answer's code, then hands the id over with the same body text. They share no state;
 * what they need comes in as arguments.
 */
#include "generation/platform_media.hpp"

#include "core/redaction.hpp"

namespace vz {

tl::expected<PlatformResponse, HttpError> post_media_generate(const std::string& api_key, const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = platform_media_url(kMediaGeneratePath);
  request.headers = {{"Authorization", bearer_value(api_key)}, {"Content-Type", "application/json"}};
  request.body = body;
  return platform_exchange(platform_command_client(), std::move(request));
}

std::string code_error_text(const MediaGenerateResponse& response) {
  if (!response.msg.empty()) return service_excerpt(response.msg);
  return "API returned code " + std::to_string(response.code);
}

Result<std::string> insert_platform_task_jobs(std::string_view prefix, const std::vector<std::string>& task_ids,
                                              const std::string& body) {
  if (task_ids.empty()) return fail(std::string(kMissingTaskIdInData));
  std::string joined;
  for (const auto& task_id : task_ids) {
    NewGenerationJob job;
    job.job_id = std::string(prefix) + task_id;
    job.provider_id = std::string(kPlatformProviderId);
    job.status = std::string(kJobRunning);
    job.resumable = true;
    job.external_task_id = task_id;
    job.external_task_meta_json = body;
    // The first failed insert ends the loop, and its error is returned in place of the ids joined
    // so far.
    if (auto s = insert_job_for_accepted_task(job, task_id); !s) return fail(s.error());
    // The comma goes in only once something is joined: prefix "video-" with ids a and b gives
    // "video-a,video-b".
    joined += (joined.empty() ? "" : ",") + job.job_id;
  }
  return joined;
}

}  // namespace vz
