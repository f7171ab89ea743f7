// Connections, statements, transactions and the online backup over SQLite's C API.
#include "core/sqlite.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kSqliteLogTarget = "vellumora_zezaze_lib::sqlite";

// SQLite's own automatic checkpoint threshold, in log frames (pages).
constexpr int kCheckpointFrames = 1000;
constexpr int kInlineCheckpointFrames = 4 * kCheckpointFrames;

// Files whose log has grown past the threshold, checkpointed one at a time on
// a thread of their own through a connection of its own. A passive checkpoint
// waits for no lock, so writers and readers of the file never wait for it.
class BackgroundCheckpoints {
 public:
  static BackgroundCheckpoints& instance() {
    static auto* checkpoints = new BackgroundCheckpoints();  // lives as long as the process
    return *checkpoints;
  }

  // False when the thread cannot start (no room for it): nothing is queued.
  bool request(std::string path) {
    {
      std::lock_guard lock(mutex_);
      if (std::find(pending_.begin(), pending_.end(), path) != pending_.end()) return true;
      if (!started_) {
        try {
          std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
          return false;
        }
        started_ = true;
      }
      pending_.push_back(std::move(path));
    }
    wake_.notify_one();
    return true;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !pending_.empty(); });
      const std::string path = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      checkpoint(path);
      lock.lock();
    }
  }

  static void checkpoint(const std::string& path) {
    sqlite3* db = nullptr;
    // Never creates the file: one that moved or went away needs no checkpoint here.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      // A first read opens the log; a connection that has not read yet checkpoints nothing.
      (void)sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master; PRAGMA wal_checkpoint(PASSIVE);", nullptr, nullptr,
                         nullptr);
    }
    sqlite3_close_v2(db);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> pending_;
  bool started_ = false;
};

// Replaces the connection's automatic checkpoint, which would run inside the
// commit that crosses the threshold (and wait for the disk there).
// Called from inside SQLite: nothing may be thrown through it.
int checkpoint_in_background(void*, sqlite3* db, const char* schema, int frames) noexcept {
  bool inline_checkpoint = frames >= kInlineCheckpointFrames;
  if (!inline_checkpoint && frames >= kCheckpointFrames) {
    const char* file = sqlite3_db_filename(db, schema);
    try {
      if (file != nullptr && *file != '\0') inline_checkpoint = !BackgroundCheckpoints::instance().request(file);
    } catch (const std::exception&) {
      inline_checkpoint = true;  // no memory to queue it
    }
  }
  // A writer that never pauses leaves a background checkpoint no moment to
  // catch up, and the log would grow without end: past this size (or when the
  // background cannot take it) the commit checkpoints itself, as SQLite's own
  // hook does.
  if (inline_checkpoint) (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

}  // namespace

bool names_unreadable_database(std::string_view error) {
  return ends_with(error, sqlite3_errstr(SQLITE_NOTADB)) || ends_with(error, sqlite3_errstr(SQLITE_CORRUPT));
}

Status Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(error_text());
  return ok();
}

Status Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return fail(error_text());
  return ok();
}

Status Statement::bind(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return fail(error_text());
  }
  return ok();
}

Status Statement::bind(int index, SqlNull) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(error_text());
  return ok();
}

Status Statement::bind_blob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    return fail(error_text());
  }
  return ok();
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_text());
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return ok();
  }
}

Status Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return ok();
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}
int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::string_view Statement::column_text_view(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

ColumnCell Statement::column_cell(int column) const {
  // The statement's own value, read before the statement moves on; the
  // connection is not shared while a row is read.
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  ColumnCell cell;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      cell.type = ColumnType::Integer;
      cell.number = sqlite3_value_double(value);
      break;
    case SQLITE_FLOAT:
      cell.type = ColumnType::Real;
      cell.number = sqlite3_value_double(value);
      break;
    case SQLITE_TEXT: {
      cell.type = ColumnType::Text;
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      if (text != nullptr) cell.text = {text, static_cast<size_t>(sqlite3_value_bytes(value))};
      break;
    }
    case SQLITE_BLOB: cell.type = ColumnType::Blob; break;
    default: break;
  }
  return cell;
}

std::optional<std::string> Statement::column_text_opt(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<int64_t> Statement::column_int64_opt(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}

std::optional<double> Statement::column_double_opt(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_double(column);
}

std::string Statement::column_blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int column) const { return sqlite3_column_name(stmt_, column); }

void Statement::finalize() {
  if (stmt_ != nullptr) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

std::string Statement::error_text() const {
  sqlite3* db = stmt_ != nullptr ? sqlite3_db_handle(stmt_) : nullptr;
  return db != nullptr ? sqlite3_errmsg(db) : "statement not prepared";
}

Result<Db> Db::open(const std::string& path, const DbOptions& options) {
  int flags = (options.one_thread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX) | SQLITE_OPEN_URI;
  switch (options.mode) {
    case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  const std::string prefix(options.open_error_prefix);
  if (rc != SQLITE_OK) {
    std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return fail(prefix + message);
  }
  sqlite3_extended_result_codes(raw, 0);
  Db db(raw, options.one_thread ? std::this_thread::get_id() : std::thread::id{});
  // Stock SQLite leaves both off; the stores rely on them being on.
  if (auto s = db.exec("PRAGMA foreign_keys=ON; PRAGMA recursive_triggers=ON;"); !s) return fail(prefix + s.error());
  if (auto s = db.apply(options); !s) return fail(s.error());
  return db;
}

namespace {

// Pragmas that answer a row (journal_mode does) are stepped to the end.
Status run_pragma(Db& db, std::string_view sql, std::string_view label) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail("Failed to set " + std::string(label) + ": " + stmt.error());
  if (auto ran = stmt->run(); !ran) return fail("Failed to set " + std::string(label) + ": " + ran.error());
  return ok();
}

Result<std::string> journal_mode_of(Db& db) {
  auto stmt = db.prepare("PRAGMA journal_mode");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? ascii_lower(stmt->column_text(0)) : std::string();
}

}  // namespace

Status Db::apply(const DbOptions& options) {
  if (options.busy_timeout_ms > 0 && sqlite3_busy_timeout(db_, options.busy_timeout_ms) != SQLITE_OK) {
    return fail("Failed to set busy timeout: " + error_text());
  }
  std::optional<std::string> mode;
  if (options.wal) {
    auto read = journal_mode_of(*this);
    if (!read) return fail("Failed to read journal_mode: " + read.error());
    mode = std::move(*read);
  }
  // Before any setting: switching the journal writes to the file.
  auto version = query_int64("PRAGMA user_version");
  if (!version) return fail("Failed to read user_version: " + version.error());
  if (*version > options.newest_known_version) {
    std::string refusal(kNewerStoreText);
    refusal.append(" (store version ").append(std::to_string(*version));
    refusal.append("; this version knows up to ").append(std::to_string(options.newest_known_version));
    return fail(refusal.append(") and was left unchanged"));
  }
  if (options.wal) {
    // Asking an already-WAL file again only risks meeting another connection's lock.
    if (*mode != "wal") {
      if (auto s = run_pragma(*this, "PRAGMA journal_mode=WAL", "journal_mode=WAL"); !s) return s;
    }
    if (auto s = run_pragma(*this, "PRAGMA synchronous=NORMAL", "synchronous=NORMAL"); !s) return s;
    if (options.background_checkpoints) sqlite3_wal_hook(db_, checkpoint_in_background, nullptr);
  }
  if (options.temp_store_memory) {
    if (auto s = run_pragma(*this, "PRAGMA temp_store=MEMORY", "temp_store=MEMORY"); !s) return s;
  }
  return ok();
}

Status Db::exec(std::string_view sql) {
  if (!on_owner_thread()) return fail(std::string(kForeignThreadText));
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message != nullptr ? message : error_text();
    sqlite3_free(message);
    return fail(error);
  }
  return ok();
}

Result<Statement> Db::prepare(std::string_view sql) {
  if (!on_owner_thread()) return fail(std::string(kForeignThreadText));
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return fail(error_text());
  }
  return Statement(stmt);
}

Result<Statement*> Db::kept_statement(std::string_view sql) {
  for (auto& [text, stmt] : kept_statements_) {
    if (text == sql) {
      (void)stmt->reset();
      return stmt.get();
    }
  }
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  kept_statements_.emplace_back(sql, std::make_unique<Statement>(std::move(*stmt)));
  return kept_statements_.back().second.get();
}

Result<bool> Db::table_exists(std::string_view table) {
  auto count = query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1", table);
  if (!count) return fail(count.error());
  return *count > 0;
}

Result<std::vector<std::string>> Db::table_columns(std::string_view table, std::string_view schema) {
  // pragma_table_info takes the table and schema names as bound values.
  auto stmt = query("SELECT name FROM pragma_table_info(?1, ?2)", table, schema);
  if (!stmt) return fail(stmt.error());
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    names.push_back(stmt->column_text(0));
  }
  return names;
}

bool Db::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

int64_t Db::changes() const { return sqlite3_changes64(db_); }
int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::string Db::error_text() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "database not open"; }

void Db::close() {
  kept_statements_.clear();
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Result<Transaction> Transaction::begin(Db& db, Kind kind) {
  if (auto s = db.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !s) return fail(s.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  // A failed COMMIT may already have ended the transaction.
  if (db_ != nullptr && db_->in_transaction()) {
    log::warn_if_failed(kSqliteLogTarget, "Failed to roll back a transaction", db_->exec("ROLLBACK"));
  }
}

Status Transaction::commit() {
  if (db_ == nullptr) return fail("transaction already finished");
  if (auto s = db_->exec("COMMIT"); !s) return s;
  db_ = nullptr;
  return ok();
}

Status backup_database(Db& source, const std::string& destination_path) {
  if (!source.on_owner_thread()) return fail(std::string(kForeignThreadText));
  sqlite3* dest = nullptr;
  if (sqlite3_open_v2(destination_path.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string message = dest != nullptr ? sqlite3_errmsg(dest) : "cannot open backup destination";
    sqlite3_close_v2(dest);
    return fail(message);
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.db_, "main");
  if (backup == nullptr) {
    std::string message = sqlite3_errmsg(dest);
    sqlite3_close_v2(dest);
    return fail(message);
  }
  const int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  std::string message = sqlite3_errmsg(dest);
  sqlite3_close_v2(dest);
  if (rc != SQLITE_DONE) return fail(message);
  return ok();
}

}  // namespace vz
