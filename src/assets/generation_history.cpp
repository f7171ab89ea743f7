// History records: reading one row into a GenerationRecord, and recording a
// finished generation as one INSERT (ids "gh-{ms}-{8 hex digits}").
#include "assets/generation_history.hpp"

#include "assets/store.hpp"
#include "assets/image_registry.hpp"
#include "core/sqlite_rows.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Moves generation records into and out of the generation_history table. For reading, small column
// readers turn a bad value into an error, and generation_from_row applies them by position to a
// row selected with kGenerationRecordColumns. For recording, record_generation fills a record from
// the input, settles its defaults, cost status and asset id, inserts it and returns that same
// record, so the caller learns the new id without a second query.
constexpr std::string_view kCostUnavailable = "unavailable";
constexpr std::string_view kCostActual = "actual";
// Random bytes in a history id after the time.
constexpr size_t kHistoryIdRandomBytes = 4;

// SQLite integers hold 64 bits, so the value is checked before it is narrowed: 2147483648 gives an
// error naming the column instead of wrapping to a negative number. NULL is a valid absent value.
Result<std::optional<int32_t>> optional_i32_column(const Statement& stmt, int column) {
  if (stmt.column_type(column) == ColumnType::Null) return std::optional<int32_t>{};
  auto value = integer_column(stmt, column);
  if (!value) return fail(value.error());
  if (*value < INT32_MIN || *value > INT32_MAX) {
    return fail("Integer " + std::to_string(*value) + " out of range at index " + std::to_string(column));
  }
  return std::optional<int32_t>{static_cast<int32_t>(*value)};
}

// NULL is an error here, 0 is false and any other 32-bit value is true. Going through the range
// check keeps 4294967296 from being cut to 0 and read as false.
Result<bool> flag(const Statement& stmt, int column) {
  auto value = optional_i32_column(stmt, column);
  if (!value) return fail(value.error());
  if (!*value) return fail("Invalid column type Null at index: " + std::to_string(column));
  return **value != 0;
}

// Has no 32-bit check because it reads deleted_at, a time too large for that range; NULL there
// marks a live record.
Result<std::optional<int64_t>> optional_integer_column(const Statement& stmt, int column) {
  if (stmt.column_type(column) == ColumnType::Null) return std::optional<int64_t>{};
  auto value = integer_column(stmt, column);
  if (!value) return fail(value.error());
  return std::optional<int64_t>{*value};
}

// Reads one column with `reader` into `out`.
template <class T, class Reader>
Status read_into(const Statement& stmt, int column, T& out, Reader reader) {
  // On failure `out` keeps its earlier value and only the error is passed on.
  auto value = reader(stmt, column);
  if (!value) return fail(value.error());
  out = std::move(*value);
  return ok();
}

// The asset id a record keeps: the given one when not blank, else the id of
// an "asset:" file path.
std::optional<std::string> record_asset_id(const GenerationInput& input) {
  // Trimming only decides whether the id is blank; the id itself is kept as given, spaces
  // included.
  if (input.asset_id && !trim_unicode(*input.asset_id).empty()) return input.asset_id;
  if (starts_with(input.file_path, kAssetReferencePrefix)) {
    // Here the trimmed text is what gets stored: "asset: a1 " yields "a1".
    const std::string_view rest = trim_unicode(std::string_view(input.file_path).substr(kAssetReferencePrefix.size()));
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

}  // namespace

Result<GenerationRecord> generation_from_row(const Statement& stmt) {
  GenerationRecord r;
  // The index is the position in kGenerationRecordColumns, so a column added or moved there must
  // change here too. A braced list runs left to right, and all reads run even after one has
  // failed.
  const Status steps[] = {
      read_into(stmt, 0, r.id, text_column),
      read_into(stmt, 1, r.media_type, text_column),
      read_into(stmt, 2, r.file_path, text_column),
      read_into(stmt, 3, r.preview_path, optional_text_column),
      read_into(stmt, 4, r.thumbnail_path, optional_text_column),
      read_into(stmt, 5, r.file_size, integer_column),
      read_into(stmt, 6, r.mime_type, text_column),
      read_into(stmt, 7, r.width, optional_i32_column),
      read_into(stmt, 8, r.height, optional_i32_column),
      read_into(stmt, 9, r.duration_seconds, optional_real_column),
      read_into(stmt, 10, r.generation_model, text_column),
      read_into(stmt, 11, r.generation_provider, text_column),
      read_into(stmt, 12, r.generation_prompt, text_column),
      read_into(stmt, 13, r.generation_params_json, text_column),
      read_into(stmt, 14, r.generation_cost, real_column),
      read_into(stmt, 15, r.generation_cost_status, text_column),
      read_into(stmt, 16, r.generation_duration_ms, integer_column),
      read_into(stmt, 17, r.source_project_id, optional_text_column),
      read_into(stmt, 18, r.source_project_name, optional_text_column),
      read_into(stmt, 19, r.source_node_id, optional_text_column),
      read_into(stmt, 20, r.asset_id, optional_text_column),
      read_into(stmt, 21, r.storage_root, text_column),
      read_into(stmt, 22, r.is_favorite, flag),
      read_into(stmt, 23, r.is_broken, flag),
      read_into(stmt, 24, r.deleted_at, optional_integer_column),
      read_into(stmt, 25, r.created_at, integer_column),
  };
  // Reports the first failure in column order; the partly filled record is dropped.
  for (const Status& s : steps) {
    if (!s) return fail(s.error());
  }
  return r;
}

Result<GenerationRecord> record_generation(const GenerationInput& input) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_generation_history_table(*db); !s) return fail(s.error());
  // One clock reading serves both the id and created_at, so the two agree.
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  GenerationRecord r;
  // The random part separates records made in the same millisecond.
  r.id = "gh-" + std::to_string(*now) + "-" + random_hex(kHistoryIdRandomBytes);
  r.media_type = input.media_type;
  r.file_path = input.file_path;
  r.preview_path = input.preview_path;
  r.thumbnail_path = input.thumbnail_path;
  r.file_size = input.file_size;
  r.mime_type = input.mime_type;
  r.width = input.width;
  r.height = input.height;
  r.duration_seconds = input.duration_seconds;
  r.generation_model = input.generation_model;
  r.generation_provider = input.generation_provider;
  r.generation_prompt = input.generation_prompt;
  // Only an absent value becomes "{}"; an empty string is stored as it came.
  r.generation_params_json = input.generation_params_json.value_or("{}");
  r.generation_cost = input.generation_cost;
  // Only the exact text "unavailable" survives; an absent status or any other text is stored as
  // "actual".
  r.generation_cost_status =
      std::string(input.generation_cost_status == kCostUnavailable ? kCostUnavailable : kCostActual);
  r.generation_duration_ms = input.generation_duration_ms;
  r.source_project_id = input.source_project_id;
  r.source_project_name = input.source_project_name;
  r.source_node_id = input.source_node_id;
  r.asset_id = record_asset_id(input);
  // With an empty root, the listing's file check falls back to the current storage root.
  r.storage_root = input.storage_root.value_or("");
  r.created_at = *now;
  // The values must follow the column list, with created_at as ?23. Both flags are written as 0,
  // matching the record's defaults, and deleted_at is left out.
  if (auto s = db->execute(
          "INSERT INTO generation_history (id, media_type, file_path, preview_path, thumbnail_path, file_size, "
          "mime_type, width, height, duration_seconds, generation_model, generation_provider, generation_prompt, "
          "generation_params_json, generation_cost, generation_cost_status, generation_duration_ms, "
          "source_project_id, source_project_name, source_node_id, asset_id, storage_root, is_favorite, is_broken, "
          "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
          "?19, ?20, ?21, ?22, 0, 0, ?23)",
          r.id, r.media_type, r.file_path, r.preview_path, r.thumbnail_path, r.file_size, r.mime_type, r.width,
          r.height, r.duration_seconds, r.generation_model, r.generation_provider, r.generation_prompt,
          r.generation_params_json, r.generation_cost, r.generation_cost_status, r.generation_duration_ms,
          r.source_project_id, r.source_project_name, r.source_node_id, r.asset_id, r.storage_root, r.created_at);
      !s) {
    return fail("Failed to record generation: " + s.error());
  }
  return r;
}

}  // namespace vz
