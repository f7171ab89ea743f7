// Volcengine Ark: images answer at once, videos are tasks polled by id.
#include <algorithm>

#include "ai/providers/official_media/official_media_common.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "core/text.hpp"

namespace vz::official_media {
namespace {

// Serves images and videos through one submit call, chosen by model name. An image request waits
// for the answer and returns its URL as completed; a video request returns a task id and a meta,
// which volcengine_poll uses to load the secret again and ask for the state. Polling maps the
// service's status words to Running, Succeeded or Failed and returns an error for the rest.
constexpr std::string_view kProvider = "volcengine";
constexpr uint64_t kDefaultSeconds = 4;
constexpr uint64_t kMinSeconds = 4;
constexpr uint64_t kMaxSeconds = 15;

// Matches without regard to ASCII case: "1080P" gives "1080p", while "1024x1024", "4k" and an
// empty size give "720p".
std::string resolution_of(std::string_view size) {
  const std::string lower = ascii_lower(size);
  if (lower == "1080p" || lower == "480p") return lower;
  return "720p";
}

}  // namespace

AiResult<SubmitOutcome> volcengine_submit(const TimedHttpClient& client, const GenerateRequestDto& request) {
  auto secret = submission_secret(kProvider, request);
  if (!secret) return ai_fail(secret.error());
  const std::string model = strip_provider_prefix(request.model);
  const std::string origin = official_media_origins().volcengine_ark;
  const bool has_references = request.reference_images && !request.reference_images->empty();

  // rfind with position 0 is a prefix test, so the name must begin with this text.
  if (model.rfind("doubao-seedream", 0) == 0) {
    // The image call takes the size as the request gives it; only the video path narrows it
    // through resolution_of.
    Json body = {{"model", model},       {"prompt", request.prompt}, {"size", request.size},
                 {"response_format", "url"}, {"watermark", false}};
    if (has_references) body["image"] = *request.reference_images;
    auto answer = send_json(client, "Volcengine image generation",
                            keyed_request("POST", origin + "/api/v3/images/generations", *secret, body));
    if (!answer) return ai_fail(answer.error());
    // Only the first image of the answer is used.
    auto url = string_at(*answer, "/data/0/url");
    if (!url) return ai_fail(AiError::provider("Volcengine returned no image URL"));
    return SubmitOutcome(SubmitCompleted{*url});
  }

  const std::string resolution = resolution_of(request.size);
  // Clamping follows the fallback: an absent duration gives 4, "8" gives 8, 0 rises to 4 and 30
  // drops to 15.
  const uint64_t seconds = std::clamp(extra_duration_param(request, kDefaultSeconds), kMinSeconds, kMaxSeconds);
  Json content = Json::array();
  // The options travel twice, as flags in the text and as fields of the body, both from the same
  // variables so that they agree. Prompt "cat" at 16:9 for 8 seconds becomes "cat --ratio 16:9
  // --dur 8 --resolution 720p".
  content.push_back({{"type", "text"},
                     {"text", request.prompt + " --ratio " + request.aspect_ratio + " --dur " +
                                  std::to_string(seconds) + " --resolution " + resolution}});
  if (has_references) {
    for (const auto& url : *request.reference_images) {
      content.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
    }
  }
  // The duration is a JSON number here, where Kling gets text. Audio is on unless the request
  // turns it off.
  const Json body = {{"model", model},
                     {"content", content},
                     {"resolution", resolution},
                     {"ratio", request.aspect_ratio},
                     {"duration", seconds},
                     {"generate_audio", extra_bool_param(request, "generate_audio", true)},
                     {"watermark", false}};
  auto answer = send_json(client, "Volcengine video submission",
                          keyed_request("POST", origin + "/api/v3/contents/generations/tasks", *secret, body));
  if (!answer) return ai_fail(answer.error());
  // These checks are what keep at("id") below from throwing.
  if (!answer->is_object() || !answer->contains("id") || !answer->at("id").is_string()) {
    return ai_fail(AiError::provider("Volcengine returned no task id"));
  }
  // volcengine_poll reads only the credential id from this meta; the kind does not steer it.
  auto meta = task_meta(request, "video");
  if (!meta) return ai_fail(meta.error());
  return SubmitOutcome(SubmitTask{answer->at("id").get<std::string>(), std::move(*meta)});
}

AiResult<TaskStatus> volcengine_poll(const TimedHttpClient& client, const std::string& task_id,
                                     const std::optional<Json>& meta) {
  auto secret = poll_secret(kProvider, meta);
  if (!secret) return ai_fail(secret.error());
  if (auto* settled = std::get_if<TaskStatus>(&*secret)) return *settled;
  const std::string url =
      official_media_origins().volcengine_ark + "/api/v3/contents/generations/tasks/" + path_segment(task_id);
  auto answer = send_json(client, "Volcengine video polling",
                          keyed_request("GET", url, std::get<std::string>(*secret), std::nullopt));
  if (!answer) return ai_fail(answer.error());
  const std::string status = string_at(*answer, "/status").value_or("");
  if (status == "queued" || status == "running") return TaskStatus(task_status::Running{});
  if (status == "succeeded") {
    if (auto video = string_at(*answer, "/content/video_url")) return TaskStatus(task_status::Succeeded{*video});
    // The task has ended, so a missing URL settles the job instead of inviting another poll.
    return settled_failure(AiError::provider("Volcengine returned no video URL"));
  }
  // A cancelled task counts as failed, with the service's message when it gives one.
  if (status == "failed" || status == "cancelled") return TaskStatus(task_status::Failed{task_error_text(*answer)});
  // An absent or unknown status is an error and leaves the job unsettled.
  return ai_fail(AiError::provider("Unexpected Volcengine task status: " + status));
}

}  // namespace vz::official_media
