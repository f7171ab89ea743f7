/*
 * Stores generation jobs in one SQLite table and turns its rows into the snapshots that polls
 * answer. The functions that touch rows first get the kept connection, whose setup creates the
 * table and adds columns an older one lacks; writers then take a process-wide mutex before they
 * run their statement. The load, the touch and the settlement update reuse prepared statements
 * that are reset after each use. Updates by job id do not report a missing row, except for
 * fail_running_generation_job, which tells whether it changed one.
 */
#include "generation/jobs.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "core/kept_connections.hpp"
#include "core/log.hpp"
#include "platform/folders.hpp"
#include "storage/placement.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";

// An existing table is left untouched by IF NOT EXISTS, so a column added here must also go into
// kLaterColumns to reach databases that already have the table. The two times are in milliseconds.
constexpr std::string_view kCreateSql =
    "CREATE TABLE IF NOT EXISTS ai_generation_jobs ("
    "job_id TEXT PRIMARY KEY, "
    "provider_id TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "resumable INTEGER NOT NULL DEFAULT 0, "
    "external_task_id TEXT, "
    "external_task_meta_json TEXT, "
    "result TEXT, "
    "error TEXT, "
    "cost REAL, "
    "channel_group TEXT, "
    "duration_seconds REAL, "
    "refunded INTEGER, "
    "refunded_amount REAL, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_ai_generation_jobs_status ON ai_generation_jobs(status);"
    "CREATE INDEX IF NOT EXISTS idx_ai_generation_jobs_updated_at ON ai_generation_jobs(updated_at DESC);";

// Both parts are pasted into the ALTER TABLE text, because SQLite cannot bind names or types as
// parameters. The types carry no NOT NULL, so rows from before the column read as none.
struct LaterColumn {
  std::string_view name;
  std::string_view type;
};
// Columns added after the first release; fixed texts, never values.
constexpr std::array<LaterColumn, 5> kLaterColumns = {{{"cost", "REAL"},
                                                       {"channel_group", "TEXT"},
                                                       {"duration_seconds", "REAL"},
                                                       {"refunded", "INTEGER"},
                                                       {"refunded_amount", "REAL"}}};

// Keeps three states apart: NULL is none (not known), 0 is false and another number is true.
std::optional<bool> optional_flag(const Statement& stmt, int column) {
  auto v = stmt.column_int64_opt(column);
  if (!v) return std::nullopt;
  return *v != 0;
}

// A billing number is used only when finite and not negative (-0.0 counts as zero).
bool is_billing_number(double value) { return std::isfinite(value) && (value > 0 || value == 0); }

}  // namespace

// Passes 0 and 0.25 through; -1, NaN and infinity become none, so a bad number reads as unknown
// and not as a charge.
std::optional<double> billing_number(std::optional<double> value) {
  if (value && is_billing_number(*value)) return value;
  return std::nullopt;
}

Result<std::string> generation_jobs_db_path() {
  auto dir = app_data_dir();
  if (!dir) return fail("Failed to resolve app data dir: " + dir.error());
  return *dir + "/" + std::string(kGenerationJobsDbFile);
}

namespace {

// Many polls write at once. Taking turns inside the process costs microseconds;
// meeting SQLite's busy lock costs retries that sleep whole milliseconds.
std::mutex& jobs_write_turn() {
  // One mutex for all writers of this process. Another process is not held by it and still meets
  // SQLite's own lock, which the busy timeout covers.
  static std::mutex turn;
  return turn;
}

// Polls run these many times a second: each is prepared once per kept
// connection and reset after use, so it holds no lock between polls.
struct ResetWhenDone {
  // Not owned: the connection keeps the statement for the next use.
  Statement* stmt;
  // The result is dropped because a destructor cannot return it.
  ~ResetWhenDone() { (void)stmt->reset(); }
};

// Binds the arguments in order to ?1, ?2 and so on, then runs the statement. Callers that write
// must already hold jobs_write_turn, which is not taken here.
template <class... A>
Status run_kept(Db& db, std::string_view sql, const A&... args) {
  auto stmt = db.kept_statement(sql);
  if (!stmt) return fail(stmt.error());
  // Set up before binding, so a failed bind also leaves the statement reset for its next user.
  ResetWhenDone done{*stmt};
  if (auto bound = (*stmt)->bind_all(args...); !bound) return bound;
  return (*stmt)->run();
}

// Can be run again at no harm: the create statements skip what exists, and only missing columns
// are added. It is handed to the kept connection as the setup of this table.
Status ensure_generation_jobs_table(Db& db) {
  if (auto s = db.exec(kCreateSql); !s) return fail("Failed to initialize ai_generation_jobs table: " + s.error());
  auto stmt = db.prepare("PRAGMA table_info(ai_generation_jobs)");
  if (!stmt) return fail("Failed to inspect ai_generation_jobs columns: " + stmt.error());
  std::set<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail("Failed to collect ai_generation_jobs columns: " + row.error());
    if (!*row) break;
    // Column 1 of table_info is the column's name; column 0 is its position.
    names.insert(stmt->column_text(1));
  }
  for (const auto& column : kLaterColumns) {
    // SQLite has no IF NOT EXISTS for ADD COLUMN and fails on a duplicate, hence this test. A
    // table that has only cost gets the other four, while a newly created one gets none.
    if (names.count(std::string(column.name)) != 0) continue;
    const std::string sql =
        "ALTER TABLE ai_generation_jobs ADD COLUMN " + std::string(column.name) + " " + std::string(column.type) + ";";
    if (auto s = db.exec(sql); !s) {
      return fail("Failed to add ai_generation_jobs." + std::string(column.name) + " column: " + s.error());
    }
  }
  return ok();
}

}  // namespace

// The connection stays with the keeper, so callers use the pointer but do not close or delete it.
Result<Db*> open_generation_jobs_db() {
  auto dir = ensure_app_data_dir();
  if (!dir) return fail(dir.error());
  // With many polls opening the file at once, the journal pragma may meet a
  // lock, and must wait rather than fail.
  return kept_connection(*dir + "/" + std::string(kGenerationJobsDbFile),
                         {.wal = true,
                          .busy_timeout_ms = kGenerationJobsBusyTimeoutMs,
                          .temp_store_memory = true,
                          .open_error_prefix = "Failed to open SQLite DB: "},
                         {{"ai_generation_jobs", ensure_generation_jobs_table}});
}

// A job id that is already stored fails on the primary key and does not replace the row. The
// settlement columns are not listed and stay NULL until a settlement is written.
Status insert_generation_job(const NewGenerationJob& job) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  // One reading serves both times, so a new row has equal created_at and updated_at.
  const int64_t now = now_millis();
  std::lock_guard turn(jobs_write_turn());
  auto s = db->execute(
      "INSERT INTO ai_generation_jobs (job_id, provider_id, status, resumable, external_task_id, "
      "external_task_meta_json, result, error, cost, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      job.job_id, job.provider_id, job.status, static_cast<int64_t>(job.resumable ? 1 : 0), job.external_task_id,
      job.external_task_meta_json, job.result, job.error, job.cost, now, now);
  if (!s) return fail("Failed to insert generation job: " + s.error());
  return ok();
}

Status insert_job_for_accepted_task(const NewGenerationJob& job, std::string_view task_id) {
  auto inserted = insert_generation_job(job);
  if (inserted) return ok();
  log::error(kTarget, "Failed to store generation job for an accepted task",
             {log::text("task_id", task_id), log::text("provider", job.provider_id), log::text("error", inserted.error())});
  return fail(inserted.error() + " (task id: " + std::string(task_id) + ")");
}

// Replaces status, result, error and cost whatever the row's current state, and an argument of
// none clears its column. Settlement columns are not touched. To spare a job that may have ended
// meanwhile, use fail_running_generation_job.
Status update_generation_job(const std::string& job_id, std::string_view status,
                             const std::optional<std::string>& result, const std::optional<std::string>& error,
                             std::optional<double> cost) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  std::lock_guard turn(jobs_write_turn());
  auto s = db->execute(
      "UPDATE ai_generation_jobs SET status = ?1, result = ?2, error = ?3, cost = ?4, updated_at = ?5 "
      "WHERE job_id = ?6",
      status, result, error, cost, now_millis(), job_id);
  if (!s) return fail("Failed to update generation job: " + s.error());
  return ok();
}

// Writes the outcome and its settlement in one statement, so a reader cannot see a final status
// without the billing values that belong to it.
Status update_generation_job_settlement(const std::string& job_id, std::string_view status,
                                        const std::optional<std::string>& result,
                                        const std::optional<std::string>& error, std::optional<double> cost,
                                        const Settlement& settlement) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  std::optional<int64_t> refunded;
  // An unknown refund stays none and is stored as NULL, not as 0, which would say "not refunded".
  if (settlement.refunded) refunded = *settlement.refunded ? 1 : 0;
  std::lock_guard turn(jobs_write_turn());
  auto s = run_kept(
      *db,
      "UPDATE ai_generation_jobs SET status = ?1, result = ?2, error = ?3, cost = ?4, channel_group = ?5, "
      "duration_seconds = ?6, refunded = ?7, refunded_amount = ?8, updated_at = ?9 WHERE job_id = ?10",
      status, result, error, billing_number(cost), settlement.channel_group, settlement.duration_seconds, refunded,
      settlement.refunded_amount, now_millis(), job_id);
  if (!s) return fail("Failed to update generation job settlement: " + s.error());
  return ok();
}

// The test for "running" is part of the UPDATE, so no other writer can end the job between the
// check and the write. The answer is true only if this call ended it.
Result<bool> fail_running_generation_job(const std::string& job_id, const std::string& error) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  std::lock_guard turn(jobs_write_turn());
  auto s = db->execute(
      "UPDATE ai_generation_jobs SET status = 'failed', result = NULL, error = ?1, cost = NULL, updated_at = ?2 "
      "WHERE job_id = ?3 AND status = 'running'",
      error, now_millis(), job_id);
  if (!s) return fail("Failed to update generation job: " + s.error());
  // Must be read before another statement runs on this connection, since it counts the rows of the
  // latest one. Zero means the job is missing or no longer running.
  return db->changes() > 0;
}

// Moves updated_at alone, which marks a running job as still followed without altering its
// outcome.
Status touch_generation_job(const std::string& job_id) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  std::lock_guard turn(jobs_write_turn());
  auto s = run_kept(*db, "UPDATE ai_generation_jobs SET updated_at = ?1 WHERE job_id = ?2", now_millis(), job_id);
  if (!s) return fail("Failed to touch generation job: " + s.error());
  return ok();
}

// Three outcomes: an error if the store cannot be read, an empty optional if there is no such job,
// otherwise the row. No write turn is taken, as this only reads.
Result<std::optional<GenerationJobRow>> load_generation_job(const std::string& job_id) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  auto kept = db->kept_statement(
      "SELECT job_id, provider_id, status, resumable, external_task_id, external_task_meta_json, result, error, "
      "cost, channel_group, duration_seconds, refunded, refunded_amount FROM ai_generation_jobs "
      "WHERE job_id = ?1 LIMIT 1");
  if (!kept) return fail("Failed to prepare generation job query: " + kept.error());
  Statement* stmt = *kept;
  ResetWhenDone done{stmt};
  if (auto b = stmt->bind(1, job_id); !b) return fail("Failed to load generation job: " + b.error());
  auto row = stmt->step();
  if (!row) return fail("Failed to load generation job: " + row.error());
  if (!*row) return std::optional<GenerationJobRow>{};
  GenerationJobRow r;
  // The numbers are positions in the SELECT list above, counted from 0, so a column inserted there
  // shifts all that follow. The values are copied into r before the statement is reset on return.
  r.job_id = stmt->column_text(0);
  r.provider_id = stmt->column_text(1);
  r.status = stmt->column_text(2);
  r.resumable = stmt->column_int64(3) != 0;
  r.external_task_id = stmt->column_text_opt(4);
  r.external_task_meta_json = stmt->column_text_opt(5);
  r.result = stmt->column_text_opt(6);
  r.error = stmt->column_text_opt(7);
  r.cost = stmt->column_double_opt(8);
  r.channel_group = stmt->column_text_opt(9);
  r.duration_seconds = stmt->column_double_opt(10);
  r.refunded = optional_flag(*stmt, 11);
  r.refunded_amount = stmt->column_double_opt(12);
  return std::optional<GenerationJobRow>{std::move(r)};
}

// Deletes ended jobs whose last update is older than the limit and answers how many. Running jobs
// are kept however old they are.
Result<uint64_t> cleanup_old_generation_jobs(std::optional<uint32_t> days_to_keep) {
  auto connection = open_generation_jobs_db();
  if (!connection) return fail(connection.error());
  Db* db = *connection;
  uint32_t days = days_to_keep.value_or(kDefaultDaysToKeep);
  // Zero days would put the cutoff at the present and delete jobs that ended a moment ago, so at
  // least one day is kept.
  if (days == 0) days = 1;
  // A u32 number of days times a day in milliseconds stays inside i64.
  const int64_t cutoff = now_millis() - static_cast<int64_t>(days) * kMillisPerDay;
  std::lock_guard turn(jobs_write_turn());
  auto s = db->execute(
      "DELETE FROM ai_generation_jobs WHERE status IN ('succeeded', 'failed') AND updated_at < ?1", cutoff);
  if (!s) return fail("Failed to cleanup old generation jobs: " + s.error());
  const auto removed = static_cast<uint64_t>(db->changes());
  if (removed > 0) {
    log::info(kTarget, "Cleaned up " + std::to_string(removed) + " old generation jobs (older than " +
                           std::to_string(days) + " days)");
  }
  return removed;
}

// Billing numbers are filtered on the way out too, because insert_generation_job and
// update_generation_job store the cost as given.
GenerationJobSnapshot snapshot_from_job_row(const GenerationJobRow& row) {
  GenerationJobSnapshot s;
  s.job_id = row.job_id;
  s.status = row.status;
  s.result = row.result;
  s.error = row.error;
  s.cost = billing_number(row.cost);
  s.channel_group = row.channel_group;
  s.duration_seconds = billing_number(row.duration_seconds);
  s.refunded = row.refunded;
  s.refunded_amount = billing_number(row.refunded_amount);
  return s;
}

// A missing job is an ordinary answer with its own status, not an error, so the caller can tell it
// from a store that failed.
GenerationJobSnapshot not_found_snapshot(const std::string& job_id) {
  GenerationJobSnapshot s;
  s.job_id = job_id;
  s.status = std::string(kJobNotFound);
  s.error = "job not found";
  return s;
}

// Missing text and text that is not valid JSON both give none; the parse error is dropped so that
// it does not stop the poll.
std::optional<Json> parse_task_meta(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace vz
