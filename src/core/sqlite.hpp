// A thin SQLite wrapper: connections, prepared statements with bound parameters
// only (no SQL is ever built from values), and a transaction guard that rolls
// back unless committed. Errors are SQLite's own messages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vz {

// What a single-row query answers when there is no row.
inline constexpr std::string_view kNoRowsText = "Query returned no rows";

struct SqlNull {};

// The storage class of a column value in the current row.
enum class ColumnType { Integer, Real, Text, Blob, Null };

// One column of the current row: its storage class with its text (Text) or its
// value (Integer and Real, as a double). The text holds as column_text_view's.
struct ColumnCell {
  ColumnType type = ColumnType::Null;
  std::string_view text;
  double number = 0;
};

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      finalize();
      stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { finalize(); }

  // Parameters are 1-based, as in SQLite.
  [[nodiscard]] Status bind(int index, int64_t value);
  [[nodiscard]] Status bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  [[nodiscard]] Status bind(int index, double value);
  [[nodiscard]] Status bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  [[nodiscard]] Status bind(int index, std::string_view value);
  [[nodiscard]] Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  [[nodiscard]] Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  [[nodiscard]] Status bind(int index, SqlNull);
  [[nodiscard]] Status bind_blob(int index, std::string_view bytes);
  template <class T>
  [[nodiscard]] Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, SqlNull{});
  }

  // Binds every argument in order, starting at parameter 1.
  template <class... A>
  [[nodiscard]] Status bind_all(const A&... args) {
    int index = 0;
    Status status = ok();
    ((status ? (void)(status = bind(++index, args)) : (void)0), ...);
    return status;
  }

  // true: a row is ready; false: done.
  [[nodiscard]] Result<bool> step();
  // Steps to the end (for statements that return no rows).
  [[nodiscard]] Status run();
  Status reset();

  [[nodiscard]] bool is_null(int column) const;
  [[nodiscard]] ColumnType column_type(int column) const;
  [[nodiscard]] int64_t column_int64(int column) const;
  [[nodiscard]] double column_double(int column) const;
  [[nodiscard]] std::string column_text(int column) const;
  // The same without a copy; it holds until the statement steps, resets or ends.
  [[nodiscard]] std::string_view column_text_view(int column) const;
  [[nodiscard]] std::optional<std::string> column_text_opt(int column) const;
  [[nodiscard]] std::optional<int64_t> column_int64_opt(int column) const;
  [[nodiscard]] std::optional<double> column_double_opt(int column) const;
  [[nodiscard]] std::string column_blob(int column) const;
  // The column through a single call into the statement (the other readers
  // each make one per question); for rows read many columns at a time.
  [[nodiscard]] ColumnCell column_cell(int column) const;
  [[nodiscard]] int column_count() const;
  [[nodiscard]] std::string column_name(int column) const;

 private:
  void finalize();
  [[nodiscard]] std::string error_text() const;
  sqlite3_stmt* stmt_ = nullptr;
};

enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

// The newest store version (PRAGMA user_version) this build knows: 0, the
// version of every file written so far. A build that changes a store so that
// older builds could no longer write it raises the number in the files it writes.
inline constexpr int kNewestKnownStoreVersion = 0;
// The start of the refusal of a file a newer build wrote.
inline constexpr std::string_view kNewerStoreText = "The database was written by a newer version of the app";

// A failure text that says SQLite cannot read the file as a database (not one
// at all, or damaged), as against a lock, a missing folder or a full disk.
[[nodiscard]] bool names_unreadable_database(std::string_view error);

// How a store wants its connection set up. The busy timeout is set first, so
// every later setting waits for another connection's lock instead of failing.
struct DbOptions {
  OpenMode mode = OpenMode::ReadWriteCreate;
  // WAL journaling (asked only when the file is not already in WAL mode) with
  // synchronous=NORMAL, the usual pairing.
  bool wal = false;
  int busy_timeout_ms = 0;
  bool temp_store_memory = false;
  // Put before SQLite's own message when the file cannot be opened; a failed
  // setting answers its own text ("Failed to set journal_mode=WAL: ...") alone.
  std::string_view open_error_prefix;
  // With WAL: the log's checkpoints run on a background thread, so no commit
  // of this connection waits for one (or for the disk flushes it makes).
  bool background_checkpoints = false;
  // A file whose user_version is higher was written by a newer build: the open
  // is refused (kNewerStoreText) before any setting could change the file.
  int newest_known_version = kNewestKnownStoreVersion;
  // The connection serves only the thread that opens it: SQLite's lock around
  // every call on it is left out, and a statement prepared or run from another
  // thread fails with kForeignThreadText instead.
  bool one_thread = false;
};

inline constexpr std::string_view kForeignThreadText =
    "This database connection belongs to another thread";

class Db {
 public:
  using Mode = OpenMode;

  Db() = default;
  Db(Db&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        owner_(std::exchange(other.owner_, {})),
        kept_statements_(std::move(other.kept_statements_)) {}
  Db& operator=(Db&& other) noexcept {
    if (this != &other) {
      close();
      db_ = std::exchange(other.db_, nullptr);
      owner_ = std::exchange(other.owner_, {});
      kept_statements_ = std::move(other.kept_statements_);
    }
    return *this;
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { close(); }

  // The one way to open a store: foreign keys and recursive triggers on, then
  // the options in order. Failures name the setting that failed.
  [[nodiscard]] static Result<Db> open(const std::string& path, const DbOptions& options = {});

  // Runs one or more statements without parameters.
  [[nodiscard]] Status exec(std::string_view sql);
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);
  // The statement for `sql` (a constant of the caller's), prepared once for
  // the life of the connection; it comes reset with no bindings, and the
  // caller resets it when done so it holds no read or write lock.
  [[nodiscard]] Result<Statement*> kept_statement(std::string_view sql);

  // Prepares, binds and runs a statement that returns no rows.
  template <class... A>
  [[nodiscard]] Status execute(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return bound;
    return stmt->run();
  }

  // Prepares and binds; the caller steps through the rows.
  template <class... A>
  [[nodiscard]] Result<Statement> query(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return fail(bound.error());
    return stmt;
  }

  // The first row's first column as an integer; kNoRowsText without a row.
  template <class... A>
  [[nodiscard]] Result<int64_t> query_int64(std::string_view sql, const A&... args) {
    auto stmt = query(sql, args...);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(std::string(kNoRowsText));
    return stmt->column_int64(0);
  }

  [[nodiscard]] Result<bool> table_exists(std::string_view table);
  // False when the connection is in autocommit mode (no transaction open).
  [[nodiscard]] bool in_transaction() const;
  // Column names from PRAGMA table_info, of the table in `schema` (an attached database's name).
  [[nodiscard]] Result<std::vector<std::string>> table_columns(std::string_view table, std::string_view schema = "main");

  [[nodiscard]] int64_t changes() const;
  [[nodiscard]] int64_t last_insert_rowid() const;
  [[nodiscard]] std::string error_text() const;
  [[nodiscard]] bool is_open() const { return db_ != nullptr; }
  void close();

 private:
  friend Status backup_database(Db& source, const std::string& destination_path);
  explicit Db(sqlite3* db, std::thread::id owner) : db_(db), owner_(owner) {}
  [[nodiscard]] Status apply(const DbOptions& options);
  // False on a one-thread connection called from another thread.
  [[nodiscard]] bool on_owner_thread() const { return owner_ == std::thread::id{} || owner_ == std::this_thread::get_id(); }
  sqlite3* db_ = nullptr;
  std::thread::id owner_;  // empty: any thread (SQLite serialises the calls)
  // Finalised before the connection closes; held by pointer so a caller's stays put.
  std::vector<std::pair<std::string_view, std::unique_ptr<Statement>>> kept_statements_;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  [[nodiscard]] static Result<Transaction> begin(Db& db, Kind kind = Kind::Immediate);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  [[nodiscard]] Status commit();

 private:
  explicit Transaction(Db* db) : db_(db) {}
  Db* db_;
};

// Copies a whole database with SQLite's online backup (consistent, WAL included).
[[nodiscard]] Status backup_database(Db& source, const std::string& destination_path);

}  // namespace vz
