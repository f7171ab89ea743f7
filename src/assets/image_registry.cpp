// Registry rows: storage-relative paths from canonical forms, MD5-deduplicated
// registration, the two registration commands behind the path guard, the
// content-named files of generated images, and the look-ups of a reference.
#include "assets/image_registry.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "assets/paths.hpp"
#include "assets/store.hpp"
#include "assets/image_source.hpp"
#include "files/path_guard.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"
#include "core/paths.hpp"

namespace vz {
namespace {

// A stored path inside the storage tree: relative text, not a URL or reference.
bool is_storage_relative(std::string_view path) {
  return !path.empty() && path.front() != '/' && path.find("://") == std::string_view::npos &&
         !starts_with(path, kAssetReferencePrefix) && !starts_with(path, "data:") && !starts_with(path, "file:");
}

// MIME type from a file name's extension, in any letter case.
std::string mime_type_of_file_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "image/png";
  const std::string extension = ascii_lower(name.substr(dot + 1));
  if (extension == "jpeg" || extension == "jpg") return "image/jpeg";
  if (extension == "webp") return "image/webp";
  if (extension == "gif") return "image/gif";
  return "image/png";
}

struct RegisteredFile {
  std::string path;  // canonical
  std::string md5;
  uint64_t size = 0;
};

// The roots a registration may read from. A file outside the host's own
// folders must be one the user picked or dropped in this run.
Result<std::vector<AllowedRoot>> registration_roots(const AppHandle& app) {
  auto roots = image_source_allowed_roots();
  if (!roots) return fail(roots.error());
  if (app.user_paths != nullptr) roots->push_back(AllowedRoot::user_selected("/", app.user_paths));
  return roots;
}

// Guards, reads and hashes the file at `file_path`.
Result<RegisteredFile> read_registered_file(const AppHandle& app, const std::string& file_path) {
  auto roots = registration_roots(app);
  if (!roots) return fail(roots.error());
  auto guarded = resolve_guarded_local_path(file_path, *roots);
  if (!guarded) return fail("路径校验失败: " + guarded.error());
  struct stat st {};
  if (::stat(guarded->path.c_str(), &st) != 0) return fail("File does not exist: " + file_path);
  auto bytes = read_guarded_file(*guarded);
  if (!bytes) return fail("Failed to read file: " + bytes.error());
  if (bytes->empty()) return fail("Failed to decode image: the file is empty (0 bytes)");
  auto canonical = canonical_existing(guarded->path);
  if (!canonical) return fail("Failed to read file: " + system_error_text(errno));
  return RegisteredFile{std::move(*canonical), md5_hex(*bytes), bytes->size()};
}

Result<std::string> register_file(const RegisteredFile& file, const std::string& mime_type,
                                  const std::string& source_hint) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  auto path = relativize_storage_path(file.path);
  if (!path) return fail(path.error());
  return register_image_asset_row(
      *db, ImageAssetRow{*path, file.md5, file.size, mime_type, source_hint, ""});
}

}  // namespace

Result<std::string> register_image_asset(AppHandle& app, const std::string& file_path, const std::string& md5_hash,
                                         uint64_t file_size, const std::string& mime_type,
                                         const std::optional<std::string>& source_hint) {
  auto file = read_registered_file(app, file_path);
  if (!file) return fail(file.error());
  // The registry keys content by MD5: a row must describe the bytes on disk.
  if (ascii_lower(md5_hash) != file->md5) return fail("md5Hash does not match the file: " + file->md5);
  if (file_size != file->size) return fail("fileSize does not match the file: " + std::to_string(file->size));
  return register_file(*file, mime_type, source_hint.value_or(""));
}

Result<std::string> register_existing_image_as_asset(AppHandle& app, const std::string& file_path) {
  auto file = read_registered_file(app, file_path);
  if (!file) return fail(file.error());
  auto id = register_file(*file, mime_type_of_file_name(file_path), "");
  if (!id) return fail(id.error());
  return std::string(kAssetReferencePrefix) + *id;
}


Result<std::string> relativize_storage_path(const std::string& path) {
  if (starts_with(path, kAssetReferencePrefix)) return path;
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  return relative_to_storage_root(path, *root).value_or(path);
}

std::string relativize_storage_path_or_keep(const std::string& path) {
  return relativize_storage_path(path).value_or(path);
}

std::string image_mime_type(std::string_view normalized_extension) {
  if (normalized_extension == "webp") return "image/webp";
  if (normalized_extension == "jpg") return "image/jpeg";
  if (normalized_extension == "gif") return "image/gif";
  return "image/png";
}

namespace {

// `image_assets` and its columns in place on an open connection.
Status ensure_registry_table(Db& db) {
  if (auto made = ensure_image_assets_table(db); !made) {
    return fail("Failed to ensure image_assets table: " + made.error());
  }
  auto columns = db.table_columns("image_assets");
  if (!columns) return fail("Failed to inspect image_assets schema: " + columns.error());
  if (std::find(columns->begin(), columns->end(), "original_path") == columns->end()) {
    if (auto added = db.exec("ALTER TABLE image_assets ADD COLUMN original_path TEXT NOT NULL DEFAULT ''"); !added) {
      return fail("Failed to add original_path column: " + added.error());
    }
  }
  return ok();
}

}  // namespace

Result<Db> open_registry_store(std::string_view open_failure_prefix) {
  auto db = open_project_store();
  if (!db) return fail(std::string(open_failure_prefix) + db.error());
  if (auto made = ensure_registry_table(*db); !made) return fail(made.error());
  return db;
}

Result<Db*> kept_registry_store(std::string_view open_failure_prefix) {
  auto db = kept_project_store();
  if (!db) return fail(std::string(open_failure_prefix) + db.error());
  if (auto made = ensure_registry_table(**db); !made) return fail(made.error());
  return *db;
}

namespace {

// The row already holding these bytes, if any; a failing look-up is treated as
// "no row": the insert then reports the real fault. The statement is done before
// the caller writes: a write while it still reads would have to upgrade its read
// lock, which SQLite refuses at once as busy instead of waiting for the writer.
std::optional<std::pair<std::string, std::string>> row_with_md5(Db& db, const std::string& md5) {
  auto found = db.query("SELECT asset_id, file_path FROM image_assets WHERE md5_hash = ?1 LIMIT 1", md5);
  if (!found) return std::nullopt;
  auto has_row = found->step();
  if (!has_row || !*has_row) return std::nullopt;
  return std::pair{found->column_text(0), found->column_text(1)};
}

}  // namespace

Result<std::string> register_image_asset_row(Db& db, const ImageAssetRow& row) {
  if (auto found = row_with_md5(db, row.md5_hash)) {
    const auto& [asset_id, current] = *found;
    // Every project using this id would follow the row; a managed copy that
    // is still there must not be traded for a file the host does not own.
    if (!is_storage_relative(row.file_path) && is_storage_relative(current)) {
      if (auto existing = resolve_stored_path(current); existing && is_regular_file(*existing)) return asset_id;
    }
    if (auto updated = db.execute("UPDATE image_assets SET file_path = ?1, original_path = ?2 WHERE asset_id = ?3",
                                  row.file_path, row.original_path, asset_id);
        !updated) {
      return fail("Failed to update asset path: " + updated.error());
    }
    return asset_id;
  }
  const std::string asset_id = new_uuid_v4();
  if (auto inserted = db.execute(
          "INSERT INTO image_assets (asset_id, file_path, md5_hash, file_size, mime_type, created_at, source_hint, "
          "original_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          asset_id, row.file_path, row.md5_hash, static_cast<int64_t>(row.file_size), row.mime_type,
          now_seconds(), row.source_hint, row.original_path);
      !inserted) {
    return fail("Failed to insert image asset: " + inserted.error());
  }
  return asset_id;
}

Result<std::string> register_generated_image_asset(std::string_view bytes, std::string_view extension,
                                                   const std::string& folder, std::string_view source_hint) {
  const std::string md5 = md5_hex(bytes);
  const std::string normalized = normalize_image_extension(extension);
  const std::string path = folder + "/" + md5 + "." + normalized;
  auto root = canonical_storage_root();
  if (!root) return fail(root.error());
  // A file of this name holds these bytes unless it was cut short or damaged;
  // then it is replaced, atomically, rather than failing every later save. A
  // link at the name is never taken for the file: it is replaced too.
  struct stat st {};
  const bool reusable =
      ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  if (!reusable) {
    if (auto written = write_file_atomically_within_root(path, *root, bytes, kGeneratedImageLabel);
        !written) {
      return fail(written.error());
    }
  }
  if (auto verified = verify_persisted_file(path, bytes.size(), kGeneratedImageLabel); !verified) {
    return fail(verified.error());
  }
  auto relative = relativize_storage_path(path);
  if (!relative) return fail(relative.error());
  auto db = open_registry_store("Failed to open DB for asset registration: ");
  if (!db) return fail(db.error());
  auto id = register_image_asset_row(
      *db, ImageAssetRow{*relative, md5, bytes.size(), image_mime_type(normalized), std::string(source_hint), ""});
  if (!id) return fail(id.error());
  return std::string(kAssetReferencePrefix) + *id;
}

Result<std::string> lookup_image_asset_path(const std::string& asset_id) {
  auto db = kept_project_store();
  if (!db) return fail("Failed to open DB for asset lookup: " + db.error());
  const std::string not_found = "Asset not found: " + asset_id + " - ";
  auto stmt = (*db)->query("SELECT file_path FROM image_assets WHERE asset_id = ?1", asset_id);
  if (!stmt) return fail(not_found + stmt.error());
  auto row = stmt->step();
  if (!row) return fail(not_found + row.error());
  if (!*row) return fail(not_found + std::string(kNoRowsText));
  return stmt->column_text(0);
}

Result<std::string> resolve_asset_reference_path(std::string_view reference) {
  const std::string_view trimmed = trim_unicode(reference);
  if (trimmed.size() <= kAssetReferencePrefix.size() || !starts_with(trimmed, kAssetReferencePrefix)) {
    return fail("Only registered asset: media sources are accepted");
  }
  auto stored = lookup_image_asset_path(std::string(trimmed.substr(kAssetReferencePrefix.size())));
  if (!stored) return fail(stored.error());
  auto file = check_asset_file_exists(*stored);
  if (!file) return fail(file.error());
  auto canonical = canonical_existing(*file);
  if (!canonical) return fail("Failed to resolve registered asset path: " + system_error_text(errno));
  return *canonical;
}

}  // namespace vz
