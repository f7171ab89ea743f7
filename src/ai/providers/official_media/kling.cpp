// Kling: text- and image-to-video tasks, each request signed with a fresh
// HS256 token built from the stored access key and secret key.
#include <chrono>

#include "ai/providers/official_media/official_media_common.hpp"
#include "ai/providers/official_media/official_media_provider.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "core/hash.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// Submits Kling video tasks and polls them for a result. Both paths turn a credential id into a
// stored secret, read that secret as a JSON key pair and sign a new bearer token from it before
// the HTTP call, so no token is kept between calls. Submission returns the task id with a meta
// that holds the credential id and the task kind; polling needs both again, since the kind is part
// of the polled URL. A Failed status settles the job, while a returned error says nothing final
// about the task.
constexpr std::string_view kTokenHeader = R"({"alg":"HS256","typ":"JWT"})";

// JWT parts use the URL-safe alphabet without padding, so plain Base64 is rewritten: the bytes FB
// FF encode to "+/8=" and leave here as "-_8".
std::string base64url(std::string_view bytes) {
  std::string text = base64_encode(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Folds a non-object, an absent key and a non-string value into the empty string, so the caller's
// one empty() test covers them together with a key stored as "".
std::string non_empty_string(const Json& pair, const char* key) {
  if (!pair.is_object() || !pair.contains(key) || !pair.at(key).is_string()) return {};
  return pair.at(key).get<std::string>();
}

}  // namespace

AiResult<std::string> kling_auth_token_at(std::string_view secret, int64_t now_seconds) {
  auto pair = parse_json(secret);
  if (!pair) return ai_fail(AiError::invalid_request("Kling credential pair is invalid"));
  const std::string access_key = non_empty_string(*pair, "accessKey");
  if (access_key.empty()) return ai_fail(AiError::invalid_request("Kling Access Key is missing"));
  const std::string secret_key = non_empty_string(*pair, "secretKey");
  if (secret_key.empty()) return ai_fail(AiError::invalid_request("Kling Secret Key is missing"));
  Json claims = Json::object();
  // At time 1000000 the token carries exp 1001800 and nbf 999995. Dating nbf back lets a server
  // whose clock runs up to 5 seconds behind accept a token made just now.
  claims["exp"] = now_seconds + kKlingTokenLifetimeSeconds;
  claims["iss"] = access_key;
  claims["nbf"] = now_seconds - kKlingTokenLeewaySeconds;
  // The signature covers these exact characters, so the claims are serialised once and the same
  // string is both signed and sent.
  const std::string signing_input = base64url(kTokenHeader) + "." + base64url(claims.dump());
  return signing_input + "." + base64url(hmac_sha256_bytes(secret_key, signing_input));
}

AiResult<std::string> kling_auth_token(std::string_view secret) {
  return kling_auth_token_at(secret, now_seconds());
}

namespace official_media {
namespace {

constexpr std::string_view kProvider = "kling";
constexpr std::string_view kModel = "kling-v3";
constexpr uint64_t kDefaultSeconds = 5;

// Takes the lookup's result whole, so a failed lookup passes through with its own error and
// nothing is signed.
AiResult<std::string> signed_token(AiResult<std::string> secret) {
  if (!secret) return ai_fail(secret.error());
  return kling_auth_token(*secret);
}

}  // namespace

AiResult<SubmitOutcome> kling_submit(const TimedHttpClient& client, const GenerateRequestDto& request) {
  auto token = signed_token(submission_secret(kProvider, request));
  if (!token) return ai_fail(token.error());
  const std::vector<std::string> references = request.reference_images.value_or(std::vector<std::string>{});
  // This word is both the URL segment here and the kind saved in the meta; kling_poll accepts
  // these two values and no others.
  const std::string kind = references.empty() ? "text2video" : "image2video";
  Json body = {{"model_name", kModel},
               {"prompt", request.prompt},
               {"duration", std::to_string(extra_duration_param(request, kDefaultSeconds))}};
  if (references.empty()) {
    body["aspect_ratio"] = request.aspect_ratio;
  } else {
    // References go by position: the first is the image, the second the tail, and later ones are
    // not sent. The aspect ratio is sent only when there is no image.
    body["image"] = references[0];
    if (references.size() >= 2) body["image_tail"] = references[1];
  }
  auto answer = send_json(client, "Kling video submission",
                          keyed_request("POST", official_media_origins().kling + "/v1/videos/" + kind, *token, body));
  if (!answer) return ai_fail(answer.error());
  // A successful HTTP status can still carry an error code. Testing it before the task id reports
  // the service's own message instead of "no task id".
  if (has_error_code(*answer)) return ai_fail(AiError::provider(task_error_text(*answer)));
  auto task_id = string_at(*answer, "/data/task_id");
  if (!task_id) return ai_fail(AiError::provider("Kling returned no task id"));
  auto meta = task_meta(request, kind);
  if (!meta) return ai_fail(meta.error());
  return SubmitOutcome(SubmitTask{*task_id, std::move(*meta)});
}

AiResult<TaskStatus> kling_poll(const TimedHttpClient& client, const std::string& task_id,
                                const std::optional<Json>& meta) {
  auto secret = poll_secret(kProvider, meta);
  if (!secret) return ai_fail(secret.error());
  // Past this line meta is known to hold an object, because poll_secret yields a secret only after
  // checking that; the code below dereferences it on that ground.
  if (auto* settled = std::get_if<TaskStatus>(&*secret)) return *settled;
  // The kind becomes a path segment: only the two task kinds may get there.
  std::string kind = "text2video";
  if (meta->contains("kind") && meta->at("kind").is_string()) kind = meta->at("kind").get<std::string>();
  if (kind != "text2video" && kind != "image2video") {
    return settled_failure(AiError::invalid_request("Unsupported Kling task kind"));
  }
  auto token = kling_auth_token(std::get<std::string>(*secret));
  if (!token) return ai_fail(token.error());
  auto answer = send_json(client, "Kling video polling",
                          keyed_request("GET", official_media_origins().kling + "/v1/videos/" + kind + "/" +
                                                   path_segment(task_id),
                                        *token, std::nullopt));
  if (!answer) return ai_fail(answer.error());
  // An error code in a parsed answer settles the job, unlike the transport and HTTP failures
  // returned just above.
  if (has_error_code(*answer)) return TaskStatus(task_status::Failed{task_error_text(*answer)});
  const std::string status = string_at(*answer, "/data/task_status").value_or("");
  if (status == "submitted" || status == "processing") return TaskStatus(task_status::Running{});
  // Kling's word is "succeed", where Volcengine answers "succeeded".
  if (status == "succeed") {
    if (auto video = string_at(*answer, "/data/task_result/videos/0/url")) {
      return TaskStatus(task_status::Succeeded{*video});
    }
    return settled_failure(AiError::provider("Kling returned no video URL"));
  }
  if (status == "failed") return TaskStatus(task_status::Failed{task_error_text(*answer)});
  // A missing status arrives here as empty text. An unknown one is an error rather than Failed, so
  // it does not settle the job.
  return ai_fail(AiError::provider("Unexpected Kling task status: " + status));
}

}  // namespace official_media
}  // namespace vz
