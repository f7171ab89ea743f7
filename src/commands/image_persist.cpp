// Content-named files under the storage root and their rows in `image_assets`.
#include "commands/image_persist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "commands/image_registry.hpp"
#include "commands/image_source.hpp"
#include "commands/path_guard.hpp"
#include "commands/project_store.hpp"
#include "commands/storage_config.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// Turns image bytes into a file named after their MD5 and a database row, and returns an "asset:"
// reference to it. persist_image_bytes picks the folder and register_generated_image_asset does
// the rest: it writes the file if missing, checks it, shortens the path relative to the storage
// root and finds or inserts the row. The file comes before the row, so a failed write leaves no
// row behind. The counter below is the only state shared in memory; it keeps temporary names
// apart.
std::atomic<uint64_t> temp_counter{0};

std::string label_text(std::string_view label) { return std::string(label); }

// write may take only part of the buffer, so the loop goes on from the bytes already accepted. A
// call interrupted by a signal is repeated, not reported.
Status write_all(int fd, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    written += static_cast<size_t>(n);
  }
  return ok();
}

Status create_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return ok();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A registry path outside the storage tree: absolute, or a URL.
bool is_outside_storage_tree(std::string_view file_path) {
  // "asset:" and "data:" are tested on their own because they come without "://". A path such as
  // "images/a.png" passes none of the tests and counts as managed.
  return starts_with(file_path, "/") || file_path.find("://") != std::string_view::npos ||
         starts_with(file_path, "asset:") || starts_with(file_path, "data:");
}

}  // namespace

// The temporary file sits beside its target, because rename cannot cross file systems. Process id,
// time and counter together keep the names of parallel writers apart: "a.png" becomes
// ".a.png.tmp-<pid>-<ms>-0" on the first call. A target ending in "/" has no file name and is
// refused.
Result<std::string> temp_file_path_for(const std::string& target) {
  const std::filesystem::path path(target);
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("Invalid output file name");
  const int64_t ms = std::max<int64_t>(now_ms(), 0);
  const std::string temp_name = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(ms) + "-" +
                                std::to_string(temp_counter.fetch_add(1));
  return (path.parent_path() / temp_name).string();
}

// Readers see either the old file or the complete new one, since the bytes go to a temporary file
// that is flushed, closed and then renamed over the target. The label only words the error
// messages.
Status write_file_atomically(const std::string& target, std::string_view bytes, std::string_view label) {
  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (!parent.empty()) {
    if (auto made = create_folder(parent.string()); !made) {
      return fail("Failed to create " + label_text(label) + " output dir: " + made.error());
    }
  }
  auto temp = temp_file_path_for(target);
  if (!temp) return fail(temp.error());
  // A stale file can only be left by an earlier process that had this pid.
  ::unlink(temp->c_str());
  // O_EXCL makes the open fail if the name exists again after the unlink, so this call never
  // writes into a file somebody else created.
  const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail("Failed to write " + label_text(label) + " temp file: " + system_error_text(errno));
  Status written = write_all(fd, bytes);
  // Flushed before the rename, so a crash never leaves a short file under the final name.
  if (written && ::fsync(fd) != 0) written = fail(system_error_text(errno));
  // A close error can be the first sign of lost data, so it counts, but it does not replace an
  // earlier error.
  if (::close(fd) != 0 && written) written = fail(system_error_text(errno));
  if (!written) return fail("Failed to write " + label_text(label) + " temp file: " + written.error());
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    // Saved first, because the unlink may overwrite errno.
    const int error = errno;
    ::unlink(temp->c_str());
    return fail("Failed to finalize " + label_text(label) + " file: " + system_error_text(error));
  }
  return verify_persisted_file(target, bytes.size(), label);
}

// Compares kind and size, not content.
Status verify_persisted_file(const std::string& path, uint64_t expected_size, std::string_view label) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return fail("Failed to verify " + label_text(label) + " file: " + system_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return fail("Persisted " + label_text(label) + " path is not a file");
  const auto actual = static_cast<uint64_t>(st.st_size);
  if (actual != expected_size) {
    return fail("Persisted " + label_text(label) + " file size mismatch: expected " + std::to_string(expected_size) +
                ", got " + std::to_string(actual));
  }
  return ok();
}

Result<std::string> ensure_cache_folder() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string folder = *root + "/cache";
  if (auto made = create_folder(folder); !made) return fail("Failed to create cache dir: " + made.error());
  return folder;
}

// A failed query, a failed step and an absent row share the "Asset not found" prefix and differ in
// the text after the dash. The path comes back as stored, which may be relative to the storage
// root.
Result<std::string> lookup_image_asset_path(const std::string& asset_id) {
  auto db = open_project_store();
  if (!db) return fail("Failed to open DB for asset lookup: " + db.error());
  auto stmt = db->query("SELECT file_path FROM image_assets WHERE asset_id = ?1", asset_id);
  if (!stmt) return fail("Asset not found: " + asset_id + " - " + stmt.error());
  auto row = stmt->step();
  if (!row) return fail("Asset not found: " + asset_id + " - " + row.error());
  if (!*row) return fail("Asset not found: " + asset_id + " - " + std::string(kNoRowsText));
  return stmt->column_text(0);
}

// References and paths outside the storage root come back unchanged. For the others backslashes
// become "/" and leading slashes go, so "\images\a.png" ends as "images/a.png"; a leading slash
// would make is_outside_storage_tree take the path for an outside one.
Result<std::string> relativize_storage_path(const std::string& path) {
  if (starts_with(path, "asset:")) return path;
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  auto relative = relative_to_storage_root(path, *root);
  if (!relative) return path;
  std::string out = *relative;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  while (!out.empty() && out.front() == '/') out.erase(0, 1);
  return out;
}

// Expects the output of normalize_image_extension: a raw "jpeg" would fall through to "image/png",
// as any unknown extension does.
std::string image_mime_type(std::string_view normalized_extension) {
  if (normalized_extension == "webp") return "image/webp";
  if (normalized_extension == "jpg") return "image/jpeg";
  if (normalized_extension == "gif") return "image/gif";
  return "image/png";
}

Result<Db> open_image_registry(std::string_view open_failure_prefix) {
  auto db = open_project_store();
  if (!db) return fail(std::string(open_failure_prefix) + db.error());
  if (auto made = ensure_image_assets_table(*db); !made) {
    return fail("Failed to ensure image_assets table: " + made.error());
  }
  auto columns = db->table_columns("image_assets");
  if (!columns) return fail("Failed to inspect image_assets schema: " + columns.error());
  // Brings a table without original_path up to date. The column is looked up first because adding
  // it twice is an error, and the default supplies a value for rows already there.
  if (std::find(columns->begin(), columns->end(), "original_path") == columns->end()) {
    if (auto added = db->exec("ALTER TABLE image_assets ADD COLUMN original_path TEXT NOT NULL DEFAULT ''"); !added) {
      return fail("Failed to add original_path column: " + added.error());
    }
  }
  return db;
}

// One row per content: when the hash is known, its existing id is returned, so references handed
// out earlier stay valid. The row's paths are refreshed unless the managed copy is to be kept.
Result<std::string> register_image_asset_row(Db& db, const ImageAssetRow& row) {
  auto found = db.query("SELECT asset_id, file_path FROM image_assets WHERE md5_hash = ?1 LIMIT 1", row.md5_hash);
  if (found) {
    auto has_row = found->step();
    if (has_row && *has_row) {
      const std::string asset_id = found->column_text(0);
      const std::string current = found->column_text(1);
      // A managed copy that still exists keeps its row: pointing the row at an
      // outside file would tie the reference to a file the host does not own.
      if (is_outside_storage_tree(row.file_path) && !is_outside_storage_tree(current) &&
          check_asset_file_exists(current)) {
        return asset_id;
      }
      if (auto updated = db.execute("UPDATE image_assets SET file_path = ?1, original_path = ?2 WHERE asset_id = ?3",
                                    row.file_path, row.original_path, asset_id);
          !updated) {
        return fail("Failed to update asset path: " + updated.error());
      }
      return asset_id;
    }
  }
  const std::string asset_id = new_uuid_v4();
  // Milliseconds cut to whole seconds, 1999 giving 1; a clock before the epoch counts as 0.
  const int64_t created_at = std::max<int64_t>(now_ms(), 0) / 1000;
  if (auto inserted = db.execute(
          "INSERT INTO image_assets (asset_id, file_path, md5_hash, file_size, mime_type, created_at, source_hint, "
          "original_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          asset_id, row.file_path, row.md5_hash, static_cast<int64_t>(row.file_size), row.mime_type, created_at,
          row.source_hint, row.original_path);
      !inserted) {
    return fail("Failed to insert image asset: " + inserted.error());
  }
  return asset_id;
}

Result<std::string> register_generated_image_asset(std::string_view bytes, std::string_view extension,
                                                   const std::string& folder) {
  const std::string md5 = md5_hex(bytes);
  const std::string normalized = normalize_image_extension(extension);
  const std::string path = folder + "/" + md5 + "." + normalized;
  // The name comes from the content, so an existing file is taken to hold these bytes and is not
  // rewritten. The check below still catches one of the wrong size, or a folder of that name.
  if (!exists(path)) {
    if (auto written = write_file_atomically(path, bytes, kGeneratedImageLabel); !written) return fail(written.error());
  }
  if (auto verified = verify_persisted_file(path, bytes.size(), kGeneratedImageLabel); !verified) {
    return fail(verified.error());
  }
  auto relative = relativize_storage_path(path);
  if (!relative) return fail(relative.error());
  auto db = open_image_registry("Failed to open DB for asset registration: ");
  if (!db) return fail(db.error());
  auto id = register_image_asset_row(
      *db, ImageAssetRow{*relative, md5, bytes.size(), image_mime_type(normalized), std::string(), std::string()});
  if (!id) return fail(id.error());
  return "asset:" + *id;
}

Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                        const std::optional<std::string>& sub_dir) {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  std::string folder = *root;
  if (sub_dir && !sub_dir->empty()) {
    bool safe = sub_dir->front() != '/';
    // Whole components are compared: "a/../b" is refused while "a..b" passes. Together with the
    // ban on a leading "/" this keeps the joined path from climbing above the root by name.
    for (std::string_view component : split(*sub_dir, '/')) safe = safe && component != "..";
    if (!safe) return fail("Invalid images sub-folder (a relative folder without '..' is required): " + *sub_dir);
    folder += "/" + *sub_dir;
  }
  // Added after the sub-folder, so "x/y" gives <root>/x/y/images and no sub-folder gives
  // <root>/images.
  folder += "/images";
  if (auto made = create_folder(folder); !made) return fail("Failed to create images dir: " + made.error());
  return register_generated_image_asset(bytes, extension, folder);
}

}  // namespace vz
