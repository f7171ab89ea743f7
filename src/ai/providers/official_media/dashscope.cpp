// DashScope: Qwen images answer at once, Wan videos are tasks. The endpoint is
// the user's workspace on a regional host, rebuilt from the settings in the
// task meta at every poll.
#include <algorithm>

#include "ai/providers/official_media/official_media_common.hpp"
#include "ai/providers/official_media/official_media_provider.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kWorkspacePrefix = "llm-";
// The workspace id becomes one DNS label.
constexpr size_t kMaxLabelLength = 63;

// Allows ASCII letters, digits and hyphens, so a dot, slash, colon or "@" cannot alter the host
// part of the URL. Empty text passes, which is why the caller tests for that first.
bool is_host_label(std::string_view id) {
  if (id.size() > kMaxLabelLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

// Builds the base URL from `workspaceId` and `region`. The checks run from empty to prefix to
// label form, so the message names the first rule broken. Submission and polling both come through
// here and so apply the same rules.
AiResult<std::string> dashscope_endpoint(const Json& settings) {
  const Json* workspace = settings.is_object() && settings.contains("workspaceId") ? &settings.at("workspaceId") : nullptr;
  // A trimmed view into the string held by `settings`, not a copy. A missing, non-string or blank
  // id all end as empty and get the same message.
  const std::string_view id =
      workspace != nullptr && workspace->is_string() ? trim_unicode(workspace->get_ref<const std::string&>()) : "";
  if (id.empty()) return ai_fail(AiError::invalid_request("DashScope WorkspaceId is required"));
  if (id.rfind(kWorkspacePrefix, 0) != 0) {
    return ai_fail(AiError::invalid_request("DashScope WorkspaceId must start with llm-"));
  }
  // Anything but one plain label could carry the key to a host of the sender's choosing.
  if (!is_host_label(id)) return ai_fail(AiError::invalid_request("DashScope WorkspaceId is invalid"));
  // Used when the region is missing or not a string; a string that names another region is refused
  // below, not replaced.
  std::string region = "cn-beijing";
  if (settings.is_object() && settings.contains("region") && settings.at("region").is_string()) {
    region = settings.at("region").get<std::string>();
  }
  const auto origins = official_media_origins();
  std::string origin;
  if (region == "cn-beijing") {
    origin = origins.dashscope_cn_beijing;
  } else if (region == "ap-southeast-1") {
    origin = origins.dashscope_ap_southeast_1;
  } else {
    return ai_fail(AiError::invalid_request("Unsupported DashScope region"));
  }
  const size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return ai_fail(AiError::invalid_request("Unsupported DashScope region"));
  // The workspace label and a dot go between the scheme and the host; the + 3 keeps the "://" with
  // the scheme.
  return origin.substr(0, scheme_end + 3) + std::string(id) + "." + origin.substr(scheme_end + 3) + "/api/v1";
}

namespace official_media {
namespace {

constexpr std::string_view kProvider = "dashscope";
constexpr uint64_t kDefaultSeconds = 5;
constexpr uint64_t kMinSeconds = 2;
constexpr uint64_t kMaxSeconds = 15;

// A size containing "*" is passed on as it stands and wins over the ratio. Otherwise the ratio
// chooses: size "2K" with ratio "16:9" gives 2688*1536, and an unlisted ratio gives the square.
std::string qwen_image_size(const GenerateRequestDto& request) {
  if (request.size.find('*') != std::string::npos) return request.size;
  const std::string& ratio = request.aspect_ratio;
  if (ratio == "4:3") return "2368*1728";
  if (ratio == "3:4") return "1728*2368";
  if (ratio == "16:9") return "2688*1536";
  if (ratio == "9:16") return "1536*2688";
  return "2048*2048";
}

// The first of the pointers that exists decides: a URL string, or no URL at all.
std::optional<std::string> qwen_image_url(const Json& answer) {
  for (const char* pointer :
       {"/output/choices/0/message/content/0/image", "/output/results/0/url", "/output/images/0/url"}) {
    const Json::json_pointer at{std::string(pointer)};
    // Tested first because at() throws when the pointer leads nowhere.
    if (!answer.contains(at)) continue;
    const Json& value = answer.at(at);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  }
  return std::nullopt;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Settles the key and the endpoint before anything is sent, so bad settings cost no request. The
// model name then picks the path: Qwen images return a finished result, everything else is
// submitted as a video task.
AiResult<SubmitOutcome> dashscope_submit(const TimedHttpClient& client, const GenerateRequestDto& request) {
  auto secret = submission_secret(kProvider, request);
  if (!secret) return ai_fail(secret.error());
  auto base = dashscope_endpoint(provider_settings(request));
  if (!base) return ai_fail(base.error());
  const std::string model = strip_provider_prefix(request.model);
  const bool has_references = request.reference_images && !request.reference_images->empty();

  // Compared after the provider prefix is removed, so "dashscope/qwen-image" is recognised too.
  if (model.rfind("qwen-image", 0) == 0) {
    Json content = Json::array();
    if (has_references) {
      for (const auto& url : *request.reference_images) content.push_back({{"image", url}});
    }
    // The prompt follows the reference images within the same single user message.
    content.push_back({{"text", request.prompt}});
    // Asks for one image, which matches qwen_image_url reading just the first entry of each list.
    const Json body = {
        {"model", model},
        {"input", {{"messages", Json::array({Json{{"role", "user"}, {"content", content}}})}}},
        {"parameters",
         {{"size", qwen_image_size(request)}, {"n", 1}, {"prompt_extend", true}, {"watermark", false}}}};
    auto answer = send_json(client, "Qwen image generation",
                            keyed_request("POST", *base + "/services/aigc/multimodal-generation/generation", *secret,
                                          body));
    if (!answer) return ai_fail(answer.error());
    auto url = qwen_image_url(*answer);
    if (!url) return ai_fail(AiError::provider("Qwen returned no image URL"));
    return SubmitOutcome(SubmitCompleted{*url});
  }

  if (has_references) {
    return ai_fail(
        AiError::invalid_request("Wan 2.7 text-to-video does not accept image references; choose text mode"));
  }
  // "720p" and "720P" both give 720P; any other size, empty included, gives 1080P.
  const std::string resolution = ascii_upper(request.size) == "720P" ? "720P" : "1080P";
  // Out-of-range values are moved to the nearest limit, not refused: 1 becomes 2 and 20 becomes
  // 15.
  const uint64_t seconds = std::clamp(extra_duration_param(request, kDefaultSeconds), kMinSeconds, kMaxSeconds);
  const Json body = {{"model", model},
                     {"input", {{"prompt", request.prompt}}},
                     {"parameters",
                      {{"resolution", resolution},
                       {"ratio", request.aspect_ratio},
                       {"duration", seconds},
                       {"prompt_extend", true},
                       {"watermark", false}}}};
  HttpRequest http =
      keyed_request("POST", *base + "/services/aigc/video-generation/video-synthesis", *secret, body);
  // Asks DashScope to create a task and answer with its id, which the code below depends on.
  http.headers.emplace_back("X-DashScope-Async", "enable");
  auto answer = send_json(client, "Wan video submission", std::move(http));
  if (!answer) return ai_fail(answer.error());
  auto task_id = string_at(*answer, "/output/task_id");
  if (!task_id) return ai_fail(AiError::provider("Wan returned no task id"));
  // Polling gets its key and settings from this meta, not from the original request.
  auto meta = task_meta(request, "video");
  if (!meta) return ai_fail(meta.error());
  return SubmitOutcome(SubmitTask{*task_id, std::move(*meta)});
}

// Makes one status query and does not wait. Failures take two forms: settled_failure where asking
// again could not change the answer, and ai_fail where this query itself gave no usable status.
AiResult<TaskStatus> dashscope_poll(const TimedHttpClient& client, const std::string& task_id,
                                    const std::optional<Json>& meta) {
  auto secret = poll_secret(kProvider, meta);
  if (!secret) return ai_fail(secret.error());
  // poll_secret yields either a key or a status that is already final. Returning the status here
  // is what lets std::get below assume the key.
  if (auto* settled = std::get_if<TaskStatus>(&*secret)) return *settled;
  // Reads through `meta` without a test, so an absent meta must have ended above. Meta without
  // settings becomes an empty object, which dashscope_endpoint refuses for lack of a workspace id.
  const Json settings = meta->contains("providerSettings") ? meta->at("providerSettings") : Json::object();
  // Settings the meta carries never change, so a refusal now is a refusal at every poll.
  auto base = dashscope_endpoint(settings);
  if (!base) return settled_failure(base.error());
  auto answer = send_json(client, "DashScope task polling",
                          keyed_request("GET", *base + "/tasks/" + path_segment(task_id),
                                        std::get<std::string>(*secret), std::nullopt));
  if (!answer) return ai_fail(answer.error());
  // A missing status becomes empty text, matches no case and ends in the last error.
  const std::string status = string_at(*answer, "/output/task_status").value_or("");
  if (status == "PENDING" || status == "RUNNING") return TaskStatus(task_status::Running{});
  if (status == "SUCCEEDED") {
    if (auto video = string_at(*answer, "/output/video_url")) return TaskStatus(task_status::Succeeded{*video});
    // The task is over, so a missing video URL is final and not worth another poll.
    return settled_failure(AiError::provider("DashScope returned no result URL"));
  }
  // All three end the task, UNKNOWN included, with the error text taken from the answer.
  if (status == "FAILED" || status == "CANCELED" || status == "UNKNOWN") {
    return TaskStatus(task_status::Failed{task_error_text(*answer)});
  }
  return ai_fail(AiError::provider("Unexpected DashScope task status: " + status));
}

}  // namespace official_media
}  // namespace vz
