// The generation job store: one row of `ai_generation_jobs` per image, video,
// speech or music generation, in the projects.db of the application data
// folder, so that the page can poll a job by id across restarts. Each thread
// keeps its connection to the file open and ensures the table once on it.
//
// Job lifecycle: a row is inserted "running" (or already "succeeded"), polls
// may touch it (updated_at only), and it ends "succeeded" or "failed".
// Terminal rows never change again; "not_found" is only ever an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "core/time.hpp"

namespace vz {

inline constexpr std::string_view kJobRunning = "running";
inline constexpr std::string_view kJobSucceeded = "succeeded";
inline constexpr std::string_view kJobFailed = "failed";
inline constexpr std::string_view kJobNotFound = "not_found";
inline constexpr std::string_view kGenerationJobsDbFile = "projects.db";
// Writers wait this long for each other on the shared file.
inline constexpr int kGenerationJobsBusyTimeoutMs = 3000;
inline constexpr uint32_t kDefaultDaysToKeep = 30;
inline constexpr int64_t kMillisPerDay = 86'400'000;

// Billing facts of a finished platform job, kept beside (never inside) the cost.
struct Settlement {
  std::optional<double> duration_seconds;
  std::optional<double> refunded_amount;
  std::optional<std::string> channel_group;
  std::optional<bool> refunded;
};

struct GenerationJobRow {
  std::string job_id;
  std::string provider_id;
  std::string status;
  bool resumable = false;
  std::optional<std::string> external_task_id;
  std::optional<std::string> external_task_meta_json;
  std::optional<std::string> result;
  std::optional<std::string> error;
  std::optional<double> cost;
  std::optional<std::string> channel_group;
  std::optional<double> duration_seconds;
  std::optional<bool> refunded;
  std::optional<double> refunded_amount;
};

// What every job poll answers; all nine keys are always written, absent as null.
struct GenerationJobSnapshot {
  static constexpr std::string_view kName = "GenerationJobSnapshot";
  std::string job_id;
  std::string status;
  std::optional<std::string> result;
  std::optional<std::string> error;
  std::optional<double> cost;
  std::optional<std::string> channel_group;
  std::optional<double> duration_seconds;
  std::optional<bool> refunded;
  std::optional<double> refunded_amount;
  static constexpr auto fields() {
    using S = GenerationJobSnapshot;
    return std::tuple{field("job_id", &S::job_id),
                      field("status", &S::status),
                      field("result", &S::result),
                      field("error", &S::error),
                      field("cost", &S::cost),
                      field("channel_group", &S::channel_group),
                      field("duration_seconds", &S::duration_seconds),
                      field("refunded", &S::refunded),
                      field("refunded_amount", &S::refunded_amount)};
  }
};

struct NewGenerationJob {
  std::string job_id;
  std::string provider_id;
  std::string status;
  bool resumable = false;
  std::optional<std::string> external_task_id;
  std::optional<std::string> external_task_meta_json;
  std::optional<std::string> result;
  std::optional<std::string> error;
  std::optional<double> cost;
};

[[nodiscard]] std::optional<double> billing_number(std::optional<double> value);

[[nodiscard]] Result<std::string> generation_jobs_db_path();
// The calling thread's kept connection, the table ensured (core/kept_connections.hpp).
[[nodiscard]] Result<Db*> open_generation_jobs_db();

[[nodiscard]] Status insert_generation_job(const NewGenerationJob& job);
// The insert after a service has accepted (and billed) task `task_id`: a
// failure is logged at error level with the task id, which the error text
// carries too, so the paid task can still be found.
[[nodiscard]] Status insert_job_for_accepted_task(const NewGenerationJob& job, std::string_view task_id);
[[nodiscard]] Status update_generation_job(const std::string& job_id, std::string_view status,
                                           const std::optional<std::string>& result,
                                           const std::optional<std::string>& error, std::optional<double> cost);
[[nodiscard]] Status update_generation_job_settlement(const std::string& job_id, std::string_view status,
                                                      const std::optional<std::string>& result,
                                                      const std::optional<std::string>& error,
                                                      std::optional<double> cost, const Settlement& settlement);
// Fails the job only while it is still "running"; true when it changed the row.
[[nodiscard]] Result<bool> fail_running_generation_job(const std::string& job_id, const std::string& error);
[[nodiscard]] Status touch_generation_job(const std::string& job_id);
[[nodiscard]] Result<std::optional<GenerationJobRow>> load_generation_job(const std::string& job_id);
[[nodiscard]] Result<uint64_t> cleanup_old_generation_jobs(std::optional<uint32_t> days_to_keep);

[[nodiscard]] GenerationJobSnapshot snapshot_from_job_row(const GenerationJobRow& row);
[[nodiscard]] GenerationJobSnapshot not_found_snapshot(const std::string& job_id);

// The stored task meta as JSON; none for NULL or text that is not JSON.
[[nodiscard]] std::optional<Json> parse_task_meta(const std::optional<std::string>& text);

}  // namespace vz
