// Library assets: the filtered, sorted list, one record, creation with its tag
// mirror rows, updates, favourites, usage counts, moves and counts. Statements
// commit one by one; filter and sort values only pick fixed SQL fragments.
#include <atomic>
#include <charconv>
#include <string_view>

#include "assets/library.hpp"
#include "assets/store.hpp"
#include "core/sqlite_rows.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Reads and writes rows of the assets table over the calling thread's kept connection, which each
// database operation asks kept_asset_store for anew. Listing has one statement builder and two
// outputs: decoded records, or JSON written straight from the cells with decoding as the fallback.
// Both depend on the column order of this SELECT, so a change here must be carried into
// asset_from_row and into the key and kind tables of append_stored_asset. Tags are stored twice,
// as JSON text on the asset and as relation rows, and creation and update write both from the same
// vector. The only state kept between calls is the last id time.
constexpr std::string_view kAssetColumns =
    "SELECT id, name, type, category_id, tags_json, metadata_json, file_url, preview_url, thumbnail_url, file_size, "
    "mime_type, created_at, updated_at, is_favorite, usage_count FROM assets";

// A stored flag, read as a 32-bit integer: any value but 0 is true.
Result<bool> flag_column(const Statement& stmt, int column) {
  auto value = integer_column(stmt, column);
  if (!value) return fail(value.error());
  // SQLite integers have 64 bits, so a stored 4294967296 is refused here instead of being read as
  // true. append_stored_asset applies the same range, which keeps the two list forms in agreement
  // about which rows are valid.
  if (*value < INT32_MIN || *value > INT32_MAX) {
    return fail("Integer " + std::to_string(*value) + " out of range at index " + std::to_string(column));
  }
  return *value != 0;
}

// Checks the cells in column order and returns at the first one that does not fit, so the error is
// that of the leftmost bad column. The positions are those of kAssetColumns.
Result<AssetRecord> asset_from_row(const Statement& stmt) {
  AssetRecord r;
  // Entry n receives column n, so the order here must follow the SELECT, and the loop's bound of 7
  // must equal the number of entries.
  std::string* texts[] = {&r.id, &r.name, &r.type, &r.category_id, &r.tags_json, &r.metadata_json, &r.file_url};
  for (int column = 0; column < 7; ++column) {
    auto text = text_column(stmt, column);
    if (!text) return fail(text.error());
    *texts[column] = std::move(*text);
  }
  // Columns 7 and 8 are the two the schema lets be NULL; the other columns read here are declared
  // NOT NULL and go through readers without an optional result.
  auto preview = optional_text_column(stmt, 7);
  if (!preview) return fail(preview.error());
  auto thumbnail = optional_text_column(stmt, 8);
  if (!thumbnail) return fail(thumbnail.error());
  auto size = integer_column(stmt, 9);
  if (!size) return fail(size.error());
  auto mime = text_column(stmt, 10);
  if (!mime) return fail(mime.error());
  auto created = integer_column(stmt, 11);
  if (!created) return fail(created.error());
  auto updated = integer_column(stmt, 12);
  if (!updated) return fail(updated.error());
  auto favorite = flag_column(stmt, 13);
  if (!favorite) return fail(favorite.error());
  auto usage = integer_column(stmt, 14);
  if (!usage) return fail(usage.error());
  r.preview_url = std::move(*preview);
  r.thumbnail_url = std::move(*thumbnail);
  r.file_size = *size;
  r.mime_type = std::move(*mime);
  r.created_at = *created;
  r.updated_at = *updated;
  r.is_favorite = *favorite;
  r.usage_count = *usage;
  return r;
}

// A column name cannot be a bound parameter, so the requested key is mapped to a fixed name:
// "updatedAt" gives updated_at. A key that is not listed, such as "size", sorts by created_at
// instead of failing.
std::string_view sort_column(const std::string& sort_by) {
  if (sort_by == "name") return "name";
  if (sort_by == "updatedAt") return "updated_at";
  if (sort_by == "usageCount") return "usage_count";
  return "created_at";
}

// The live assets that pass the filters, in the asked order, bound and ready to step.
Result<Statement> asset_list_statement(const std::optional<std::string>& category_id,
                                       const std::optional<std::string>& asset_type,
                                       const std::optional<std::string>& search_query, const std::string& sort_by,
                                       const std::string& sort_order, std::optional<bool> is_favorite) {
  // This pointer lasts only until the thread's next kept_asset_store call, so a caller should step
  // the returned statement to its end before starting another asset operation.
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  std::string sql(kAssetColumns);
  // Rows with deleted_at set are left out here. get_asset and the two count functions have no such
  // condition and see them.
  sql += " WHERE deleted_at IS NULL";
  if (category_id) sql += " AND category_id = ?";
  if (asset_type) sql += " AND type = ?";
  // An absent value and false both mean no filter, so the listing can be narrowed to favourites
  // but not to the rest.
  if (is_favorite.value_or(false)) sql += " AND is_favorite = 1";
  std::optional<std::string> pattern;
  if (search_query) {
    // The query is trimmed before it is tested, so one made only of blanks adds no condition and
    // lists everything. " cat " becomes the pattern "%cat%", which is tried against the name and
    // against the JSON text of the tags.
    const std::string_view query = trim_unicode(*search_query);
    if (!query.empty()) {
      pattern = "%" + std::string(query) + "%";
      sql += " AND (name LIKE ? OR tags_json LIKE ?)";
    }
  }
  sql += " ORDER BY ";
  sql += sort_column(sort_by);
  // Only the exact text "asc" sorts upwards; other values, "ASC" included, sort downwards.
  sql += sort_order == "asc" ? " ASC" : " DESC";

  auto stmt = db->prepare(sql);
  if (!stmt) return fail("Failed to prepare list assets query: " + stmt.error());
  int index = 0;
  Status bound = ok();
  // Same order as the question marks added above, with the pattern listed twice because its
  // condition has two of them. Absent values are skipped without advancing the index: with only a
  // type and a search, the type is bound at 1 and the pattern at 2 and 3. The favourite filter is
  // literal SQL and needs no value.
  const std::optional<std::string>* values[] = {&category_id, &asset_type, &pattern, &pattern};
  for (const auto* value : values) {
    // After a failed bind the remaining values are skipped, so the first error is the one
    // reported.
    if (bound && *value) bound = stmt->bind(++index, **value);
  }
  if (!bound) return fail("Failed to query assets: " + bound.error());
  return std::move(*stmt);
}

void append_integer(std::string& out, int64_t value) {
  char digits[24];
  // The longest 64-bit value, the minimum, takes 20 characters with its sign, so 24 are enough and
  // to_chars cannot run out of room. It writes no terminator; the returned pointer marks the end.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The row as the record's encoding writes it, straight from the statement's
// cells; false, with `out` as it was, for a row with a value of the wrong
// storage class or invalid UTF-8, which asset_from_row then refuses in its words.
bool append_stored_asset(std::string& out, const Statement& stmt) {
  // Member names in the record's order, each with what comes before it.
  static constexpr std::string_view kKeys[] = {
      "{\"id\":",          ",\"name\":",         ",\"type\":",         ",\"categoryId\":",
      ",\"tagsJson\":",    ",\"metadataJson\":", ",\"fileUrl\":",      ",\"previewUrl\":",
      ",\"thumbnailUrl\":", ",\"fileSize\":",    ",\"mimeType\":",     ",\"createdAt\":",
      ",\"updatedAt\":",   ",\"isFavorite\":",   ",\"usageCount\":"};
  enum class Kind { Text, OptionalText, Integer, Flag };
  // Indexed by column like kKeys. Index 9, for example, is file_size in the SELECT, the fileSize
  // key above and Integer here. The three lists and the loop's bound of 15 must change together.
  static constexpr Kind kKinds[] = {
      Kind::Text,    Kind::Text,    Kind::Text,    Kind::Text,         Kind::Text,
      Kind::Text,    Kind::Text,    Kind::OptionalText, Kind::OptionalText, Kind::Integer,
      Kind::Text,    Kind::Integer, Kind::Integer, Kind::Flag,         Kind::Integer};
  // Taken before the first key is written, so that a refused row can be cut off again whole.
  const size_t mark = out.size();
  for (int column = 0; column < 15; ++column) {
    out += kKeys[column];
    const Kind kind = kKinds[column];
    bool fits = false;
    if (kind == Kind::Text || kind == Kind::OptionalText) {
      const ColumnCell cell = stmt.column_cell(column);
      if (cell.type == ColumnType::Text) {
        // Invalid UTF-8 leaves fits false, which sends the row down the same rollback as a wrong
        // storage class.
        fits = append_json_string_if_utf8(out, cell.text);
      } else if (cell.type == ColumnType::Null && kind == Kind::OptionalText) {
        // Only the preview and thumbnail columns may be NULL; a NULL in another column leaves fits
        // false.
        out += "null";
        fits = true;
      }
    } else if (stmt.column_type(column) == ColumnType::Integer) {
      const int64_t value = stmt.column_int64(column);
      if (kind == Kind::Integer) {
        append_integer(out, value);
        fits = true;
      } else if (value >= INT32_MIN && value <= INT32_MAX) {
        // The same rule as flag_column: 0 writes false, 1 or 2 writes true, and a value outside 32
        // bits refuses the row.
        out += value != 0 ? "true" : "false";
        fits = true;
      }
    }
    if (!fits) {
      // Removes the keys and values of the earlier columns too. Text from before the mark stays,
      // including the comma list_assets_json puts ahead of the row.
      out.resize(mark);
      return false;
    }
  }
  out += '}';
  return true;
}

// The compact JSON array of the names, in the order given.
std::string tags_text(const std::vector<std::string>& tags) {
  // Starting from an explicit array makes an empty tag list come out as [], the same text as the
  // column's default.
  Json array = Json::array();
  for (const auto& tag : tags) array.push_back(tag);
  return write_json(array);
}

// Mirrors the names into asset_tags and asset_tag_relations.
Status write_tag_rows(Db& db, const std::string& asset_id, const std::vector<std::string>& tags, int64_t now) {
  for (const auto& tag : tags) {
    // The id is derived from the name, so "sky" is "tag-sky" for every asset that uses it and they
    // share one tag row. Because of OR IGNORE an existing tag keeps its first created_at, and a
    // name repeated in the list changes nothing.
    const std::string tag_id = "tag-" + tag;
    if (auto s =
            db.execute("INSERT OR IGNORE INTO asset_tags (id, name, created_at) VALUES (?1, ?2, ?3)", tag_id, tag, now);
        !s) {
      return fail("Failed to create tag: " + s.error());
    }
    // Comes after the tag insert because the relation references both asset_tags and assets. OR
    // IGNORE passes over a pair that is already there, but it does not cover a missing parent row,
    // so the asset must have been inserted before this function runs.
    if (auto s = db.execute("INSERT OR IGNORE INTO asset_tag_relations (asset_id, tag_id) VALUES (?1, ?2)", asset_id,
                            tag_id);
        !s) {
      return fail("Failed to create tag relation: " + s.error());
    }
  }
  return ok();
}

}  // namespace

// Decodes row by row until step reports the end. One row that cannot be decoded fails the whole
// call instead of being skipped, and no matches give an empty vector.
Result<std::vector<AssetRecord>> list_assets(const std::optional<std::string>& category_id,
                                             const std::optional<std::string>& asset_type,
                                             const std::optional<std::string>& search_query, const std::string& sort_by,
                                             const std::string& sort_order, std::optional<bool> is_favorite) {
  auto stmt = asset_list_statement(category_id, asset_type, search_query, sort_by, sort_order, is_favorite);
  if (!stmt) return fail(stmt.error());
  std::vector<AssetRecord> assets;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail("Failed to decode asset row: " + row.error());
    if (!*row) break;
    auto asset = asset_from_row(*stmt);
    if (!asset) return fail("Failed to decode asset row: " + asset.error());
    assets.push_back(std::move(*asset));
  }
  return assets;
}

// Writes the same rows as list_assets without building a record for each. No matches give [].
Result<JsonText> list_assets_json(const std::optional<std::string>& category_id,
                                  const std::optional<std::string>& asset_type,
                                  const std::optional<std::string>& search_query, const std::string& sort_by,
                                  const std::string& sort_order, std::optional<bool> is_favorite) {
  auto stmt = asset_list_statement(category_id, asset_type, search_query, sort_by, sort_order, is_favorite);
  if (!stmt) return fail(stmt.error());
  std::string out = "[";
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row) return fail("Failed to decode asset row: " + row.error());
    if (!*row) break;
    // Written before append_stored_asset takes its mark, so the separator survives a rollback and
    // the fallback can append the record right behind it.
    if (!first) out += ',';
    if (append_stored_asset(out, *stmt)) continue;
    // Reached only when the direct form refused the row. Decoding normally fails as well and
    // supplies the error text; should it succeed, the record's own encoding fills the gap.
    auto asset = asset_from_row(*stmt);
    if (!asset) return fail("Failed to decode asset row: " + asset.error());
    append_json_text(out, Codec<AssetRecord>::encode(*asset));
  }
  out += ']';
  return JsonText{std::move(out)};
}

Result<std::optional<AssetRecord>> get_asset(const std::string& asset_id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  std::string sql(kAssetColumns);
  sql += " WHERE id = ?1";
  auto stmt = db->query(sql, asset_id);
  if (!stmt) return fail("Failed to get asset: " + stmt.error());
  auto row = stmt->step();
  if (!row) return fail("Failed to get asset: " + row.error());
  // No row is a successful answer holding an empty optional, so callers can tell an unknown id
  // from a failed query.
  if (!*row) return std::optional<AssetRecord>{};
  auto asset = asset_from_row(*stmt);
  if (!asset) return fail("Failed to get asset: " + asset.error());
  return std::optional<AssetRecord>{std::move(*asset)};
}

// Gives out strictly increasing values across all threads of the process, even when the clock
// stands still or steps back. With 1000 given last, a call at 1000 gets 1001, a further call at
// 1000 gets 1002, and a call at 2000 gets 2000.
int64_t unique_id_millis(int64_t now) {
  // The minimum value marks that nothing was given out yet, so the first call returns its time
  // unchanged.
  static std::atomic<int64_t> last{INT64_MIN};
  int64_t previous = last.load();
  int64_t chosen = now;
  do {
    chosen = previous != INT64_MIN && now <= previous ? previous + 1 : now;
  } while (!last.compare_exchange_weak(previous, chosen));
  return chosen;
}

Result<AssetRecord> create_asset(const std::string& name, const std::string& type, const std::string& category_id,
                                 const std::vector<std::string>& tags, const std::string& metadata_json,
                                 const std::string& file_url, const std::optional<std::string>& preview_url,
                                 const std::optional<std::string>& thumbnail_url, int64_t file_size,
                                 const std::string& mime_type) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  // A separate clock reading from the one used for the timestamps, and unique_id_millis may raise
  // it further. The digits in an id can therefore differ from created_at and should not be read as
  // the creation time.
  auto id_time = checked_now_millis();
  if (!id_time) return fail(id_time.error());
  // Filled by position, so the values must follow the field order of AssetRecord.
  AssetRecord asset{"asset-" + std::to_string(unique_id_millis(*id_time)),
                    name,
                    type,
                    category_id,
                    tags_text(tags),
                    metadata_json,
                    file_url,
                    preview_url,
                    thumbnail_url,
                    file_size,
                    mime_type,
                    *now,
                    *now,
                    false,
                    0};
  // Parameter 12 is used twice, giving both timestamps the same value. The literal zeros match the
  // false and 0 in the record above, so the record can be returned without reading the row back.
  // The category must already exist, since category_id references asset_categories.
  if (auto s = db->execute(
          "INSERT INTO assets (id, name, type, category_id, tags_json, metadata_json, file_url, preview_url, "
          "thumbnail_url, file_size, mime_type, created_at, updated_at, is_favorite, usage_count) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, 0, 0)",
          asset.id, asset.name, asset.type, asset.category_id, asset.tags_json, asset.metadata_json, asset.file_url,
          asset.preview_url, asset.thumbnail_url, asset.file_size, asset.mime_type, asset.created_at);
      !s) {
    return fail("Failed to create asset: " + s.error());
  }
  if (auto s = write_tag_rows(*db, asset.id, tags, *now); !s) return fail(s.error());
  return asset;
}

Status update_asset(const std::string& id, const std::string& name, const std::string& category_id,
                    const std::vector<std::string>& tags, bool is_favorite) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  if (auto s = db->execute("UPDATE assets SET name = ?1, category_id = ?2, tags_json = ?3, is_favorite = ?4, "
                           "updated_at = ?5 WHERE id = ?6",
                           name, category_id, tags_text(tags), is_favorite, *now, id);
      !s) {
    return fail("Failed to update asset: " + s.error());
  }
  // Clearing every relation and writing the current list again is what drops tags the caller
  // removed. Only the links go; the rows in asset_tags stay for other assets.
  if (auto s = db->execute("DELETE FROM asset_tag_relations WHERE asset_id = ?1", id); !s) {
    return fail("Failed to clear tag relations: " + s.error());
  }
  return write_tag_rows(*db, id, tags, *now);
}

Result<bool> toggle_asset_favorite(const std::string& asset_id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  bool next = false;
  {
    // Done before the write: an UPDATE while this still reads would have to upgrade its read lock, which
    // SQLite refuses at once as busy instead of waiting for another connection's write.
    auto stmt = db->query("SELECT is_favorite FROM assets WHERE id = ?1", asset_id);
    if (!stmt) return fail("Failed to get current favorite status: " + stmt.error());
    auto row = stmt->step();
    if (!row) return fail("Failed to get current favorite status: " + row.error());
    // An unknown id is an error here, because there is no current value to turn around.
    if (!*row) return fail("Failed to get current favorite status: " + std::string(kNoRowsText));
    auto current = flag_column(*stmt, 0);
    if (!current) return fail("Failed to get current favorite status: " + current.error());
    next = !*current;
  }
  // Leaves updated_at alone, unlike update_asset, so toggling does not move the asset in a list
  // sorted by update time. The value returned afterwards is the one just stored.
  if (auto s = db->execute("UPDATE assets SET is_favorite = ?1 WHERE id = ?2", next, asset_id); !s) {
    return fail("Failed to toggle favorite: " + s.error());
  }
  return next;
}

Status increment_asset_usage_count(const std::string& asset_id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // The addition happens inside one statement, so increments from two connections cannot overwrite
  // each other as a separate read and write could.
  if (auto s = db->execute("UPDATE assets SET usage_count = usage_count + 1 WHERE id = ?1", asset_id); !s) {
    return fail("Failed to increment usage count: " + s.error());
  }
  return ok();
}

Status move_asset_to_category(const std::string& asset_id, const std::string& target_category_id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  // The target must be an existing category because of the foreign key. Stamping updated_at makes
  // a move count as a change when sorting by update time; the tags are not touched.
  if (auto s = db->execute("UPDATE assets SET category_id = ?1, updated_at = ?2 WHERE id = ?3", target_category_id,
                           *now, asset_id);
      !s) {
    return fail("Failed to move asset: " + s.error());
  }
  return ok();
}

Result<int64_t> get_total_asset_count() {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto count = db->query_int64("SELECT COUNT(*) FROM assets");
  if (!count) return fail("Failed to get total count: " + count.error());
  return count;
}

Result<std::map<std::string, int64_t>> get_asset_count_by_category() {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Groups come only from existing asset rows, so a category without assets is absent from the map
  // instead of being there with 0.
  auto stmt = db->prepare("SELECT category_id, COUNT(*) FROM assets GROUP BY category_id");
  if (!stmt) return fail("Failed to prepare count query: " + stmt.error());
  std::map<std::string, int64_t> counts;
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    // The query first runs at the first step, so a failure there is reported as the query's and a
    // later one as a row's.
    if (!row) return fail((first ? "Failed to query counts: " : "Failed to decode count row: ") + row.error());
    if (!*row) break;
    auto id = text_column(*stmt, 0);
    if (!id) return fail("Failed to decode count row: " + id.error());
    // COUNT(*) is always an integer in SQLite, so this cell needs no type check, unlike the
    // category id.
    counts[*id] = stmt->column_int64(1);
  }
  return counts;
}

}  // namespace vz
