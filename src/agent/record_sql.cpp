// Typed column reading for the agent record bodies, on the project store's
// strict column readers.
#include "agent/record_sql.hpp"

#include "core/sqlite_rows.hpp"

namespace vz::agent_sql {
namespace {

// Turns a failed read into an empty value and keeps its message, so a row builder can read all its
// columns without checking each one.
template <class T>
T keep_first_error(Result<T> value, std::optional<std::string>& error) {
  if (value) return std::move(*value);
  if (!error) error = value.error();
  return T{};
}

}  // namespace

std::string RowReader::text(int column) {
  // After a failure later columns are not read at all. The placeholder returned must not be used
  // until error() has been checked.
  if (error_) return {};
  return keep_first_error(text_column(stmt_, column), error_);
}

std::optional<std::string> RowReader::text_or_null(int column) {
  if (error_) return std::nullopt;
  return keep_first_error(optional_text_column(stmt_, column), error_);
}

int64_t RowReader::integer(int column) {
  if (error_) return 0;
  return keep_first_error(integer_column(stmt_, column), error_);
}

Result<Transaction> begin(Db& db, Transaction::Kind kind, std::string_view code) {
  auto tx = Transaction::begin(db, kind);
  // Failures carry the caller's code, so a failed begin reads like that operation's other errors.
  if (!tx) return fail(persistence_op_error(code, tx.error()));
  return tx;
}

}  // namespace vz::agent_sql
