// The maker platform's provider: the user's platform key (in memory only,
// behind a read-write lock held just for a copy), the platform's image models,
// task creation with reference images made public first, one status query, and
// a generation that polls until the task is final.
#pragma once

#include <chrono>
#include <cstdint>
#include <shared_mutex>

#include "ai/provider.hpp"
#include "core/codec.hpp"
#include "cloud/media_host.hpp"

namespace vz {

// The platform's answer to a task creation.
struct QuorinCreateTaskData {
  static constexpr std::string_view kName = "QuorinCreateTaskData";
  // Optional so that an answer without it still decodes; request_media_generation then reports
  // "Missing task_id" even though the code was 200.
  std::optional<int64_t> task_id;
  static constexpr auto fields() { return std::tuple{field("task_id", &QuorinCreateTaskData::task_id)}; }
};

// The code decides how the rest is read: with 200 the id is taken from data, and with any other
// value or none msg becomes the error text.
struct QuorinCreateTaskResponse {
  static constexpr std::string_view kName = "QuorinCreateTaskResponse";
  std::optional<std::string> msg;
  std::optional<int64_t> code;
  std::optional<QuorinCreateTaskData> data;
  static constexpr auto fields() {
    return std::tuple{field("msg", &QuorinCreateTaskResponse::msg), field("code", &QuorinCreateTaskResponse::code),
                      field("data", &QuorinCreateTaskResponse::data)};
  }
};

// The platform's answer to a status query, read leniently: every member optional.
struct QuorinTaskStatusResponse {
  static constexpr std::string_view kName = "QuorinTaskStatusResponse";
  std::optional<std::string> state;
  // Read before state. Until it is true the task counts as running, whatever state says.
  std::optional<bool> is_final;
  // Must be present and not empty for a successful task; otherwise poll_media_status reports that
  // task as failed.
  std::optional<std::string> result_url;
  std::optional<std::string> error;
  // Kept as raw JSON because the amount may come as a number or as numeric text. settlement_number
  // accepts 0.5 and "0.5" alike, and a typed field would tie decoding to one form.
  std::optional<Json> cost;
  std::optional<Json> progress;
  std::optional<Json> duration_seconds;
  std::optional<std::string> channel_group;
  std::optional<std::string> created_at;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  // Absent means unknown on a successful task but is turned into false on a failed one.
  std::optional<bool> refunded;
  std::optional<Json> refunded_amount;
  static constexpr auto fields() {
    using R = QuorinTaskStatusResponse;
    return std::tuple{field("state", &R::state),
                      field("is_final", &R::is_final),
                      field("result_url", &R::result_url),
                      field("error", &R::error),
                      field("cost", &R::cost),
                      field("progress", &R::progress),
                      field("duration_seconds", &R::duration_seconds),
                      field("channel_group", &R::channel_group),
                      field("created_at", &R::created_at),
                      field("started_at", &R::started_at),
                      field("completed_at", &R::completed_at),
                      field("refunded", &R::refunded),
                      field("refunded_amount", &R::refunded_amount)};
  }
};

// The wait between two status queries of generate().
inline constexpr auto kGeneratePollInterval = std::chrono::seconds(3);

// After construction set_api_key is the only method that assigns a member. The others work on
// their own copy of the key, so a change of key does not disturb a request already being made.
class QuorinProvider : public AiProvider {
 public:
  explicit QuorinProvider(std::chrono::milliseconds poll_interval = kGeneratePollInterval);

  // Has to match the prefix of the names in available_models, because the registry compares the
  // text before the first "/" with this id.
  [[nodiscard]] std::string id() const override { return "quorin"; }
  [[nodiscard]] bool supports_model(std::string_view model) const override;
  [[nodiscard]] std::vector<std::string> available_models() const override;
  AiResult<void> set_api_key(std::string key) override;
  [[nodiscard]] AiResult<std::string> get_api_key() const override;
  [[nodiscard]] bool supports_resumable() const override { return true; }
  [[nodiscard]] AiResult<SubmitOutcome> submit_task(GenerateRequestDto request) override;
  // Expects the id and the meta exactly as submit_task returned them.
  [[nodiscard]] AiResult<TaskStatus> get_task_status(const std::string& task_id,
                                                     const std::optional<Json>& meta) override;
  [[nodiscard]] AiResult<std::string> generate(GenerateRequestDto request) override;

  // The task id as decimal text.
  [[nodiscard]] AiResult<std::string> request_media_generation(const std::string& api_key,
                                                               const GenerateRequestDto& request) const;
  [[nodiscard]] AiResult<std::vector<std::string>> upload_reference_images(
      const std::vector<std::string>& images) const;
  // Does not sleep or retry; generate and the callers of get_task_status set the pace.
  [[nodiscard]] AiResult<TaskStatus> poll_media_status(const std::string& api_key, int64_t task_id,
                                                       bool use_media_status) const;

 private:
  [[nodiscard]] std::optional<std::string> read_key() const;

  TimedHttpClient client_;
  MediaHost media_host_;
  // Used by generate alone, between two queries. Zero makes it ask again without a pause.
  std::chrono::milliseconds poll_interval_;
  // Mutable because read_key is const and still has to lock it.
  mutable std::shared_mutex key_mutex_;
  // Empty until set_api_key is called; until then submitting, polling and generating fail before
  // any request is sent.
  std::optional<std::string> api_key_;
};

}  // namespace vz
