/*
 * Brings a video, music or speech job up to date when it is polled: it loads the row, asks the
 * platform for the task's status, stores a final outcome with its settlement and answers a
 * snapshot. A table of texts per kind supplies the wording and decides whether rows of other
 * providers are handed to refresh_generation_job. Rows that have already ended are answered from
 * the store without a request. Transport and parse failures are returned as errors and leave the
 * row as it was, so a later poll can ask again.
 */
#include "generation/direct_polls.hpp"

#include "generation/image_jobs.hpp"
#include "generation/platform_media.hpp"
#include "generation/provider_key.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";

// What differs between the three polls.
struct PollTexts {
  std::string_view polling_log;  // empty: none
  std::string_view send_failure;
  // Ends in an open parenthesis on purpose: the HTTP status text, "): " and an excerpt of the body
  // are appended to it.
  std::string_view status_error;
  std::string_view raw_log;  // empty: none
  std::string_view parse_failure;
  std::string_view default_failure;
  // True hands rows of other providers to the provider refresh. False keeps them here, where the
  // row's own provider then decides which API key is used.
  bool refresh_other_providers;
};

const PollTexts& texts_of(DirectPollKind kind) {
  // Static, because the caller keeps a reference to the chosen entry after this function returns.
  static const PollTexts video{"Polling video generation job: ", "Failed to poll video status: ",
                               "Video status API error (",       "Video status raw response: ",
                               "Failed to parse video status response: ", "Video generation failed", true};
  static const PollTexts music{"Polling music generation job: ", "Failed to poll music status: ",
                               "Music status API error (",       "Music status raw response: ",
                               "Failed to parse music status response: ", "Music generation failed", true};
  static const PollTexts tts{"", "Failed to poll TTS status: ", "TTS status API error (", "",
                             "Failed to parse TTS status response: ", "TTS generation failed", false};
  switch (kind) {
    case DirectPollKind::Video: return video;
    case DirectPollKind::Music: return music;
    case DirectPollKind::Tts: return tts;
  }
  return tts;
}

}  // namespace

// The checks run from cheap to costly: stored row, provider, finished state, task id, key, and
// only then the network.
Result<GenerationJobSnapshot> poll_platform_job(const ProviderRegistry& registry, DirectPollKind kind,
                                                const std::string& job_id) {
  const PollTexts& texts = texts_of(kind);
  if (!texts.polling_log.empty()) log::info(kTarget, std::string(texts.polling_log) + job_id);
  auto loaded = load_generation_job(job_id);
  if (!loaded) return fail(loaded.error());
  if (!*loaded) return not_found_snapshot(job_id);
  const GenerationJobRow& row = **loaded;
  if (texts.refresh_other_providers && row.provider_id != kPlatformProviderId) {
    return refresh_generation_job(registry, job_id);
  }
  // An ended row is final, so a repeated poll neither asks the platform again nor rewrites the
  // stored result.
  if (row.status == kJobSucceeded || row.status == kJobFailed) return snapshot_from_job_row(row);
  if (!row.external_task_id) return fail_job_without_task_id(row);
  // Video and music rows that get this far belong to the platform, since others left through the
  // refresh above. Speech rows were not redirected, so their key is looked up under their own
  // provider id.
  const std::string key_provider = kind == DirectPollKind::Tts ? row.provider_id : std::string(kPlatformProviderId);
  auto api_key = provider_api_key(registry, key_provider);
  if (!api_key) return fail(api_key.error());

  HttpRequest request;
  // The task id goes into a query string, so it is encoded: an id "a&b" is sent as "a%26b" and
  // stays one parameter.
  request.url = platform_media_url(std::string(kTaskStatusPath) + "?task_id=" + form_urlencode(*row.external_task_id));
  request.headers = {{"Authorization", bearer_value(*api_key)}};
  auto response = platform_exchange(platform_command_client(), std::move(request));
  if (!response) return fail(std::string(texts.send_failure) + response.error().message);
  if (!is_success_status(response->status)) {
    // The job stays running, but the answer says why, so the user is not left
    // watching a poll that can never succeed (a refused key, an unknown task).
    log::warn_if_failed(kTarget, "Failed to touch generation job", touch_generation_job(row.job_id));
    GenerationJobSnapshot s = snapshot_from_job_row(row);
    // This text is only in the answer, not in the row, so it disappears once a later poll gets
    // through.
    s.error = std::string(texts.status_error) + http_status_text(response->status) + "): " + service_excerpt(response->body);
    return s;
  }
  if (!texts.raw_log.empty()) log::info(kTarget, std::string(texts.raw_log) + response->body);
  auto status = parse_media_status_response(response->body);
  // An unreadable answer says nothing about the task, so the row is not ended. The excerpt in the
  // error is limited to kRawExcerptChars.
  if (!status) {
    return fail(std::string(texts.parse_failure) + status.error() +
                " (raw: " + first_chars(response->body, kRawExcerptChars) + ")");
  }
  if (!status->is_final) {
    log::warn_if_failed(kTarget, "Failed to touch generation job", touch_generation_job(row.job_id));
    return snapshot_from_job_row(row);
  }
  const Settlement settlement = settlement_from_media_status(*status);
  // A negative or non-finite cost becomes none, for example -1. The settlement update applies the
  // same filter, so the answer and the row agree.
  const std::optional<double> cost = billing_number(status->cost);
  const std::string result_url = status->result_url.value_or("");
  GenerationJobSnapshot answer;
  answer.job_id = row.job_id;
  answer.cost = cost;
  answer.channel_group = settlement.channel_group;
  answer.duration_seconds = settlement.duration_seconds;
  answer.refunded = settlement.refunded;
  answer.refunded_amount = settlement.refunded_amount;
  if (status->state == "success" && !result_url.empty()) {
    // Stored before it is answered: if the write fails, the poll fails too, the row keeps its
    // running state and the next poll fetches the outcome again.
    if (auto s = update_generation_job_settlement(row.job_id, kJobSucceeded, result_url, std::nullopt, cost,
                                                  settlement);
        !s) {
      return fail(s.error());
    }
    answer.status = std::string(kJobSucceeded);
    answer.result = result_url;
    return answer;
  }
  // A success without a result address has nothing to show: it is stored as a
  // failure with that reason instead of an empty "succeeded" result.
  std::string error;
  if (status->state == "success") {
    error = "Missing result_url";
  } else {
    // An empty error text counts as no error text, so a music job would then end with "Music
    // generation failed".
    error = status->error && !status->error->empty() ? service_excerpt(*status->error) : std::string(texts.default_failure);
  }
  // The cost and settlement are stored with failures as well, which keeps a refund on record.
  if (auto s = update_generation_job_settlement(row.job_id, kJobFailed, std::nullopt, error, cost, settlement); !s) {
    return fail(s.error());
  }
  answer.status = std::string(kJobFailed);
  answer.error = std::move(error);
  return answer;
}

}  // namespace vz
