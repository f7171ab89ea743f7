// Row helpers over the SQLite wrapper that the stores share: strict column
// readers (a value of the wrong storage class is an error, nothing is
// converted), a per-connection statement cache, the list reader that skips a
// row it cannot decode, and the stores' warning line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/sqlite.hpp"

namespace vz {

inline constexpr std::string_view kProjectStateTarget = "vellumora_zezaze_lib::commands::project_state";

// Text columns must hold valid UTF-8 text; integer columns integers; real
// columns integers or floats (an integer reads as the equal float).
[[nodiscard]] Result<std::string> text_column(const Statement& stmt, int column);
[[nodiscard]] Result<std::optional<std::string>> optional_text_column(const Statement& stmt, int column);
[[nodiscard]] Result<int64_t> integer_column(const Statement& stmt, int column);
[[nodiscard]] Result<double> real_column(const Statement& stmt, int column);
[[nodiscard]] Result<std::optional<double>> optional_real_column(const Statement& stmt, int column);

// The text readers without a copy: a view holds until the statement steps again.
[[nodiscard]] Result<std::string_view> text_column_view(const Statement& stmt, int column);
[[nodiscard]] Result<std::optional<std::string_view>> optional_text_column_view(const Statement& stmt, int column);
// A text column whose UTF-8 the caller checks itself (a stricter check of its
// own may already prove it), with invalid_utf8_text as the refusal.
[[nodiscard]] Result<std::string_view> unchecked_text_column_view(const Statement& stmt, int column);
[[nodiscard]] std::string invalid_utf8_text(const Statement& stmt, int column);

// Statements prepared once per connection and reused; keys are the SQL texts,
// which are string constants of the store.
class StatementCache {
 public:
  explicit StatementCache(Db& db) : db_(db) {}
  // The statement, reset and with its bindings cleared.
  [[nodiscard]] Result<Statement*> get(std::string_view sql);
  [[nodiscard]] Db& db() { return db_; }

 private:
  Db& db_;
  std::unordered_map<std::string_view, Statement> statements_;
};

// Resets, binds every argument and steps the statement to its end.
template <class... A>
Status run_cached(StatementCache& cache, std::string_view sql, const A&... args) {
  auto stmt = cache.get(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = (*stmt)->bind_all(args...); !bound) return bound;
  return (*stmt)->run();
}

// One warning line on standard error (the store's own output) and in the log.
void store_warning(std::string_view line, std::string_view target = kProjectStateTarget);
// The same for a line that reports progress (the log's info level).
void store_note(std::string_view line, std::string_view target = kProjectStateTarget);

// Steps through every row of `stmt` and maps it with `from_row`. A row that
// does not decode is skipped with a warning ("{skip_prefix}{error}"), so one bad
// row never hides the others; a failing step fails the list ("{step_prefix}{error}").
template <class T, class FromRow>
Result<std::vector<T>> collect_rows(Statement& stmt, FromRow&& from_row, std::string_view step_prefix,
                                    std::string_view skip_prefix) {
  std::vector<T> items;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(std::string(step_prefix) + row.error());
    if (!*row) break;
    Result<T> item = from_row(stmt);
    if (!item) {
      store_warning(std::string(skip_prefix) + item.error());
      continue;
    }
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace vz
