// Strict column readers, the statement cache and the stores' warning line.
#include "core/sqlite_rows.hpp"

#include <cstdio>

#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

const char* type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  // Reached only when the value matches no enumerator, so the caller still gets a printable name.
  return "Null";
}

// Reads the type and name from the statement again, so it must run while the refused row is still
// current. A NULL in column 2 named title gives "Invalid column type Null at index: 2, name:
// title".
std::string invalid_column_type(const Statement& stmt, int column) {
  return std::string("Invalid column type ") + type_name(stmt.column_type(column)) +
         " at index: " + std::to_string(column) + ", name: " + stmt.column_name(column);
}

}  // namespace

std::string invalid_utf8_text(const Statement& stmt, int column) {
  return "Invalid UTF-8 text at index: " + std::to_string(column) + ", name: " + stmt.column_name(column);
}

Result<std::string_view> unchecked_text_column_view(const Statement& stmt, int column) {
  const ColumnCell cell = stmt.column_cell(column);
  if (cell.type != ColumnType::Text) return fail(invalid_column_type(stmt, column));
  return cell.text;
}

Result<std::string_view> text_column_view(const Statement& stmt, int column) {
  // An error for the wrong storage class skips the UTF-8 check below and is returned as it is.
  auto text = unchecked_text_column_view(stmt, column);
  if (text && !is_valid_utf8(*text)) return fail(invalid_utf8_text(stmt, column));
  return text;
}

Result<std::optional<std::string_view>> optional_text_column_view(const Statement& stmt, int column) {
  const ColumnCell cell = stmt.column_cell(column);
  // NULL is a success holding an empty optional; the wrong type and malformed text stay errors, so
  // callers can tell the three apart.
  if (cell.type == ColumnType::Null) return std::optional<std::string_view>{};
  if (cell.type != ColumnType::Text) return fail(invalid_column_type(stmt, column));
  if (!is_valid_utf8(cell.text)) return fail(invalid_utf8_text(stmt, column));
  return std::optional<std::string_view>{cell.text};
}

Result<std::string> text_column(const Statement& stmt, int column) {
  auto text = text_column_view(stmt, column);
  if (!text) return fail(text.error());
  // The copy lets the result outlive the next step of the statement, which ends the view.
  return std::string(*text);
}

Result<std::optional<std::string>> optional_text_column(const Statement& stmt, int column) {
  auto text = optional_text_column_view(stmt, column);
  if (!text) return fail(text.error());
  // The outer Result has succeeded here; this tests the inner optional, which is empty for NULL.
  if (!*text) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(**text)};
}

Result<int64_t> integer_column(const Statement& stmt, int column) {
  // Does not go through column_cell, whose number is a double: above 2^53 a double cannot hold
  // every integer, so 9007199254740993 would come back as 9007199254740992.
  if (stmt.column_type(column) != ColumnType::Integer) return fail(invalid_column_type(stmt, column));
  return stmt.column_int64(column);
}

Result<double> real_column(const Statement& stmt, int column) {
  const ColumnCell cell = stmt.column_cell(column);
  if (cell.type != ColumnType::Real && cell.type != ColumnType::Integer) return fail(invalid_column_type(stmt, column));
  return cell.number;
}

Result<std::optional<double>> optional_real_column(const Statement& stmt, int column) {
  const ColumnCell cell = stmt.column_cell(column);
  if (cell.type == ColumnType::Null) return std::optional<double>{};
  if (cell.type != ColumnType::Real && cell.type != ColumnType::Integer) return fail(invalid_column_type(stmt, column));
  return std::optional<double>{cell.number};
}

// Prepares on the first request and resets on later ones. A failed prepare is not stored, so the
// next call with the same SQL tries again. The map keeps only a view of the key, so the SQL text
// must outlive the cache.
Result<Statement*> StatementCache::get(std::string_view sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    auto stmt = db_.prepare(sql);
    if (!stmt) return fail(stmt.error());
    it = statements_.emplace(sql, std::move(*stmt)).first;
  } else {
    (void)it->second.reset();
  }
  // Adding entries to an unordered_map never moves existing ones, so pointers handed out earlier
  // stay good for as long as the cache lives. Two users of the same SQL share one statement, and a
  // second get resets the first one's rows.
  return &it->second;
}

namespace {

void write_store_line(log::Level level, std::string_view target, std::string_view line) {
  // The precision bounds the print, as a string_view need not end in a zero byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  log::write(level, target, line);
}

}  // namespace

void store_warning(std::string_view line, std::string_view target) { write_store_line(log::Level::Warn, target, line); }
void store_note(std::string_view line, std::string_view target) { write_store_line(log::Level::Info, target, line); }

}  // namespace vz
