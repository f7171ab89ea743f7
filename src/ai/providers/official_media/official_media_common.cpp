// The shared frame of the official media services. Secrets are held only for
// the length of one call and never logged.
#include "ai/providers/official_media/official_media_common.hpp"

#include <limits>

#include "ai/platform_api.hpp"
#include "core/redaction.hpp"
#include "core/text.hpp"
#include "platform/credential_store.hpp"

namespace vz::official_media {
namespace {

// Turns a request or a saved task meta into what a service call needs: a secret, settings,
// options, an authorised HTTP request and a parsed answer. Submission finds the credential id in
// the request's extra parameters and loads its secret; task_meta copies that id into the meta,
// from which poll_secret loads the secret again later. Requests from keyed_request go through
// send_json, which folds transport, status and parse failures into one result, and string_at then
// picks values out of the JSON. The option lookup returns a pointer into the request, valid only
// while that request lives unchanged.
const Json* extra(const GenerateRequestDto& request, std::string_view key) {
  if (!request.extra_params) return nullptr;
  auto it = request.extra_params->find(std::string(key));
  return it == request.extra_params->end() ? nullptr : &it->second;
}

// Sets the error kind but keeps the loader's message, which poll_secret compares when it decides
// whether a failure is final.
AiResult<std::string> load_secret(std::string_view provider_id, std::string_view credential) {
  auto secret = load_provider_credential_secret(provider_id, credential);
  if (!secret) return ai_fail(AiError::invalid_request(secret.error()));
  return std::move(*secret);
}

// Accepts digits after at most one "+": "+8" gives 8, while "", "-8", "8s" and " 8" give nothing.
std::optional<uint64_t> decimal_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With 1844674407370955161
    // read so far, a next digit of 5 gives exactly the 64-bit maximum and passes; a 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

AiResult<std::string> credential_id(const GenerateRequestDto& request) {
  const Json* value = extra(request, "__credential_id");
  if (value == nullptr || !value->is_string() || trim_unicode(value->get_ref<const std::string&>()).empty()) {
    return ai_fail(AiError::invalid_request("Official provider credential is required"));
  }
  return value->get<std::string>();
}

Json provider_settings(const GenerateRequestDto& request) {
  const Json* value = extra(request, "__provider_settings");
  return value == nullptr ? Json::object() : *value;
}

AiResult<std::string> submission_secret(std::string_view provider_id, const GenerateRequestDto& request) {
  auto id = credential_id(request);
  if (!id) return ai_fail(id.error());
  return load_secret(provider_id, *id);
}

namespace {

// The secret named by the meta's `credentialId`, fetched afresh at every poll.
AiResult<std::string> task_secret(std::string_view provider_id, const std::optional<Json>& meta) {
  if (!meta || !meta->is_object() || !meta->contains("credentialId") || !meta->at("credentialId").is_string()) {
    // This text is also a marker: poll_secret matches it word for word to settle the job. Changing
    // it in one place only would turn a final failure into a plain error.
    return ai_fail(AiError::invalid_request("Task credential metadata is missing"));
  }
  return load_secret(provider_id, meta->at("credentialId").get_ref<const std::string&>());
}

}  // namespace

AiResult<std::variant<std::string, TaskStatus>> poll_secret(std::string_view provider_id,
                                                            const std::optional<Json>& meta) {
  auto secret = task_secret(provider_id, meta);
  if (secret) return std::variant<std::string, TaskStatus>(std::move(*secret));
  // A meta without a credential id stays so for ever; a missing or locked key may come back.
  if (secret.error().message == "Task credential metadata is missing") {
    return std::variant<std::string, TaskStatus>(settled_failure(secret.error()));
  }
  return ai_fail(secret.error());
}

AiResult<Json> task_meta(const GenerateRequestDto& request, std::string_view kind) {
  auto id = credential_id(request);
  if (!id) return ai_fail(id.error());
  Json meta = Json::object();
  // The meta names the credential and leaves the secret out, so a key replaced under the same id
  // is used from the next poll on. The settings beside it are a copy taken at submission.
  meta["credentialId"] = *id;
  meta["kind"] = std::string(kind);
  meta["providerSettings"] = provider_settings(request);
  return meta;
}

// Takes a JSON boolean or exactly "true" or "false"; "True", 1 and null give the fallback.
bool extra_bool_param(const GenerateRequestDto& request, std::string_view key, bool fallback) {
  const Json* value = extra(request, key);
  if (value == nullptr) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (text == "true") return true;
    if (text == "false") return false;
  }
  return fallback;
}

uint64_t extra_duration_param(const GenerateRequestDto& request, uint64_t fallback) {
  const Json* value = extra(request, "duration");
  if (value == nullptr) return fallback;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // Catches integers stored as signed, where a negative one must not be cast: -1 would become a
  // huge duration. Fractional numbers match no branch and give the fallback, even 5.0.
  if (value->is_number_integer()) {
    const auto n = value->get<int64_t>();
    return n >= 0 ? static_cast<uint64_t>(n) : fallback;
  }
  if (value->is_string()) return decimal_digits(value->get_ref<const std::string&>()).value_or(fallback);
  return fallback;
}

HttpRequest keyed_request(std::string method, std::string url, std::string_view bearer,
                          const std::optional<Json>& body) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", bearer_value(bearer));
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  request.follow_redirects = false;
  return request;
}

AiResult<Json> send_json(const TimedHttpClient& client, std::string_view label, HttpRequest request) {
  auto response = platform_exchange(client, std::move(request));
  if (!response) return ai_fail(AiError::network(response.error().message));
  std::string_view text = response->body;
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  // Removes the byte order mark before both the error excerpt and the parser see the text. substr
  // stops at the end of the body, so an empty or shorter one simply does not match.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  // The status is judged before parsing, so an HTML error page is reported with its HTTP status
  // and an excerpt, not as invalid JSON.
  if (!is_success_status(response->status)) {
    return ai_fail(AiError::provider(std::string(label) + " failed with HTTP " + http_status_text(response->status) +
                                     ": " + service_excerpt(text)));
  }
  auto parsed = parse_json(text);
  if (!parsed) return ai_fail(AiError::provider(std::string(label) + " returned invalid JSON: " + parsed.error()));
  return std::move(*parsed);
}

std::string task_error_text(const Json& response) {
  // The first pointer that holds a string wins, even an empty one; values of other types are
  // passed over.
  for (const char* pointer : {"/output/message", "/error/message", "/message", "/task_status_msg"}) {
    if (auto text = string_at(response, pointer)) return service_excerpt(*text);
  }
  return "Provider task failed";
}

std::optional<std::string> string_at(const Json& document, std::string_view pointer) {
  const Json::json_pointer at{std::string(pointer)};
  // Checked first because at() throws on a path that does not exist: "/data/0/url" on {"data":[]}
  // returns nothing. The pointer must be empty or begin with "/", or building it throws.
  if (!document.contains(at)) return std::nullopt;
  const Json& value = document.at(at);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

bool has_error_code(const Json& response) {
  if (!response.is_object() || !response.contains("code")) return false;
  const Json& code = response.at("code");
  // Codes 1102 and -1 count as errors; 0, the string "1102" and an absent code do not. Unsigned
  // values beyond the signed 64-bit range are not counted either.
  if (code.is_number_unsigned()) return code.get<uint64_t>() != 0 && code.get<uint64_t>() <= INT64_MAX;
  if (code.is_number_integer()) return code.get<int64_t>() != 0;
  return false;
}

TaskStatus settled_failure(const AiError& error) { return task_status::Failed{error.text()}; }

std::string path_segment(std::string_view value) { return encode_path_segment(value); }

}  // namespace vz::official_media
