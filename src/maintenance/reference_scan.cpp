/*
 * Works out which media files and asset ids something still names, then lists, counts or deletes
 * files by that knowledge. scan_project_references feeds strings from the caller's context, the
 * project tables and the asset libraries into a ReferenceScan with one map for paths and one for
 * asset ids. classify_material joins that scan with the image_assets rows, then walks the material
 * folders for files no row claims. Counting and deleting take only the path map, so they cannot
 * see whether the scan was complete: a caller has to check incomplete before it deletes.
 */
#include "maintenance/reference_scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <unordered_set>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/sqlite_rows.hpp"
#include "core/text.hpp"
#include "maintenance/file_walk.hpp"
#include "storage/placement.hpp"

namespace vz {
namespace {

// A store that is there but cannot be read makes the scan incomplete; a store
// that is not there (or lacks a table) holds no references.
class StoreReader {
 public:
  // Three outcomes: an opened database is taken over, a path that is known but does not exist is
  // passed over silently, and the rest marks the scan incomplete. An unknown path belongs to the
  // last group, because the store's absence cannot be shown.
  StoreReader(Result<std::string> path, Result<Db> db, std::string_view label, std::optional<std::string>& incomplete)
      : label_(label), incomplete_(incomplete) {
    if (db) {
      db_ = std::move(*db);
    } else if (!path || path_exists(*path)) {
      mark(path ? db.error() : path.error());
    }
  }
  [[nodiscard]] bool open() const { return db_.is_open(); }

  // Runs `sql` and hands each row to `row`.
  template <class RowFn>
  void each(std::string_view sql, RowFn&& row) {
    // A reader without a database runs nothing, so callers can issue their queries without testing
    // for it first.
    if (!db_.is_open()) return;
    auto stmt = db_.prepare(sql);
    if (!stmt) {
      // Told apart by SQLite's message text. Other prepare errors, a missing column among them, do
      // mark the scan.
      if (stmt.error().find("no such table") == std::string::npos) mark(stmt.error());
      return;
    }
    while (true) {
      auto step = stmt->step();
      if (!step) {
        // Rows handed out before the failing step stay in the scan; the mark tells that more may
        // have followed.
        mark(step.error());
        return;
      }
      if (!*step) return;
      row(*stmt);
    }
  }

 private:
  void mark(const std::string& error) {
    // The first error is kept. Several readers share this one slot, so a later store's failure
    // does not replace the name of the store that failed first.
    if (!incomplete_) incomplete_ = "Failed to read " + std::string(label_) + " for the reference scan: " + error;
  }
  Db db_;
  std::string_view label_;
  // Refers to the caller's slot, which must outlive the reader.
  std::optional<std::string>& incomplete_;
};

// Every string value at any depth (member names are not references).
void collect_json_references(const std::string& root, const Json& value, ReferenceScan& scan, std::string_view reason,
                             PathKeyMemo& memo) {
  // An explicit stack instead of recursion, so deep nesting does not use up the call stack.
  // {"a":["x",{"b":"y"}]} files "y" and then "x", since the last child pushed is taken first.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      add_reference(root, scan, v->get_ref<const std::string&>(), reason, memo);
    } else if (v->is_array() || v->is_object()) {
      for (const auto& child : *v) pending.push_back(&child);
    }
  }
}

void walk_json_column(const std::string& root, const Statement& stmt, int column, ReferenceScan& scan,
                      std::string_view reason, PathKeyMemo& memo) {
  auto text = optional_text_column(stmt, column);
  if (!text || !*text) return;
  auto parsed = parse_json(**text, {.last_duplicate_wins = true});
  if (!parsed) return;
  collect_json_references(root, *parsed, scan, reason, memo);
}

// Walked files are looked up by canonical path, not by the path the walk reached them through; the
// keys of the reason maps have to be made the same way.
std::string file_key(const WalkEntry& e) { return utf8_lossy(e.canonical); }

// Adds at the end and does not sort, so callers that need ordered reasons sort afterwards.
void append_unique(std::vector<std::string>& reasons, const std::string& word) {
  if (std::find(reasons.begin(), reasons.end(), word) == reasons.end()) reasons.push_back(word);
}

StorageCleanupItem material_item(std::string item_id, std::optional<std::string> path,
                                 std::optional<std::string> asset_id, std::vector<std::string> reasons, uint64_t bytes,
                                 std::string origin) {
  StorageCleanupItem item;
  item.item_id = std::move(item_id);
  item.path = std::move(path);
  item.asset_id = std::move(asset_id);
  // Decided before reasons is moved away below. With {"myAssets"} the item becomes
  // protectedMaterial, not deletable, "keep"; with no reasons it becomes cleanableMaterial,
  // deletable, "quarantine".
  const bool protected_item = !reasons.empty();
  item.reason = protected_item ? "protectedMaterial" : "cleanableMaterial";
  item.bytes = bytes;
  // The label is derived before the next line moves origin out.
  item.source_label = material_source_label(origin);
  item.origin_kind = std::move(origin);
  item.protection_reasons = std::move(reasons);
  item.can_delete = !protected_item;
  item.recommended_action = protected_item ? "keep" : "quarantine";
  return item;
}

}  // namespace

ReferenceScan scan_project_references(const std::string& storage_root,
                                      const std::optional<StorageCleanupContext>& context) {
  ReferenceScan scan;
  PathKeyMemo memo;
  if (context) {
    for (const auto& ref : context->current_zezaze_refs) add_reference(storage_root, scan, ref, "currentZezaze", memo);
  }
  {
    StoreReader projects(projects_db_path_for_maintenance(), open_projects_db_readonly(), "projects.db",
                         scan.incomplete);
    // Only the projects table is filtered by deleted_at. The node, image reference and backup
    // queries below have no such filter, so their rows protect files whatever the state of the
    // project.
    projects.each("SELECT nodes_json, history_json, designer_json FROM projects WHERE deleted_at IS NULL",
                  [&](const Statement& row) {
                    walk_json_column(storage_root, row, 0, scan, "projectZezaze", memo);
                    walk_json_column(storage_root, row, 1, scan, "latestSnapshot", memo);
                    walk_json_column(storage_root, row, 2, scan, "projectDesigner", memo);
                  });
    projects.each("SELECT data_json FROM project_nodes", [&](const Statement& row) {
      walk_json_column(storage_root, row, 0, scan, "projectNode", memo);
    });
    projects.each("SELECT DISTINCT path FROM project_image_refs", [&](const Statement& row) {
      if (auto path = optional_text_column(row, 0); path && *path) {
        add_reference(storage_root, scan, **path, "projectImageRef", memo);
      }
    });
    // Picks the newest backup of each project. Rows that tie count together: with backups at 10,
    // 20 and 20, both made at 20 are read.
    projects.each(
        "SELECT nodes_json, edges_json, history_json FROM project_backups pb WHERE created_at = "
        "(SELECT MAX(created_at) FROM project_backups WHERE project_id = pb.project_id)",
        [&](const Statement& row) {
          for (int column = 0; column < 3; ++column) walk_json_column(storage_root, row, column, scan, "latestBackup", memo);
        });
  }
  // The library, and one an earlier version left in the application data
  // folder that has not been brought into the data folder yet: its rows still
  // name files, so it is read too (and one that cannot be read makes the scan
  // incomplete, like any store).
  std::vector<std::pair<Result<std::string>, Result<Db>>> libraries;
  libraries.emplace_back(assets_db_path(), open_assets_db_readonly());
  if (auto stranded = stranded_database("assets.db")) {
    libraries.emplace_back(*stranded, Db::open(*stranded, {.mode = OpenMode::ReadOnly,
                                                            .open_error_prefix = "Failed to open assets DB: "}));
  }
  for (auto& [path, db] : libraries) {
    StoreReader assets(path, std::move(db), "assets.db", scan.incomplete);
    // These columns hold a path or URL directly, not JSON, so each value goes straight to
    // add_reference.
    assets.each("SELECT file_url, preview_url, thumbnail_url FROM assets", [&](const Statement& row) {
      for (int column = 0; column < 3; ++column) {
        if (auto value = optional_text_column(row, column); value && *value) {
          add_reference(storage_root, scan, **value, "myAssets", memo);
        }
      }
    });
    assets.each("SELECT file_path, preview_path, thumbnail_path, asset_id FROM generation_history",
                [&](const Statement& row) {
                  for (int column = 0; column < 3; ++column) {
                    if (auto value = optional_text_column(row, column); value && *value) {
                      add_reference(storage_root, scan, **value, "generationHistory", memo);
                    }
                  }
                  // The id is filed as well as the paths, so classify_material protects the
                  // registered asset even when its stored path differs from those in the history
                  // row.
                  if (auto id = optional_text_column(row, 3); id && *id) {
                    add_protection_reason(scan.asset_reasons, **id, "generationHistory");
                  }
                });
  }
  return scan;
}

// Accepts a single file or a folder. A path that cannot be examined counts as zero files and zero
// bytes, not as an error.
FileTotals count_unprotected_files(const std::string& path, const ReasonMap& path_reasons) {
  FileTotals totals;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return totals;
  if (S_ISREG(info.st_mode)) {
    if (path_reasons.count(canonical_path_key(path)) == 0) totals = {1, static_cast<uint64_t>(info.st_size)};
    return totals;
  }
  walk_files(path, [&](const WalkEntry& e) {
    if (path_reasons.count(file_key(e)) > 0) return;
    ++totals.files;
    totals.bytes += static_cast<uint64_t>(e.info.st_size);
  });
  return totals;
}

// A folder that cannot be examined yields a success with zero totals, so clearing an absent cache
// is no failure.
Result<FileTotals> delete_unprotected_files(const std::string& folder, const ReasonMap& path_reasons) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0) return FileTotals{};
  FileTotals totals;
  const bool listed = walk_files(
      folder,
      [&](const WalkEntry& e) {
        if (path_reasons.count(file_key(e)) > 0) return;
        // Only files that really went are counted. One that cannot be unlinked is passed over and
        // the walk goes on.
        if (::unlink(e.path.c_str()) == 0) {
          ++totals.files;
          totals.bytes += static_cast<uint64_t>(e.info.st_size);
        }
      },
      // An emptied sub-folder goes; one that still holds a protected file stays.
      [](const std::string& sub) { ::rmdir(sub.c_str()); });
  if (!listed) return fail("Failed to read cache dir " + folder + ": " + system_error_text(errno));
  return totals;
}

MaterialClassification classify_material(const std::string& storage_root,
                                         const std::optional<StorageCleanupContext>& context) {
  return classify_material(storage_root, scan_project_references(storage_root, context));
}

MaterialClassification classify_material(const std::string& storage_root, const ReferenceScan& scan) {
  MaterialClassification result;
  // Carried over before the reader below is built, so an error from the scan keeps its place as
  // the first one.
  result.incomplete = scan.incomplete;
  PathKeyMemo memo;
  // Filled from the rows in the first pass and read by the folder walk in the second, so a file
  // with a row is not listed twice. The passes cannot change places.
  std::unordered_set<std::string> registered_keys;
  {
    StoreReader projects(projects_db_path_for_maintenance(), open_projects_db_readonly(), "projects.db",
                         result.incomplete);
    projects.each("SELECT asset_id, file_path, file_size, source_hint FROM image_assets", [&](const Statement& row) {
      auto id = text_column(row, 0);
      auto stored = text_column(row, 1);
      if (!id || !stored) return;
      // NULL and negative sizes both become 0, for example -5 gives 0.
      const int64_t stored_size = row.is_null(2) ? 0 : std::max<int64_t>(0, row.column_int64(2));
      const std::string hint = row.is_null(3) ? std::string() : row.column_text(3);
      const auto resolved = resolve_reference_path(storage_root, *stored);
      std::optional<std::string> key;
      if (resolved) {
        key = memo.key(*resolved);
        registered_keys.insert(*key);
      }
      // Reasons come from two sides, the asset id and the resolved path. An id filed under
      // "generationHistory" whose path has "generationHistory" and "myAssets" ends with those two
      // words once each.
      std::vector<std::string> reasons = sorted_reasons(scan.asset_reasons, *id);
      if (is_audio_generation_path(*stored)) append_unique(reasons, "generatedMaterial");
      if (key) {
        for (const auto& word : sorted_reasons(scan.path_reasons, *key)) append_unique(reasons, word);
      }
      std::sort(reasons.begin(), reasons.end());
      struct stat info{};
      // info is filled only when this is true. A path that does not resolve and a stat failure of
      // whatever kind both lead to a broken record.
      const bool present = resolved && ::stat(resolved->c_str(), &info) == 0;
      if (!present) {
        StorageCleanupItem item;
        item.item_id = "asset:" + utf8_lossy(*id);
        item.path = utf8_lossy(*stored);
        item.asset_id = utf8_lossy(*id);
        item.reason = item.origin_kind = item.source_label = "brokenRecord";
        item.protection_reasons = std::move(reasons);
        item.recommended_action = "removeBrokenRecord";
        result.items.push_back(std::move(item));
        return;
      }
      const uint64_t bytes = static_cast<uint64_t>(info.st_size >= 0 ? info.st_size : stored_size);
      // Needs reasons intact, so it is worked out before the next statement moves them into the
      // item.
      std::string origin = origin_from_path_words(*stored, hint, reasons);
      result.items.push_back(material_item("asset:" + utf8_lossy(*id), utf8_lossy(*stored), utf8_lossy(*id),
                                           std::move(reasons), bytes, std::move(origin)));
    });
  }
  // The trailing slash keeps a sibling from matching: for the root "/data/app", the path
  // "/data/app2/x" does not start with "/data/app/".
  const std::string root_prefix = storage_root + "/";
  for (const char* folder : kMaterialFolders) {
    walk_files(root_prefix + folder, [&](const WalkEntry& e) {
      const std::string key = file_key(e);
      if (registered_keys.count(key) > 0) return;
      // No row means no asset id, so only the path map can protect this file.
      std::vector<std::string> reasons = sorted_reasons(scan.path_reasons, key);
      if (is_audio_generation_path(e.path)) {
        append_unique(reasons, "generatedMaterial");
        std::sort(reasons.begin(), reasons.end());
      }
      // Shown relative to the root: under "/data", "/data/images/a.png" becomes "images/a.png". A
      // path outside the prefix is kept whole.
      const std::string path = utf8_lossy(starts_with(e.path, root_prefix) ? e.path.substr(root_prefix.size()) : e.path);
      std::string origin = origin_from_path_words(path, "", reasons);
      result.items.push_back(material_item("file:" + key, path, std::nullopt, std::move(reasons),
                                           static_cast<uint64_t>(e.info.st_size), std::move(origin)));
    });
  }
  return result;
}

}  // namespace vz
