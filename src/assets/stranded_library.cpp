// A library that an earlier version kept in the application data folder while
// projects.db already lived in the storage root is brought into the root's
// data folder: copied when the data folder has no library, its rows added when
// the data folder's library was started apart from it (the data folder's row
// wins where both hold one), nothing added when the data folder's library is
// a copy of it. The old file is renamed out of the way afterwards, so no row
// is brought twice and none the user deleted comes back.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "assets/store.hpp"
#include "core/log.hpp"
#include "core/sqlite_rows.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"

namespace vz {
namespace {

// The library's tables, each after the tables its rows name.
constexpr const char* kLibraryTables[] = {"asset_categories", "asset_tags", "assets", "asset_tag_relations",
                                          "generation_history"};

// Two opens at once must not both bring the same file.
std::mutex& bring_along_turn() {
  static std::mutex turn;
  return turn;
}

// An SQL identifier in double quotes (the names come from the files' own schema).
std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

Result<std::set<std::string>> tables_in(Db& db, std::string_view schema) {
  auto stmt = db.prepare("SELECT name FROM " + sql_name(schema) + ".sqlite_master WHERE type = 'table'");
  if (!stmt) return fail(stmt.error());
  std::set<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    names.insert(stmt->column_text(0));
  }
  return names;
}

// True when the two libraries share a record of the user's (an asset, a history
// row or a category of their own): the data folder's library began as a copy
// of the other, and has been the one in use since.
Result<bool> began_as_a_copy(Db& db, const std::set<std::string>& stranded_tables) {
  const struct {
    const char* table;
    const char* own_rows;
  } records[] = {{"assets", "1"}, {"generation_history", "1"}, {"asset_categories", "s.is_built_in = 0"}};
  for (const auto& r : records) {
    if (stranded_tables.count(r.table) == 0) continue;
    auto shared = db.query_int64(std::string("SELECT EXISTS (SELECT 1 FROM stranded.") + r.table + " s JOIN main." +
                                 r.table + " m ON m.id = s.id WHERE " + r.own_rows + ")");
    if (!shared) return fail(shared.error());
    if (*shared != 0) return true;
  }
  return false;
}

// Adds every row of the stranded library that the data folder's lacks, in
// the columns both files have; answers how many rows came.
Result<int64_t> add_missing_rows(Db& db, const std::set<std::string>& stranded_tables) {
  int64_t added = 0;
  for (const char* table : kLibraryTables) {
    if (stranded_tables.count(table) == 0) continue;
    std::string sql;
    if (std::string_view(table) == "asset_tag_relations") {
      // Tags are one per name: a relation follows its tag's name to the data folder's tag.
      sql =
          "INSERT OR IGNORE INTO main.asset_tag_relations (asset_id, tag_id) SELECT r.asset_id, m.id "
          "FROM stranded.asset_tag_relations r JOIN stranded.asset_tags t ON t.id = r.tag_id "
          "JOIN main.asset_tags m ON m.name = t.name WHERE r.asset_id IN (SELECT id FROM main.assets)";
    } else {
      auto ours = db.table_columns(table);
      auto theirs = db.table_columns(table, "stranded");
      if (!ours) return fail(ours.error());
      if (!theirs) return fail(theirs.error());
      const std::set<std::string> available(theirs->begin(), theirs->end());
      std::string columns;
      for (const auto& column : *ours) {
        if (available.count(column) == 0) continue;
        if (!columns.empty()) columns += ", ";
        columns += sql_name(column);
      }
      if (columns.empty()) continue;
      sql = std::string("INSERT OR IGNORE INTO main.") + table + " (" + columns + ") SELECT " + columns +
            " FROM stranded." + table;
    }
    if (auto s = db.execute(sql); !s) return fail(std::string(table) + ": " + s.error());
    added += db.changes();
  }
  return added;
}

Status merge_into(const std::string& target, const std::string& stranded) {
  auto db = open_store_connection(target, Db::Mode::ReadWrite);
  if (!db) return fail(db.error());
  if (auto s = ensure_asset_tables(*db); !s) return s;
  if (auto s = ensure_generation_history_table(*db); !s) return s;
  if (auto s = db->execute("ATTACH DATABASE ?1 AS stranded", stranded); !s) return s;
  auto tables = tables_in(*db, "stranded");
  if (!tables) return fail(tables.error());
  auto transaction = Transaction::begin(*db);
  if (!transaction) return fail(transaction.error());
  auto copy = began_as_a_copy(*db, *tables);
  if (!copy) return fail(copy.error());
  int64_t added = 0;
  if (!*copy) {
    auto rows = add_missing_rows(*db, *tables);
    if (!rows) return fail(rows.error());
    added = *rows;
  }
  if (auto s = transaction->commit(); !s) return s;
  log::info(kAssetsLogTarget, *copy ? "The library at " + target + " began as a copy of " + stranded + "; kept as it is"
                                    : "Brought " + std::to_string(added) + " library rows from " + stranded +
                                          " into " + target);
  return ok();
}

}  // namespace

Status bring_stranded_library_along() {
  std::lock_guard<std::mutex> turn(bring_along_turn());
  auto stranded = stranded_database(kAssetsDbFile);
  if (!stranded) return ok();
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  auto placed = placed_database_in(*root, kAssetsDbFile);
  if (!placed) return fail(placed.error());
  if (*placed) {
    if (auto s = merge_into(**placed, *stranded); !s) return fail("Failed to merge " + *stranded + ": " + s.error());
  } else {
    const std::string data = data_folder_of(*root);
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return fail("Failed to create data dir: " + ec.message());
    if (auto s = copy_database_file(*stranded, data + "/" + kAssetsDbFile); !s) {
      return fail("Failed to copy " + *stranded + ": " + s.error());
    }
    log::info(kAssetsLogTarget, "Brought the asset library from " + *stranded + " into " + data);
  }
  return retire_brought_database(*stranded);
}

}  // namespace vz
