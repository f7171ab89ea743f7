/*
 * Counts and removes image registry rows that nothing refers to, and deletes unreferenced files
 * from the application data folder. get_unreferenced_assets only reads and compares ids, while the
 * two deleting functions rely on scan_project_references and stop before any deletion if that scan
 * is incomplete. Both turn stored texts and files into canonical path keys, so that different
 * spellings of one file compare equal. References are gathered in full before the first delete,
 * and that order must stay.
 */
#include "maintenance/unreferenced.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/sqlite_rows.hpp"
#include "core/text.hpp"
#include "maintenance/reference_scan.hpp"
#include "maintenance/stats.hpp"
#include "platform/folders.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"
#include "storage/reference_keys.hpp"

namespace vz {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";
// Compared exactly with the names directly under the application data folder; other entries there
// are never entered.
constexpr const char* kPrunedFolders[] = {"images", "videos", "audios"};

// A copy of one image_assets row, so that the query can end before rows are deleted.
struct RegistryEntry {
  std::string asset_id;
  std::string file_path;
};

// Ids that `project_image_refs` names as "asset:{id}" (case-sensitive).
void add_image_ref_asset_ids(Db& projects, std::unordered_set<std::string>& ids) {
  auto stmt = projects.prepare("SELECT DISTINCT path FROM project_image_refs");
  if (!stmt) return;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) return;
    auto path = optional_text_column(*stmt, 0);
    // Six characters is the length of "asset:", so "asset:ab12" adds "ab12". Other paths are
    // ignored here because this set holds ids only.
    if (path && *path && starts_with(**path, kAssetReferencePrefix)) ids.insert((*path)->substr(6));
  }
}

// Both sides must already be canonical. With no roots the answer is false, so no file gets
// deleted.
bool is_inside(const std::string& canonical_file, const std::vector<std::string>& canonical_roots) {
  for (const auto& root : canonical_roots) {
    if (is_within_canonical(root, canonical_file)) return true;
  }
  return false;
}

}  // namespace

// Gives the number and recorded size of rows whose id appears neither in project_image_refs nor in
// generation_history. Sizes come from the registry's file_size column, not from the disk.
// clean_unreferenced_assets makes its own decision, which also matches by file path, so its count
// can differ.
Result<UnreferencedAssetsSummary> get_unreferenced_assets() {
  auto assets = open_assets_db_readonly();
  if (!assets) return fail(assets.error());
  auto projects = open_projects_db_readonly();
  if (!projects) return fail(projects.error());
  // The registry lives in projects.db.
  auto stmt = projects->prepare("SELECT asset_id, file_size FROM image_assets");
  if (!stmt) return fail("Failed to prepare image_assets query: " + stmt.error());
  std::vector<std::pair<std::string, int64_t>> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail("Failed to query image_assets: " + row.error());
    if (!*row) break;
    auto id = text_column(*stmt, 0);
    auto size = integer_column(*stmt, 1);
    if (!id) return fail("Failed to decode asset row: " + id.error());
    if (!size) return fail("Failed to decode asset row: " + size.error());
    rows.emplace_back(*id, *size);
  }
  UnreferencedAssetsSummary summary;
  if (rows.empty()) return summary;
  std::unordered_set<std::string> referenced;
  add_image_ref_asset_ids(*projects, referenced);
  if (auto ids = assets->prepare(
          "SELECT DISTINCT asset_id FROM generation_history WHERE asset_id IS NOT NULL AND asset_id != ''")) {
    while (true) {
      auto row = ids->step();
      if (!row || !*row) break;
      if (auto id = text_column(*ids, 0)) referenced.insert(*id);
    }
  }
  for (const auto& [id, size] : rows) {
    if (referenced.count(id) > 0) continue;
    ++summary.count;
    // A negative recorded size counts as 0; cast directly to unsigned it would become an enormous
    // number.
    summary.total_bytes += static_cast<uint64_t>(std::max<int64_t>(0, size));
  }
  return summary;
}

// Works in three stages: read every row, split the rows by the reference scan, then delete row by
// row. The result counts removed rows, not files. An error in the first two stages returns before
// anything has changed.
Result<uint64_t> clean_unreferenced_assets() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  auto path = projects_db_path_for_maintenance();
  if (!path) return fail(path.error());
  auto db = Db::open(*path, {.mode = OpenMode::ReadWrite, .open_error_prefix = "Failed to open projects DB for write: "});
  if (!db) return fail(db.error());
  std::vector<RegistryEntry> rows;
  {
    // The inner scope ends this SELECT before DELETE statements run on the same connection.
    auto stmt = db->prepare("SELECT asset_id, file_path FROM image_assets");
    if (!stmt) return fail("Failed to prepare image_assets query: " + stmt.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return fail("Failed to query image_assets: " + row.error());
      if (!*row) break;
      auto id = text_column(*stmt, 0);
      auto file = text_column(*stmt, 1);
      if (!id) return fail("Failed to decode asset row: " + id.error());
      if (!file) return fail("Failed to decode asset row: " + file.error());
      rows.push_back({*id, *file});
    }
  }
  const ReferenceScan scan = scan_project_references(*root, std::nullopt);
  // A reference the scan could not read would look like no reference at all, so a partial scan
  // must not lead to deletion.
  if (scan.incomplete) return fail(*scan.incomplete + "; nothing was deleted");
  PathKeyMemo memo;
  // A stored path that cannot be resolved has no key; its row is then judged by asset id alone.
  auto key_of = [&](const std::string& stored) -> std::optional<std::string> {
    auto resolved = resolve_reference_path(*root, stored);
    if (!resolved) return std::nullopt;
    return memo.key(*resolved);
  };
  // Holds pointers into `rows`, which must not grow or be reordered from here on.
  std::vector<const RegistryEntry*> unreferenced;
  std::unordered_set<std::string> kept_keys;  // files a kept row still names
  for (const auto& row : rows) {
    const auto key = key_of(row.file_path);
    // Either match keeps the row: its id, or its file when a project names that file by path.
    const bool referenced =
        scan.asset_reasons.count(row.asset_id) > 0 || (key && scan.path_reasons.count(*key) > 0);
    if (referenced) {
      if (key) kept_keys.insert(*key);
    } else {
      unreferenced.push_back(&row);
    }
  }
  if (unreferenced.empty()) return uint64_t{0};

  // A file is deleted only inside the storage root or the application data folder.
  std::vector<std::string> roots;
  // A folder that cannot be resolved or does not exist is left out, which narrows where files may
  // be deleted. The same folder appearing twice does no harm.
  for (const auto& folder : {Result<std::string>(*root), effective_app_data_dir(), app_data_dir()}) {
    if (folder) {
      if (auto canonical = canonical_existing(*folder)) roots.push_back(*canonical);
    }
  }
  uint64_t removed = 0;
  for (const RegistryEntry* row : unreferenced) {
    // One row that cannot be deleted is logged and keeps its file; the remaining rows are still
    // tried.
    if (auto s = db->execute("DELETE FROM image_assets WHERE asset_id = ?1", row->asset_id); !s) {
      log::warn(kTarget, "Failed to delete asset " + row->asset_id + " from image_assets: " + s.error());
      continue;
    }
    // No change means the row was already gone, so it is not counted and its file is left alone.
    if (db->changes() == 0) continue;
    ++removed;
    // The row is gone first: a failure after this point leaves a loose file, never a row without its file.
    const auto resolved = resolve_reference_path(*root, row->file_path);
    if (!resolved || !is_regular_file(*resolved)) continue;
    const auto canonical = canonical_existing(*resolved);
    // Rows can share a file. If a kept row A and an unreferenced row B both name "images/a.png",
    // B's row goes but the file stays for A. If both are unreferenced, the first unlinks the file
    // and the second stops at the regular-file test above, yet both rows count as removed.
    if (!canonical || !is_inside(*canonical, roots) || kept_keys.count(utf8_lossy(*canonical)) > 0) continue;
    ::unlink(canonical->c_str());
  }
  log::info(kTarget, "clean_unreferenced_assets: " + std::to_string(removed) + " assets cleaned");
  return removed;
}

namespace {

// Deletes, at any depth, every regular file `referenced` does not accept;
// folders stay. "Failed to read dir {}: {}" / "Failed to read entry: {}".
Status prune_folder(const std::string& folder, const std::function<bool(const std::string&)>& referenced,
                    uint64_t& deleted) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail("Failed to read dir " + folder + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("Failed to read entry: " + ec.message());
    const std::string path = it->path().string();
    std::error_code type_ec;
    if (fs::is_directory(it->path(), type_ec)) {
      if (auto s = prune_folder(path, referenced, deleted); !s) return s;
    } else if (fs::is_regular_file(it->path(), type_ec)) {
      if (referenced(path)) continue;
      // A file that cannot be unlinked is passed over and not counted.
      if (::unlink(path.c_str()) == 0) ++deleted;
    }
  }
  // A failed increment turns the iterator into the end iterator, which stops the loop just as a
  // finished listing does. This check tells the two apart.
  if (ec) return fail("Failed to read entry: " + ec.message());
  return ok();
}

}  // namespace

// Deletes files only, never database rows or folders. An error part of the way through returns no
// count, and files deleted before it stay deleted.
Result<uint64_t> prune_unreferenced_asset_files() {
  auto app_data = app_data_dir();
  if (!app_data) return fail("Failed to resolve app data dir: " + app_data.error());
  const std::unordered_set<std::string> referenced_texts = referenced_file_set();
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const ReferenceScan scan = scan_project_references(*root, std::nullopt);
  if (scan.incomplete) return fail(*scan.incomplete + "; nothing was deleted");
  // Stored texts name files in many forms (relative, "file://", other
  // separators): compare canonical keys, not texts.
  PathKeyMemo memo;
  std::unordered_set<std::string> referenced_keys;
  for (const auto& text : referenced_texts) {
    if (auto resolved = resolve_reference_path(*root, text)) referenced_keys.insert(memo.key(*resolved));
  }
  // The plain text lookup comes first because it needs no path resolution. When it misses, the
  // file's canonical key is tried against the stored texts and then against the project scan; one
  // hit is enough to keep the file.
  auto referenced = [&](const std::string& path) {
    if (referenced_texts.count(utf8_lossy(path)) > 0) return true;
    const std::string key = canonical_path_key(path);
    return referenced_keys.count(key) > 0 || scan.path_reasons.count(key) > 0;
  };
  std::error_code ec;
  fs::directory_iterator it(*app_data, ec);
  if (ec) return fail("Failed to read dir " + *app_data + ": " + ec.message());
  uint64_t deleted = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("Failed to read entry: " + ec.message());
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    const bool candidate = std::any_of(std::begin(kPrunedFolders), std::end(kPrunedFolders),
                                       [&](const char* folder) { return name == folder; });
    if (!candidate || !fs::is_directory(it->path(), type_ec)) continue;
    if (auto s = prune_folder(it->path().string(), referenced, deleted); !s) return fail(s.error());
  }
  if (ec) return fail("Failed to read entry: " + ec.message());
  if (deleted != 0) log::info(kTarget, "Pruned " + std::to_string(deleted) + " unreferenced files from app data dir");
  return deleted;
}

}  // namespace vz
