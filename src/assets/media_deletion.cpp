// Removing a registered image: the row and then its file go only when nothing
// refers to the file, by any path that names it (compared as the file system
// resolves them) or as "asset:{id}": no library asset, generation record,
// other registry row, project image reference, canvas node or project history.
// Also the per-project counts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "assets/paths.hpp"
#include "assets/store.hpp"
#include "storage/placement.hpp"
#include "assets/image_registry.hpp"
#include "assets/media_references.hpp"
#include "files/path_guard.hpp"
#include "projects/store.hpp"
#include "core/text.hpp"
#include "storage/config.hpp"
#include "storage/reference_keys.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace {

bool count_is_zero(const Result<int64_t>& count) { return count && *count == 0; }

// The same file under another spelling (relative or absolute, "./", "//", a
// linked folder, "file://"): each stored text is resolved against the root and
// compared by its canonical key. A statement that fails counts as a reference.
class SameFileTest {
 public:
  SameFileTest(std::string root, std::string key) : root_(std::move(root)), key_(std::move(key)) {}

  [[nodiscard]] bool names_it(std::string_view text) {
    auto path = resolve_reference_path(root_, text);
    return path && memo_.key(*path) == key_;
  }
  template <class... A>
  [[nodiscard]] bool any_row_names_it(Db& db, std::string_view sql, int columns, const A&... args) {
    auto stmt = db.query(sql, args...);
    if (!stmt) return true;
    for (;;) {
      auto row = stmt->step();
      if (!row) return true;
      if (!*row) return false;
      for (int column = 0; column < columns; ++column) {
        if (stmt->column_type(column) == ColumnType::Text && names_it(stmt->column_text(column))) return true;
      }
    }
  }

 private:
  std::string root_;
  std::string key_;
  PathKeyMemo memo_;
};

// Library assets and generation records in the asset library, when there is one.
bool library_references(const std::vector<std::string>& candidates, const std::string& stored,
                        const std::string& resolved, const std::string& asset_id, SameFileTest* same_file) {
  auto path = locate_asset_library_db();
  // A library still left in the application data folder (it could not be
  // brought along) may name the file: it is kept.
  if (stranded_database(kAssetsDbFile)) return true;
  if (!path) return false;
  auto library = open_store_connection(*path, Db::Mode::ReadWrite);
  if (!library) return true;
  for (const auto& candidate : candidates) {
    if (!count_is_zero(count_asset_url_references(*library, candidate))) return true;
  }
  if (same_file != nullptr &&
      same_file->any_row_names_it(*library, "SELECT file_url, preview_url, thumbnail_url FROM assets", 3)) {
    return true;
  }
  auto has_history = library->table_exists("generation_history");
  if (!has_history) return true;
  if (!*has_history) return false;
  // Results are recorded as "asset:{id}" with the id in asset_id, or by path.
  if (!count_is_zero(library->query_int64(
          "SELECT COUNT(*) FROM generation_history WHERE file_path IN (?1, ?2, ?3) OR preview_path IN (?1, ?2, ?3) "
          "OR thumbnail_path IN (?1, ?2, ?3) OR trim(asset_id) = ?4",
          stored, resolved, std::string(kAssetReferencePrefix) + asset_id, asset_id))) {
    return true;
  }
  return same_file != nullptr &&
         same_file->any_row_names_it(*library, "SELECT file_path, preview_path, thumbnail_path FROM generation_history", 3);
}

void add_candidate(std::vector<std::string>& candidates, std::string text) {
  if (!text.empty() && std::find(candidates.begin(), candidates.end(), text) == candidates.end()) {
    candidates.push_back(std::move(text));
  }
}

}  // namespace

Result<bool> safe_delete_media_asset(const std::string& asset_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  std::string stored;
  {
    auto stmt = db->query("SELECT file_path FROM image_assets WHERE asset_id = ?1", asset_id);
    auto row = stmt ? stmt->step() : Result<bool>(fail(stmt.error()));
    if (!row || !*row) return fail("Asset not found: " + asset_id);
    stored = stmt->column_text(0);
  }
  const std::string resolved = resolve_stored_path(stored).value_or(stored);
  auto app_data = app_data_dir();
  if (!app_data) return fail("Failed to resolve app data dir: " + app_data.error());
  auto root = effective_storage_root();

  // An existing file is also looked for under its other spellings: saved
  // canvas text is searched for its canonical path and its path in the root.
  std::optional<SameFileTest> same_file;
  std::vector<std::string> candidates{stored};
  add_candidate(candidates, resolved);
  if (root && is_regular_file(resolved)) {
    const std::string key = canonical_path_key(resolved);
    same_file.emplace(*root, key);
    add_candidate(candidates, key);
    for (const std::string& base : {*root, canonical_path_key(*root)}) {
      if (starts_with(key, base + "/")) {
        add_candidate(candidates, key.substr(base.size() + 1));
        add_candidate(candidates, *root + "/" + key.substr(base.size() + 1));
      }
    }
  }
  candidates.push_back(std::string(kAssetReferencePrefix) + asset_id);

  SameFileTest* same = same_file ? &*same_file : nullptr;
  if (library_references(candidates, stored, resolved, asset_id, same)) return false;
  if (!count_is_zero(db->query_int64(
          "SELECT COUNT(*) FROM image_assets WHERE (file_path = ?1 OR file_path = ?2) AND asset_id != ?3", stored,
          resolved, asset_id))) {
    return false;
  }
  if (same != nullptr && same->any_row_names_it(*db, "SELECT file_path FROM image_assets WHERE asset_id != ?1", 1, asset_id)) {
    return false;
  }
  for (const auto& candidate : candidates) {
    if (!count_is_zero(db->query_int64("SELECT COUNT(*) FROM project_image_refs WHERE path = ?1", candidate))) {
      return false;
    }
  }
  if (same != nullptr && same->any_row_names_it(*db, "SELECT DISTINCT path FROM project_image_refs", 1)) return false;
  if (node_data_references_path(*db, candidates) || history_references_path(*db, candidates)) return false;

  // The row goes first: should that fail, the file is still there for it.
  if (auto s = db->execute("DELETE FROM image_assets WHERE asset_id = ?1", asset_id); !s) {
    return fail("Failed to delete asset record: " + s.error());
  }
  const bool inside = (root && is_path_within(*root, resolved)) || is_path_within(*app_data, resolved);
  if (inside && is_regular_file(resolved)) (void)::unlink(resolved.c_str());
  return true;
}

Result<std::vector<AssetProjectReferenceCount>> batch_asset_project_reference_counts(
    const std::vector<std::string>& asset_ids, const std::optional<std::string>& current_project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  const std::string current = current_project_id.value_or("");
  LazyStorageRoot root;
  std::vector<AssetProjectReferenceCount> counts;
  counts.reserve(asset_ids.size());
  for (const auto& id : asset_ids) {
    AssetProjectReferenceCount entry{id, 0, 0};
    auto stmt = db->query("SELECT file_path FROM image_assets WHERE asset_id = ?1", id);
    auto row = stmt ? stmt->step() : Result<bool>(fail(stmt.error()));
    if (row && *row) {
      const std::string stored = stmt->column_text(0);
      const std::string resolved = resolve_stored_path(stored, root).value_or(stored);
      auto count = db->query(
          "SELECT COUNT(DISTINCT project_id), COUNT(DISTINCT CASE WHEN project_id != ?3 THEN "
          "project_id END) FROM project_image_refs WHERE path = ?1 OR path = ?2",
          stored, resolved, current);
      if (count) {
        if (auto counted = count->step(); counted && *counted) {
          entry.project_count = count->column_int64(0);
          entry.other_project_count = count->column_int64(1);
        }
      }
    }
    counts.push_back(std::move(entry));
  }
  return counts;
}

}  // namespace vz
