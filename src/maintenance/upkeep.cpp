/*
 * Compacts the two databases and tests whether the files named by stored media paths still exist.
 * quick_health_check and repair_broken_assets share one path: local_path_to_check turns a stored
 * value into a local file or none, and path_metadata_readable tests it. The check only reports and
 * tolerates unreadable sources, while the repair deletes library rows and gives up on the first
 * error. Neither touches the media files themselves.
 */
#include "maintenance/upkeep.hpp"

#include <sys/stat.h>

#include <optional>

#include "core/log.hpp"
#include "core/sqlite_rows.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"
#include "storage/reference_keys.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";

// Tests for presence without opening the file. stat follows links, so a dangling link counts as
// missing, while a folder counts as present.
bool path_metadata_readable(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

// Takes the path lookup's result as it is, so a failed lookup comes back as this function's error
// before anything is opened.
Status vacuum(Result<std::string> path, std::string_view name) {
  if (!path) return fail(path.error());
  // No busy timeout: a VACUUM that meets another connection's lock fails at once.
  auto db = Db::open(*path, {.mode = OpenMode::ReadWriteCreate, .open_error_prefix = "Failed to open DB: "});
  if (!db) return fail(db.error());
  if (auto s = db->exec("VACUUM"); !s) return fail("Failed to VACUUM " + std::string(name) + ": " + s.error());
  log::info(kTarget, "VACUUM completed for " + std::string(name));
  return ok();
}

// The local file a stored value names, or none (web, data, blob and asset
// texts in any case; a relative path without a root to put it under).
std::optional<std::string> local_path_to_check(const std::optional<std::string>& root,
                                               const std::optional<std::string>& value) {
  // With root "/srv/vz", "images/a.png" gives "/srv/vz/images/a.png" and an absolute path is
  // unchanged. None means "do not judge", not "broken". front() needs a non-empty text, so
  // reference_file_text must answer none instead of an empty one.
  if (!value) return std::nullopt;
  auto text = reference_file_text(*value);
  if (!text) return std::nullopt;
  if (text->front() == '/') return text;
  if (!root) return std::nullopt;
  return *root + "/" + *text;
}

// Keeps total_assets equal to healthy plus broken. Only the list is capped: 25 missing paths give
// broken_assets 25 and 10 listed paths.
void count_path(AssetHealthSummary& summary, const std::string& path) {
  ++summary.total_assets;
  if (path_metadata_readable(path)) {
    ++summary.healthy_assets;
    return;
  }
  ++summary.broken_assets;
  if (summary.broken_paths.size() < kMaxListedBrokenPaths) summary.broken_paths.push_back(path);
}

// A root that cannot be resolved becomes none, so relative paths go unjudged and the repair does
// not delete rows on their account.
std::optional<std::string> root_for_paths() {
  auto root = effective_storage_root();
  return root ? std::optional<std::string>(*root) : std::nullopt;
}

}  // namespace

Status vacuum_projects_db() { return vacuum(projects_db_path_for_maintenance(), "projects.db"); }
Status vacuum_assets_db() { return vacuum(assets_db_path(), "assets.db"); }

// Counts paths, not rows: a library row with three local URLs adds three to the total. A database
// that cannot be opened or read adds less or nothing, and an undecodable column is skipped by
// itself.
AssetHealthSummary quick_health_check() {
  AssetHealthSummary summary;
  const auto root = root_for_paths();
  if (auto db = open_assets_db_readonly()) {
    if (auto stmt = db->prepare("SELECT file_url, preview_url, thumbnail_url FROM assets")) {
      while (true) {
        auto row = stmt->step();
        if (!row || !*row) break;
        for (int column = 0; column < 3; ++column) {
          auto value = optional_text_column(*stmt, column);
          if (!value) continue;
          if (auto path = local_path_to_check(root, *value)) count_path(summary, *path);
        }
      }
    }
  }
  if (auto db = open_projects_db_readonly()) {
    if (auto stmt = db->prepare("SELECT DISTINCT path FROM project_image_refs")) {
      while (true) {
        auto row = stmt->step();
        if (!row || !*row) break;
        auto value = optional_text_column(*stmt, 0);
        if (!value) continue;
        if (auto path = local_path_to_check(root, *value)) count_path(summary, *path);
      }
    }
  }
  return summary;
}

// Runs in two passes, collecting the ids of broken rows and then deleting them. An error in the
// first pass returns before any row is deleted.
Result<uint64_t> repair_broken_assets() {
  auto path = assets_db_path();
  if (!path) return fail(path.error());
  // Never creates the file: a repair of nothing has nothing to delete.
  auto db = Db::open(*path, {.mode = OpenMode::ReadWrite, .open_error_prefix = "Failed to open assets DB for write: "});
  if (!db) return fail(db.error());
  auto stmt = db->prepare("SELECT id, file_url, preview_url, thumbnail_url FROM assets");
  if (!stmt) return fail("Failed to prepare assets query: " + stmt.error());
  const auto root = root_for_paths();
  std::vector<std::string> broken;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail("Failed to query assets: " + row.error());
    if (!*row) break;
    auto id = text_column(*stmt, 0);
    if (!id) return fail("Failed to decode asset row: " + id.error());
    bool is_broken = false;
    for (int column = 1; column <= 3; ++column) {
      auto value = optional_text_column(*stmt, column);
      if (!value) return fail("Failed to decode asset row: " + value.error());
      // One missing file out of the three condemns the whole row, even if the other two exist. Web
      // URLs and empty columns never do.
      if (auto local = local_path_to_check(root, *value); local && !path_metadata_readable(*local)) is_broken = true;
    }
    if (is_broken) broken.push_back(*id);
  }
  // Releases the SELECT before the deletes start on the same connection.
  stmt = Statement{};
  if (broken.empty()) return uint64_t{0};
  auto del = db->prepare("DELETE FROM assets WHERE id = ?1");
  if (!del) return fail("Failed to prepare delete statement: " + del.error());
  for (const auto& id : broken) {
    // A statement that has run must be reset before SQLite accepts a new binding. An error in this
    // loop returns at once, with the rows deleted so far already gone.
    del->reset();
    if (auto bound = del->bind(1, id); !bound) return fail("Failed to delete asset " + id + ": " + bound.error());
    if (auto ran = del->run(); !ran) return fail("Failed to delete asset " + id + ": " + ran.error());
  }
  log::info(kTarget, "repair_broken_assets: " + std::to_string(broken.size()) + " broken records removed");
  return static_cast<uint64_t>(broken.size());
}

}  // namespace vz
