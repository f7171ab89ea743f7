// Shared statement steps of the agent record bodies: typed row reading (a
// column of the wrong storage class fails the whole read), lists, single rows
// and the write-once save. Internal to src/agent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/record_errors.hpp"
#include "agent/tables.hpp"
#include "core/sqlite.hpp"

namespace vz::agent_sql {

// Reads columns by position; the first mismatch is kept and the rest read as empty.
class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}
  std::string text(int column);
  std::optional<std::string> text_or_null(int column);
  int64_t integer(int column);
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 private:
  const Statement& stmt_;
  std::optional<std::string> error_;
};

template <class Make, class... A>
auto list_rows(Db& db, std::string_view code, std::string_view sql, Make make, const A&... args)
    -> Result<std::vector<decltype(make(std::declval<RowReader&>()))>> {
  using View = decltype(make(std::declval<RowReader&>()));
  auto stmt = db.query(sql, args...);
  if (!stmt) return fail(persistence_op_error(code, stmt.error()));
  std::vector<View> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(persistence_op_error(code, row.error()));
    if (!*row) return out;
    RowReader reader(*stmt);
    View view = make(reader);
    if (reader.error()) return fail(persistence_op_error(code, *reader.error()));
    out.push_back(std::move(view));
  }
}

template <class Make, class... A>
auto first_row(Db& db, std::string_view code, std::string_view sql, Make make, const A&... args)
    -> Result<std::optional<decltype(make(std::declval<RowReader&>()))>> {
  using View = decltype(make(std::declval<RowReader&>()));
  auto stmt = db.query(sql, args...);
  if (!stmt) return fail(persistence_op_error(code, stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(persistence_op_error(code, row.error()));
  if (!*row) return std::optional<View>{};
  RowReader reader(*stmt);
  View view = make(reader);
  if (reader.error()) return fail(persistence_op_error(code, *reader.error()));
  return std::optional<View>{std::move(view)};
}

// The first column of the first row as text, or none.
template <class... A>
Result<std::optional<std::string>> first_text(Db& db, std::string_view code, std::string_view sql, const A&... args) {
  return first_row(db, code, sql, [](RowReader& r) { return r.text(0); }, args...);
}

// The first column of the first row as an integer, or none.
template <class... A>
Result<std::optional<int64_t>> first_integer(Db& db, std::string_view code, std::string_view sql, const A&... args) {
  return first_row(db, code, sql, [](RowReader& r) { return r.integer(0); }, args...);
}

// Write-once by id: no row inserts, the same stored text is accepted without a
// write, another text is CONFLICT with `conflict_message`. Database failures are SAVE.
template <class... A>
Status write_once(Db& db, std::string_view select_sql, const std::string& id, const std::string& stored,
                  std::string_view conflict_message, std::string_view insert_sql, const A&... insert_args) {
  auto existing = first_text(db, "SAVE", select_sql, id);
  if (!existing) return fail(existing.error());
  if (*existing) {
    if (**existing == stored) return ok();
    return fail(agent_persistence_error("CONFLICT", conflict_message));
  }
  if (auto s = db.execute(insert_sql, insert_args...); !s) return fail(persistence_op_error("SAVE", s.error()));
  return ok();
}

// A plain SAVE-coded statement.
template <class... A>
Status save_statement(Db& db, std::string_view sql, const A&... args) {
  if (auto s = db.execute(sql, args...); !s) return fail(persistence_op_error("SAVE", s.error()));
  return ok();
}

[[nodiscard]] Result<Transaction> begin(Db& db, Transaction::Kind kind, std::string_view code);

}  // namespace vz::agent_sql
