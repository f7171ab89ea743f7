/*
 * Creates media generation tasks on the platform over HTTP and follows them to a final state. A
 * request passes through request_media_generation, which first turns reference images into web
 * addresses, and yields a task id; poll_media_status then asks about that id once per call.
 * generate joins the two in a blocking loop, while submit_task and get_task_status leave the
 * waiting and the repeated queries to the caller. Creation and polling are tied by one choice, the
 * status path, which depends on the model and has to reach each query of the same task. The calls
 * share the API key, copied out under a lock before any network work.
 */
#include "ai/providers/quorin/quorin_provider.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <thread>

#include "ai/platform_api.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::ai::providers::quorin";
constexpr std::string_view kGptImage2 = "gpt-image-2";
constexpr std::string_view kGeneratePath = "/v1/media/generate";
constexpr std::string_view kMediaStatusPath = "/v1/media/status";
constexpr std::string_view kTaskStatusPath = "/v1/skills/task-status";
// The platform renders at most nine images per task.
constexpr int64_t kMaxImageCount = 9;

// Wider than available_models: "grok-video-3" is accepted when asked for by name but not listed.
// An id added here gets the request body with nested "params" unless request_media_generation
// treats it specially, as it does "gpt-image-2".
constexpr std::array<std::string_view, 8> kAcceptedModels = {
    "gpt-image-2",          "grok-video-3", "nano-banana-2", "nano-banana-pro", "gemini-3-pro-image-preview",
    "gemini-3.1-flash-image-preview", "grok-imagine-video-1.5-preview", "gemini-3.1-flash-tts-preview"};

void info(const std::string& message) { log::info(kTarget, message); }

// Reads the optional "count" parameter and keeps it within 1 to 9: 0 gives 1, 4 stays 4, 20 gives
// 9. A missing count, a string or a fraction such as 2.5 gives 1.
int64_t image_count(const GenerateRequestDto& request) {
  const Json* count = extra_param(request.extra_params, "count");
  if (count == nullptr) return 1;
  // The unsigned case comes first because a count above the signed 64-bit maximum would turn
  // negative if read as int64_t, and so end as 1 instead of 9.
  if (count->is_number_unsigned()) return std::clamp<uint64_t>(count->get<uint64_t>(), 1, kMaxImageCount);
  if (count->is_number_integer()) {
    const int64_t n = count->get<int64_t>();
    return n < 0 ? 1 : std::clamp<int64_t>(n, 1, kMaxImageCount);
  }
  return 1;
}

// Maps a requested size to the names sent as "imageSize": "8K" drops to "4K", "512px" becomes
// "0.5K", and an unknown or empty size becomes "1K". The gpt-image-2 body does not pass through
// here and sends its size unchanged.
std::string image_size(const std::string& size) {
  if (size == "1K" || size == "2K") return size;
  if (size == "4K" || size == "8K") return "4K";
  if (size == "512px") return "0.5K";
  return "1K";
}

// Decides which status path a task is polled on. The task id does not carry this choice, so
// generate keeps it in a local variable and submit_task stores it in the task's meta.
bool use_media_status_for(const GenerateRequestDto& request) {
  return strip_provider_prefix(request.model) == kGptImage2;
}

// A billing number: a JSON number or a numeric string, kept only when finite and not negative.
std::optional<double> settlement_number(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  double number = 0;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    std::string_view text = value->get_ref<const std::string&>();
    bool negative = false;
    // The sign is taken off by hand because std::from_chars refuses a leading "+". "+1.5e2" is
    // read as "1.5e2" and gives 150, while "-3" is parsed as 3, negated below and then dropped as
    // negative.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
    const std::string lower = ascii_lower(text);
    if (lower == "inf" || lower == "infinity" || lower == "nan") return std::nullopt;  // never finite
    // Digits, an optional fraction and an optional exponent; nothing else.
    size_t i = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // At least one digit is needed on either side of the point, so "5." and ".5" pass while "."
    // and an empty text do not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      size_t exponent_digits = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
      if (exponent_digits == 0) return std::nullopt;
    }
    // std::from_chars stops at the first character that does not fit and still reports success,
    // and its end pointer is not compared below. This test is therefore what rejects "12abc"
    // instead of reading it as 12.
    if (i != text.size()) return std::nullopt;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
    if (parsed.ec == std::errc::result_out_of_range) return std::nullopt;  // overflow: infinite
    if (parsed.ec != std::errc()) return std::nullopt;
    if (negative) number = -number;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(number) || number < 0) return std::nullopt;
  return number;
}

// Collects the billing facts of a final answer. A number that settlement_number rejects is left
// empty and does not fail the query. The refunded flag is copied as it came, possibly absent; the
// failure paths of poll_media_status fill it in.
SettlementFacts facts_of(const QuorinTaskStatusResponse& answer) {
  SettlementFacts facts;
  facts.cost = settlement_number(answer.cost);
  facts.duration_seconds = settlement_number(answer.duration_seconds);
  facts.refunded_amount = settlement_number(answer.refunded_amount);
  facts.channel_group = answer.channel_group;
  facts.refunded = answer.refunded;
  return facts;
}

// A signed 64-bit decimal: optional sign, digits only, in range.
std::optional<int64_t> parse_task_id(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign so that the most negative value fits.
  std::string signed_text = (negative ? "-" : "") + std::string(text);
  int64_t value = 0;
  const auto parsed = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Sets up two HTTP clients: one for creating and polling tasks, and one built for long requests
// that carries the reference image uploads.
QuorinProvider::QuorinProvider(std::chrono::milliseconds poll_interval)
    : client_(build_http_client()),
      media_host_{build_long_request_client().client},
      poll_interval_(poll_interval) {}

bool QuorinProvider::supports_model(std::string_view model) const {
  const std::string name = strip_provider_prefix(model);
  // Any name containing "tts" in lower case is accepted without a list entry, so a new speech
  // model needs no change here.
  if (name.find("tts") != std::string::npos) return true;
  return std::find(kAcceptedModels.begin(), kAcceptedModels.end(), name) != kAcceptedModels.end();
}

std::vector<std::string> QuorinProvider::available_models() const {
  return {"quorin/nano-banana-2", "quorin/nano-banana-pro", "quorin/gpt-image-2"};
}

// Replaces the key for calls that start later. A generate already running keeps the copy it took
// at its start, whereas get_task_status reads the key anew on each call.
AiResult<void> QuorinProvider::set_api_key(std::string key) {
  std::unique_lock lock(key_mutex_);
  api_key_ = std::move(key);
  return {};
}

// Returns a copy, so the lock is released before the caller starts a request and a slow exchange
// cannot hold up set_api_key.
std::optional<std::string> QuorinProvider::read_key() const {
  std::shared_lock lock(key_mutex_);
  return api_key_;
}

AiResult<std::string> QuorinProvider::get_api_key() const {
  auto key = read_key();
  if (!key) return ai_fail(AiError::provider("API key not set"));
  return *key;
}

// Creates the task and returns without waiting for its result. The caller has to keep the returned
// meta with the id and pass both to get_task_status.
AiResult<SubmitOutcome> QuorinProvider::submit_task(GenerateRequestDto request) {
  auto key = read_key();
  if (!key) return ai_fail(AiError::invalid_request("API key not set"));
  const bool use_media_status = use_media_status_for(request);
  auto task_id = request_media_generation(*key, request);
  if (!task_id) return ai_fail(std::move(task_id.error()));
  SubmitTask task{std::move(*task_id), std::nullopt};
  // Set for gpt-image-2 alone; for other models the missing meta already means the task-status
  // path.
  if (use_media_status) task.meta = Json{{"use_media_status", true}};
  return SubmitOutcome{std::move(task)};
}

// Makes a single query and does not wait. Meta that is absent, is not an object or holds no
// boolean "use_media_status" selects the task-status path, so losing the meta of a gpt-image-2
// task sends its query to the other path.
AiResult<TaskStatus> QuorinProvider::get_task_status(const std::string& task_id, const std::optional<Json>& meta) {
  auto key = read_key();
  if (!key) return ai_fail(AiError::invalid_request("API key not set"));
  const auto id = parse_task_id(task_id);
  if (!id) return ai_fail(AiError::invalid_request("Invalid task_id"));
  bool use_media_status = false;
  if (meta && meta->is_object()) {
    auto it = meta->find("use_media_status");
    use_media_status = it != meta->end() && it->is_boolean() && it->get<bool>();
  }
  return poll_media_status(*key, *id, use_media_status);
}

// Blocks the calling thread until the task is final, sleeping poll_interval_ between queries. Only
// the result or the error text is returned; the billing facts in the final status are not passed
// on.
AiResult<std::string> QuorinProvider::generate(GenerateRequestDto request) {
  auto key = read_key();
  if (!key) return ai_fail(AiError::invalid_request("API key not set"));
  const bool use_media_status = use_media_status_for(request);
  // The level is checked first so that the image host settings are not looked up for a line that
  // would not be written.
  if (log::enabled(log::Level::Info, kTarget)) {
    const bool configured = media_host_is_configured(media_host_);
    const size_t refs = request.reference_images ? request.reference_images->size() : 0;
    info("[Quorin] model=" + strip_provider_prefix(request.model) + ", refs=" + std::to_string(refs) +
         ", image_host_configured=" + (configured ? "true" : "false"));
  }
  auto task_text = request_media_generation(*key, request);
  if (!task_text) return ai_fail(std::move(task_text.error()));
  const auto task_id = parse_task_id(*task_text);
  if (!task_id) return ai_fail(AiError::invalid_request("Invalid task_id"));
  // No overall limit: each query is bounded by the client's time limits, and
  // the task ends on the platform's side.
  for (;;) {
    auto status = poll_media_status(*key, *task_id, use_media_status);
    // A failed query ends the whole generation, even when the cause is a single network error.
    // Only a Running status leads to another round.
    if (!status) return ai_fail(std::move(status.error()));
    if (std::holds_alternative<task_status::Running>(*status)) {
      std::this_thread::sleep_for(poll_interval_);
      continue;
    }
    if (auto* s = std::get_if<task_status::Succeeded>(&*status)) return s->result;
    if (auto* s = std::get_if<task_status::SucceededWithCost>(&*status)) return s->result;
    if (auto* s = std::get_if<task_status::SucceededWithSettlement>(&*status)) return s->result;
    if (auto* f = std::get_if<task_status::Failed>(&*status)) return ai_fail(AiError::task_failed(f->error));
    // std::get throws if the status holds another alternative, so a new kind of TaskStatus needs
    // its own branch above this line.
    return ai_fail(AiError::task_failed(std::get<task_status::FailedWithSettlement>(*status).error));
  }
}

// Returns one address per image in the order given. Web addresses pass through and "data:" images
// are uploaded one after another; the first failure or unknown format ends the call with an error
// and no partial list.
AiResult<std::vector<std::string>> QuorinProvider::upload_reference_images(
    const std::vector<std::string>& images) const {
  const bool configured = read_r2_config().has_value();
  info(std::string("[Quorin] Image host configuration - R2: ") + (configured ? "true" : "false"));
  // Checked before looking at the images, so the host must be configured even when each image is
  // already a web address.
  if (!configured) {
    return ai_fail(AiError::invalid_request(
        "图床服务未配置，无法上传参考图片。请在设置中配置 Cloudflare R2（开发者模式）。"));
  }
  std::vector<std::string> urls;
  urls.reserve(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string& image = images[i];
    const std::string index = std::to_string(i);
    if (starts_with(image, "http://") || starts_with(image, "https://")) {
      info("[Quorin] Image " + index + " is already a URL, skipping upload");
      urls.push_back(image);
    } else if (starts_with(image, "data:")) {
      info("[Quorin] Uploading image " + index + " to image host...");
      auto url = media_host_upload(*media_host_.client, image, "ref_" + index + ".jpg");
      if (!url) {
        log::error(kTarget, "[Quorin] Failed to upload image " + index + ": " + url.error());
        // Messages for the user count images from 1, while the log and the upload name count from
        // 0: a failure of "ref_0.jpg" is reported as image 1.
        return ai_fail(AiError::invalid_request("上传参考图片" + std::to_string(i + 1) + "失败: " + url.error()));
      }
      info("[Quorin] Image " + index + " uploaded successfully: " + *url);
      urls.push_back(std::move(*url));
    } else {
      return ai_fail(AiError::invalid_request("不支持的图片格式（图片" + std::to_string(i + 1) + "）"));
    }
  }
  return urls;
}

// Builds the body, posts it and returns the new task's id. Uploads run before the post, so a
// failed upload means that no task is created.
AiResult<std::string> QuorinProvider::request_media_generation(const std::string& api_key,
                                                               const GenerateRequestDto& request) const {
  const std::string model = strip_provider_prefix(request.model);
  const bool has_refs = request.reference_images && !request.reference_images->empty();
  const int64_t n = image_count(request);
  const std::string url = platform_media_url(kGeneratePath);
  Json body;
  std::string kind_label;
  bool with_images = false;
  // This model takes its settings at the top level of the body and the others take them under
  // "params". An empty size or a missing quality becomes "auto" here, and the aspect ratio is not
  // sent.
  if (model == kGptImage2) {
    const Json* quality = extra_param(request.extra_params, "quality");
    body = Json::object();
    body["background"] = "opaque";
    body["model"] = model;
    body["n"] = n;
    body["prompt"] = request.prompt;
    body["quality"] = quality != nullptr && quality->is_string() ? quality->get<std::string>() : "auto";
    body["size"] = request.size.empty() ? "auto" : request.size;
    if (has_refs) {
      auto urls = upload_reference_images(*request.reference_images);
      if (!urls) return ai_fail(std::move(urls.error()));
      body["images"] = *urls;
    }
    kind_label = "GPT Image 2";
  } else {
    Json params = Json::object();
    // "auto" is replaced by a square ratio for these models; other values go out as given.
    params["aspectRatio"] = request.aspect_ratio == "auto" ? "1:1" : request.aspect_ratio;
    params["imageSize"] = image_size(request.size);
    params["n"] = n;
    if (has_refs) {
      auto urls = upload_reference_images(*request.reference_images);
      if (!urls) return ai_fail(std::move(urls.error()));
      info("[Quorin] Using /v1/media/generate with " + std::to_string(urls->size()) + " uploaded image URLs");
      params["images"] = *urls;
      with_images = true;
      kind_label = "with image URLs";
    } else {
      kind_label = "text-to-media";
    }
    body = Json::object();
    body["model"] = model;
    body["params"] = std::move(params);
    body["prompt"] = request.prompt;
  }
  info("[Quorin] POST " + url + " (" + kind_label + ")");

  HttpRequest http;
  http.method = "POST";
  http.url = url;
  http.headers = {{"Authorization", bearer_value(api_key)}, {"Content-Type", "application/json"}};
  // Sorting the keys makes the written body independent of the order in which the members were set
  // above.
  http.body = write_json(sort_keys(std::move(body)));
  auto response = platform_exchange(client_, std::move(http));
  if (!response) return ai_fail(AiError::network(response.error().message));
  if (with_images) {
    info("[Quorin] Response status: " + http_status_text(response->status) +
         ", body length: " + std::to_string(response->body.size()));
  }
  if (!is_success_status(response->status)) {
    return ai_fail(
        AiError::provider("API failed " + http_status_text(response->status) + ": " + service_excerpt(response->body)));
  }
  auto answer = decode_json_text<QuorinCreateTaskResponse>(response->body);
  if (!answer) return ai_fail(AiError::provider("Parse response: " + answer.error()));
  // Success is decided twice: the HTTP status must be a success and the body's own code must be
  // 200. A 200 reply whose body carries another code or none ends as an error with the platform's
  // message.
  if (answer->code && *answer->code == 200) {
    if (answer->data && answer->data->task_id) return std::to_string(*answer->data->task_id);
    return ai_fail(AiError::provider("Missing task_id"));
  }
  return ai_fail(AiError::provider(answer->msg ? service_excerpt(*answer->msg) : "Unknown error"));
}

// Makes one query and sorts the answer into running, succeeded or failed. A transport, HTTP or
// parse problem is returned as an error, not as a failed task, because it says nothing about the
// task itself.
AiResult<TaskStatus> QuorinProvider::poll_media_status(const std::string& api_key, int64_t task_id,
                                                       bool use_media_status) const {
  HttpRequest http;
  http.url = platform_media_url(std::string(use_media_status ? kMediaStatusPath : kTaskStatusPath) +
                                "?task_id=" + std::to_string(task_id));
  http.headers = {{"Authorization", bearer_value(api_key)}};
  auto response = platform_exchange(client_, std::move(http));
  if (!response) return ai_fail(AiError::network(response.error().message));
  if (!is_success_status(response->status)) {
    return ai_fail(
        AiError::provider("Poll failed " + http_status_text(response->status) + ": " + service_excerpt(response->body)));
  }
  auto answer = decode_json_text<QuorinTaskStatusResponse>(response->body);
  if (!answer) return ai_fail(AiError::provider("Parse poll response: " + answer.error()));
  // Finality is tested before the state, and a missing flag counts as not final: an answer with
  // state "failed" but no is_final is still reported as running.
  if (answer->is_final != true) return TaskStatus{task_status::Running{}};
  if (answer->state == "success") {
    // A finished task without a result address has nothing to show: it ends
    // as failed (with its billing facts) instead of succeeding with nothing
    // or being asked again for ever.
    if (!answer->result_url || answer->result_url->empty()) {
      SettlementFacts facts = facts_of(*answer);
      facts.refunded = facts.refunded.value_or(false);
      return TaskStatus{task_status::FailedWithSettlement{"Missing result_url", std::move(facts)}};
    }
    return TaskStatus{task_status::SucceededWithSettlement{*answer->result_url, facts_of(*answer)}};
  }
  if (answer->state == "failed") {
    SettlementFacts facts = facts_of(*answer);
    // A failed task always states whether it was refunded, with a missing flag read as false. On
    // success the flag may stay absent.
    facts.refunded = facts.refunded.value_or(false);
    return TaskStatus{
        task_status::FailedWithSettlement{service_excerpt(answer->error.value_or("Task failed")), std::move(facts)}};
  }
  // A final answer with any other state, or none, becomes an error, so generate stops here instead
  // of polling on.
  return ai_fail(AiError::provider("Unexpected state: " + debug_optional(answer->state)));
}

}  // namespace vz
