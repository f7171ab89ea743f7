// The image asset registry (`image_assets` in projects.db): one row per image
// content (MD5), located by a path relative to the storage root whenever the
// file lies below it, and named in saved documents as "asset:" + its id.
// Registration deduplicates by MD5; the open-time pass keeps paths relative.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite.hpp"
#include "platform/app_handle.hpp"

namespace vz {

inline constexpr std::string_view kImageAssetsTableSql =
    "CREATE TABLE IF NOT EXISTS image_assets ("
    "asset_id TEXT PRIMARY KEY, "
    "file_path TEXT NOT NULL, "
    "md5_hash TEXT NOT NULL, "
    "file_size INTEGER NOT NULL DEFAULT 0, "
    "mime_type TEXT NOT NULL DEFAULT 'image/png', "
    "created_at INTEGER NOT NULL, "
    "last_verified_at INTEGER, "
    "source_hint TEXT NOT NULL DEFAULT '', "
    "original_path TEXT NOT NULL DEFAULT ''); "
    "CREATE INDEX IF NOT EXISTS idx_image_assets_md5 ON image_assets(md5_hash); "
    "CREATE INDEX IF NOT EXISTS idx_image_assets_path ON image_assets(file_path);";

// The case-sensitive prefix of a registered image's reference.
inline constexpr std::string_view kAssetReferencePrefix = "asset:";

// Creates the table and its indexes when missing.
[[nodiscard]] Status ensure_image_assets_table(Db& db);

// `path` relative to `storage_root` ("/"-separated, no leading "/"; the root
// itself is "") when it is absolute, exists and lies below the root. Both are
// compared in canonical form, whole components, so a root reached through a
// symbolic link still matches; nothing otherwise.
[[nodiscard]] std::optional<std::string> relative_to_storage_root(const std::string& path,
                                                                  const std::string& storage_root);

// Rewrites absolute file_path and original_path values below the storage root
// as paths relative to it; paths outside the root stay. Answers how many
// file_path values changed.
[[nodiscard]] Result<int64_t> migrate_image_asset_paths(Db& db, const std::string& storage_root);

// Commands. Both read the file through the path guard (storage root,
// application data, temporary folder, or a file the user chose in this run)
// and compute its size and MD5 themselves.
[[nodiscard]] Result<std::string> register_image_asset(AppHandle& app, const std::string& file_path,
                                                       const std::string& md5_hash, uint64_t file_size,
                                                       const std::string& mime_type,
                                                       const std::optional<std::string>& source_hint);
// Answers "asset:{id}".
[[nodiscard]] Result<std::string> register_existing_image_as_asset(AppHandle& app, const std::string& file_path);


struct ImageAssetRow {
  std::string file_path;  // storage-relative where the file lies below the root
  std::string md5_hash;
  uint64_t file_size = 0;
  std::string mime_type;
  std::string source_hint;
  std::string original_path;
};

// "asset:" texts unchanged; existing paths below the storage root relative to
// it; others unchanged. Fails only when the storage root cannot be resolved.
[[nodiscard]] Result<std::string> relativize_storage_path(const std::string& path);
[[nodiscard]] std::string relativize_storage_path_or_keep(const std::string& path);

// MIME type of a normalised image extension ("webp", "jpg", "gif"; else PNG).
[[nodiscard]] std::string image_mime_type(std::string_view normalized_extension);

// projects.db from the project store, with `image_assets` and its columns in
// place; an open failure reads `open_failure_prefix` + the opener's text.
[[nodiscard]] Result<Db> open_registry_store(std::string_view open_failure_prefix);

// The id of the row holding this MD5, or of a new row. An existing row takes
// the new path (the newest registration wins), except that a row whose file is
// in the storage tree and still there is never repointed to a file outside it.
[[nodiscard]] Result<std::string> register_image_asset_row(Db& db, const ImageAssetRow& row);

// Writes `bytes` into `folder` as "{md5}.{extension}" (rewriting a file of that
// name whose size is wrong), verifies it and registers it; answers "asset:{id}".
[[nodiscard]] Result<std::string> register_generated_image_asset(std::string_view bytes, std::string_view extension,
                                                                 const std::string& folder);

// The stored file_path of an asset id, unchanged; no file check.
[[nodiscard]] Result<std::string> lookup_image_asset_path(const std::string& asset_id);

// The canonical path of the existing file an "asset:" reference names.
[[nodiscard]] Result<std::string> resolve_asset_reference_path(std::string_view reference);

}  // namespace vz
