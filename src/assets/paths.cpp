// Resolution and repair of registry rows: presence of a stored path, the
// streamed MD5 of one file, the MD5 index of a base folder, and the commands
// `resolve_asset_path` and `batch_resolve_asset_paths`.
#include "assets/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "assets/store.hpp"
#include "assets/image_registry.hpp"
#include "files/path_guard.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/file_digest.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"
#include "core/log.hpp"

namespace vz {
namespace fs = std::filesystem;
namespace {

// Finds where a registered file is now and corrects its row when the file has moved. The stored
// path is tried first, then the file's content through an index from MD5 to path; a hit stamps or
// repoints the row. Resolving one asset also tries its original path and the app data folder, and
// fails when nothing is found. The batch form shares one storage root and one lazily built index
// across all ids, and reports misses per entry.
struct StoredRow {
  std::string file_path;
  std::string original_path;
  std::string md5_hash;
};

// An unknown asset id is a failure carrying kNoRowsText, so callers handle it like a database
// error.
Result<StoredRow> read_row(Db& db, const std::string& asset_id) {
  auto stmt = db.query("SELECT file_path, original_path, md5_hash FROM image_assets WHERE asset_id = ?1", asset_id);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(std::string(kNoRowsText));
  return StoredRow{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)};
}

}  // namespace

const std::optional<std::string>& LazyStorageRoot::get() {
  if (!resolved_) {
    // Set before the attempt, so a failed lookup is remembered too: later calls return the empty
    // value without trying again.
    resolved_ = true;
    if (auto root = effective_storage_root()) root_ = std::move(*root);
  }
  return root_;
}

const Md5Index& LazyMd5Index::get() {
  // Without a storage root an empty index is cached, so lookups simply miss. Once built, the index
  // is not refreshed while this object lives.
  if (!index_) index_ = root_.get() ? build_md5_index(*root_.get()) : Md5Index{};
  return *index_;
}

std::optional<std::string> find_in_md5_index(const Md5Index& index, const std::string& md5) {
  auto it = index.find(md5);
  // The index can be older than the disk, so the file's presence is tested again. Its content is
  // not hashed a second time.
  if (it == index.end() || !path_exists(it->second)) return std::nullopt;
  return it->second;
}

void stamp_asset_verified(Db& db, const std::string& asset_id, int64_t now_seconds) {
  log::warn_if_failed(kAssetsLogTarget, "Failed to stamp image asset verification",
                      db.execute("UPDATE image_assets SET last_verified_at = ?1 WHERE asset_id = ?2", now_seconds,
                                 asset_id));
}

// Stores the path relative to the storage root where possible; resolve_stored_path joins such a
// path to the root in force when it is read.
void repoint_asset_file(Db& db, const std::string& asset_id, const std::string& found, int64_t now_seconds) {
  log::warn_if_failed(kAssetsLogTarget, "Failed to repoint image asset file",
                      db.execute("UPDATE image_assets SET file_path = ?1, last_verified_at = ?2 WHERE asset_id = ?3",
                                 relativize_storage_path_or_keep(found), now_seconds, asset_id));
}

// Resolves the root afresh on each call that needs it; loops should pass a shared LazyStorageRoot
// to the other overload.
std::optional<std::string> resolve_stored_path(const std::string& stored) {
  LazyStorageRoot root;
  return resolve_stored_path(stored, root);
}

std::optional<std::string> resolve_stored_path(const std::string& stored, LazyStorageRoot& root) {
  // Returned as it is, without looking for a file.
  if (starts_with(stored, kAssetReferencePrefix)) return stored;
  const bool absolute = !stored.empty() && stored.front() == '/';
  if (absolute && path_exists(stored)) return stored;
  // An absolute path that does not exist is not retried below the root. A relative one needs the
  // root, so without it there is no answer.
  if (absolute || !root.get()) return std::nullopt;
  const std::string& base = *root.get();
  // Both "/data" and "/data/" joined with "images/a.png" give "/data/images/a.png".
  const std::string joined = ends_with(base, "/") ? base + stored : base + "/" + stored;
  if (!path_exists(joined)) return std::nullopt;
  return joined;
}

Result<std::string> file_md5(const std::string& path) {
  auto opened = open_regular_file_at(AT_FDCWD, path, O_RDONLY);
  if (!opened) return fail("Failed to open file for md5 " + path + ": " + opened.error());
  // The result is held so that the descriptor is closed before either return, on failure as well.
  auto digest = md5_of_file(*opened);
  ::close(*opened);
  if (!digest) return fail("Failed to read file for md5 " + path + ": " + digest.error());
  return std::move(digest->md5);
}

Md5Index build_md5_index(const std::string& base) {
  Md5Index index;
  for (const char* name : kMediaSubfolders) {
    const std::string folder = base + "/" + name;
    if (!path_exists(folder)) continue;
    std::error_code ec;
    // The iterator does not descend into links to folders (no cycles); links
    // to files are hashed like files. Only regular files are opened: a FIFO
    // or device would block or never end.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An iteration error ends the walk of this folder only: files already hashed stay indexed, and
    // the next folder starts with a fresh `ec`.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      // Kept apart from `ec`, so an entry whose type cannot be read is skipped without ending the
      // walk.
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec)) continue;
      const std::string path = it->path().string();
      // A file that cannot be hashed is left out. For equal content the last one walked wins: a
      // copy in "tts" replaces one in "assets".
      if (auto md5 = file_md5(path)) index[*md5] = path;
    }
  }
  return index;
}

// Goes from cheap to costly: stored path, original path, then hashing the storage root's media
// folders and, only if that misses, those of the app data folder.
Result<std::string> resolve_asset_path(const std::string& asset_id, std::optional<bool> repair_missing) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  auto row = read_row(*db, asset_id);
  if (!row) return fail("Asset not found: " + asset_id + " - " + row.error());
  const int64_t now = now_seconds();
  LazyStorageRoot root;
  if (auto found = resolve_stored_path(row->file_path, root)) {
    stamp_asset_verified(*db, asset_id, now);
    return *found;
  }
  // Repair is on unless the caller passes false.
  if (!repair_missing.value_or(true)) return fail("Asset file missing: " + asset_id);

  // An original path equal to the stored one has just failed, so it is not tried again.
  if (!row->original_path.empty() && row->original_path != row->file_path) {
    if (auto found = resolve_stored_path(row->original_path, root)) {
      repoint_asset_file(*db, asset_id, *found, now);
      return *found;
    }
  }
  // Without a stored MD5 there is nothing to match content against, so the folder walks are
  // skipped.
  if (row->md5_hash.empty()) return fail("Asset file missing and auto-repair failed: " + asset_id);
  if (root.get()) {
    if (auto found = find_in_md5_index(build_md5_index(*root.get()), row->md5_hash)) {
      repoint_asset_file(*db, asset_id, *found, now);
      return *found;
    }
  }
  auto app_data = app_data_dir();
  if (!app_data) return fail("Failed to resolve app data dir: " + app_data.error());
  if (auto found = find_in_md5_index(build_md5_index(*app_data), row->md5_hash)) {
    repoint_asset_file(*db, asset_id, *found, now);
    return *found;
  }
  return fail("Asset file missing and auto-repair failed: " + asset_id);
}

// Gives one entry per requested id, in order and with duplicates kept. Only a failure to open the
// store fails the whole call. Repair here goes by content below the storage root alone, without
// the original path or the app data folder.
Result<std::vector<ResolvedAssetEntry>> batch_resolve_asset_paths(const std::vector<std::string>& asset_ids,
                                                                  std::optional<bool> repair_missing) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  const int64_t now = now_seconds();
  const bool repair = repair_missing.value_or(true);
  LazyStorageRoot root;
  // Shared by all ids, so the folders are hashed at most once however many files are missing.
  LazyMd5Index index(root);
  std::vector<ResolvedAssetEntry> entries;
  entries.reserve(asset_ids.size());
  for (const std::string& id : asset_ids) {
    auto row = read_row(*db, id);
    if (!row) {
      // An id that cannot be read gets an empty path, whereas a known row whose file is missing
      // keeps its stored path; both have found = false.
      entries.push_back({id, "", false});
      continue;
    }
    if (auto found = resolve_stored_path(row->file_path, root)) {
      stamp_asset_verified(*db, id, now);
      entries.push_back({id, *found, true});
      continue;
    }
    if (repair && !row->md5_hash.empty()) {
      if (auto found = find_in_md5_index(index.get(), row->md5_hash)) {
        repoint_asset_file(*db, id, *found, now);
        entries.push_back({id, *found, true});
        continue;
      }
    }
    entries.push_back({id, row->file_path, false});
  }
  return entries;
}

}  // namespace vz
