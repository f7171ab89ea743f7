/*
 * Builds the request body of a video generation, sends it and stores the accepted task as a job.
 * The submission runs as a chain in which any failure returns at once: key, reference uploads,
 * body, size check, POST, answer checks, job insert. The uploads come before the body because the
 * body carries their URLs. The model name picks one of three parameter shapes, and the extra
 * parameters supply the optional settings. The same body text is measured, sent and stored.
 */
#include "generation/video_jobs.hpp"

#include "generation/platform_media.hpp"
#include "generation/provider_key.hpp"
#include "generation/reference_media.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";
constexpr std::string_view kLogTag = "[Vurevo] ";
constexpr std::string_view kKwvideoPrefix = "kwvideo-v2";
constexpr std::string_view kGrokModel = "grok-imagine-video-1.5-preview";
constexpr size_t kMiB = 1'048'576;

void info(const std::string& message) { log::info(kTarget, message); }

std::optional<std::string> extra_string(const std::optional<ExtraParams>& extra, const std::string& key) {
  const Json* value = extra_param(extra, key);
  // A value of the wrong type counts as absent, so callers fall back to their default instead of
  // failing.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

enum class VideoShape { Kwvideo, Grok, Plain };

// Expects the name without its provider prefix. The first family matches by prefix, so
// "kwvideo-v2-x" belongs to it, while the Grok model has to match in full; every other name is
// Plain.
VideoShape shape_of(const std::string& model_name) {
  if (model_name.size() >= kKwvideoPrefix.size() && starts_with(model_name, kKwvideoPrefix)) return VideoShape::Kwvideo;
  if (model_name == kGrokModel) return VideoShape::Grok;
  return VideoShape::Plain;
}

// The task id of an accepted submission: an object's "task_id", or the data itself.
Result<std::string> video_task_id(const Json& data) {
  // Points at the data itself at first, so a bare id and an object holding one go through the same
  // check below.
  const Json* candidate = &data;
  if (data.is_object()) {
    auto it = data.find("task_id");
    if (it == data.end()) return fail(std::string(kMissingTaskIdInData));
    candidate = &*it;
  }
  if (auto id = usable_task_id(*candidate)) return std::move(*id);
  return fail(std::string(kMissingTaskIdInData));
}

}  // namespace

std::string normalize_video_resolution(std::string_view size) {
  const std::string_view trimmed = trim_unicode(size);
  if (trimmed == "480P" || trimmed == "480p") return "480p";
  // Blank input lands here too, since the text is trimmed first: "  " gives "720p" just as "720P"
  // does.
  if (trimmed == "720P" || trimmed == "720p" || trimmed.empty()) return "720p";
  if (trimmed == "1080P" || trimmed == "1080p") return "1080p";
  if (trimmed == "4K" || trimmed == "4k") return "4K";
  // An unlisted size is passed on trimmed rather than refused, which leaves the decision to the
  // platform.
  return std::string(trimmed);
}

std::vector<std::string> collect_json_strings(const std::optional<ExtraParams>& extra, const std::string& key) {
  std::vector<std::string> out;
  const Json* value = extra_param(extra, key);
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& item : *value) {
    // Other items are skipped, so positions can shift: ["a", 3, "b"] gives a and b. A missing key
    // or a value that is no array gives an empty list.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::string build_video_generate_body(const GenerateRequestDto& request, const std::vector<std::string>& image_urls,
                                      const std::vector<std::string>& video_urls,
                                      const std::vector<std::string>& audio_urls) {
  // An empty duration is treated like a missing one. It differs from "0", which is a choice of its
  // own and is sent as "auto" further down.
  const std::string duration = request.duration && !request.duration->empty() ? *request.duration : "6";
  const std::string aspect_ratio = request.aspect_ratio.empty() ? "3:2" : request.aspect_ratio;
  const std::string size = extra_string(request.extra_params, "size").value_or("720P");
  // The prefix has to go before shape_of is asked, as both of its tests look at the start of the
  // name.
  const std::string model_name = strip_provider_prefix(request.model);
  const std::string image_mode = extra_string(request.extra_params, "image_mode").value_or("none");
  const std::optional<std::string> version = extra_string(request.extra_params, "version");
  const bool multimodal = image_mode == "multimodal";
  const VideoShape shape = shape_of(model_name);

  std::vector<std::string> images = image_urls;
  // Only the first two images are kept in this mode: four URLs become the first and second, and a
  // single one stays alone.
  if (image_mode == "first_last_frame" && images.size() > 2) images.resize(2);

  Json params = Json::object();
  params["aspect_ratio"] = aspect_ratio;
  params["duration"] = duration == "0" ? "auto" : duration;
  switch (shape) {
    case VideoShape::Kwvideo:
      params["resolution"] = normalize_video_resolution(size);
      // This shape sends a version in every request, with a default; the others send one only when
      // the caller gave it.
      params["version"] = version.value_or("标准");
      // The images move to another key in multimodal mode, and only one of the two keys is ever
      // present.
      if (!images.empty()) params[multimodal ? "image_url" : "images"] = images;
      // This is the one place where video and audio URLs enter the body; outside multimodal mode,
      // and for the other shapes, they are not sent.
      if (multimodal) {
        if (!video_urls.empty()) params["video_url"] = video_urls;
        if (!audio_urls.empty()) params["audio_url"] = audio_urls;
        params["_quan_neng_mode"] = extra_string(request.extra_params, "_quan_neng_mode").value_or("quan_neng");
      }
      break;
    case VideoShape::Grok:
    case VideoShape::Plain:
      // The size goes out as given here, without normalize_video_resolution: "720P" stays "720P",
      // where the Kwvideo shape sends "720p".
      params[shape == VideoShape::Grok ? "resolution" : "size"] = size;
      if (!images.empty()) params["images"] = images;
      if (version && !multimodal) params["version"] = *version;
      break;
  }
  Json body = Json::object();
  body["model"] = model_name;
  body["prompt"] = request.prompt;
  body["params"] = sort_keys(std::move(params));
  return write_json(body);
}

Result<std::string> submit_generate_video_job(const AppHandle& app, const ProviderRegistry& registry,
                                              const GenerateRequestDto& request) {
  info(std::string(40, '='));
  info(std::string(kLogTag) + "submit_generate_video_job RECEIVED");
  // The log gets the prompt's length, not its text.
  info(std::string(kLogTag) + "Prompt length: " + std::to_string(char_count(request.prompt)) + " chars");
  info(std::string(kLogTag) + "Model: " + request.model);
  info(std::string(kLogTag) + "Reference images count: " +
       std::to_string(request.reference_images ? request.reference_images->size() : 0));

  // The key is fetched first so that a missing one ends the job before any reference media is
  // uploaded.
  auto api_key = provider_api_key(registry, std::string(kPlatformProviderId));
  if (!api_key) {
    log::error(kTarget, std::string(kLogTag) + "Failed to get API key: " + api_key.error());
    return fail(api_key.error());
  }
  info(std::string(kLogTag) + "API key obtained successfully");

  const std::vector<std::string> video_entries = collect_json_strings(request.extra_params, "video_urls");
  const std::vector<std::string> audio_entries = collect_json_strings(request.extra_params, "audio_urls");
  std::vector<std::string> image_urls, video_urls, audio_urls;
  // The three lists are handled one after another, and an error in one returns before the next
  // starts. Absent or empty lists skip their step, so no client is set up for them.
  if (request.reference_images && !request.reference_images->empty()) {
    auto urls = prepare_reference_images(*request.reference_images);
    if (!urls) return fail(urls.error());
    image_urls = std::move(*urls);
  }
  if (!video_entries.empty()) {
    auto urls = prepare_reference_media(app, video_entries, ReferenceMediaKind::Video);
    if (!urls) return fail(urls.error());
    video_urls = std::move(*urls);
  }
  if (!audio_entries.empty()) {
    auto urls = prepare_reference_media(app, audio_entries, ReferenceMediaKind::Audio);
    if (!urls) return fail(urls.error());
    audio_urls = std::move(*urls);
  }

  const std::string body = build_video_generate_body(request, image_urls, video_urls, audio_urls);
  const std::string model_name = strip_provider_prefix(request.model);
  // has_images looks for the key "images", so a multimodal Kwvideo body, which uses "image_url",
  // is logged as false.
  info("[VideoGen] Request body size: " + std::to_string(body.size()) +
       " bytes, has_images: " + (body.find("\"images\"") != std::string::npos ? "true" : "false") +
       ", image_mode: " + extra_string(request.extra_params, "image_mode").value_or("none") + ", model: " + model_name);
  // A body of exactly the limit still passes. The megabytes in the message are rounded down:
  // 12,000,000 bytes are reported as 11 MB.
  if (body.size() > kMaxVideoBodyBytes) {
    return fail("视频生成请求体过大（" + std::to_string(body.size() / kMiB) + " MB），请尝试不使用参考图片");
  }

  const std::string url = platform_media_url(kMediaGeneratePath);
  info(std::string(kLogTag) + "POST " + url + " with model " + model_name);
  auto response = post_media_generate(*api_key, body);
  // From here each check relies on the one before: a reply arrived, its HTTP status is a success,
  // its text parses, its own code is 200, and it has data. Only then may the data be dereferenced.
  if (!response) {
    return fail("发送视频生成请求失败: " + response.error().message + " (请求体大小: " + std::to_string(body.size()) +
                " bytes)");
  }
  if (!is_success_status(response->status)) {
    return fail("Video generate API error (" + http_status_text(response->status) + "): " +
                service_excerpt(response->body));
  }
  info(std::string(kLogTag) + "Video generate raw response: " + response->body);
  auto answer = parse_media_generate_response(response->body);
  if (!answer) {
    return fail("Failed to parse video generate response: " + answer.error() +
                " (raw: " + first_chars(response->body, kRawExcerptChars) + ")");
  }
  info(std::string(kLogTag) + "Video generate response: " + describe_media_generate_response(*answer));
  // The platform can report a failure inside a successful HTTP answer, so this code is checked
  // apart from the status.
  if (answer->code != 200) return fail(code_error_text(*answer));
  if (!answer->data) return fail(std::string(kMissingTaskData));
  auto task_id = video_task_id(*answer->data);
  if (!task_id) return fail(task_id.error());
  // A task id "abc" becomes the job "video-abc", and that is what the caller gets back.
  return insert_platform_task_jobs("video-", {*task_id}, body);
}

}  // namespace vz
