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
#include "projects/image_assets_table.hpp"
#include "platform/app_handle.hpp"
#include "storage/reference_keys.hpp"  // kAssetReferencePrefix, the reference forms

namespace vz {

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
// The same on the calling thread's kept connection (projects/store.hpp), which
// spares a registration the open and, when no other connection is open, the
// checkpoint that closing the last one makes (a sync of the file system's
// journal, slow right after a large file was written).
[[nodiscard]] Result<Db*> kept_registry_store(std::string_view open_failure_prefix);

// The id of the row holding this MD5, or of a new row. An existing row takes
// the new path (the newest registration wins), except that a row whose file is
// in the storage tree and still there is never repointed to a file outside it.
[[nodiscard]] Result<std::string> register_image_asset_row(Db& db, const ImageAssetRow& row);

// Writes `bytes` into `folder` as "{md5}.{extension}" (rewriting a file of that
// name whose size is wrong), verifies it and registers it; answers "asset:{id}".
// A new row takes `source_hint`.
[[nodiscard]] Result<std::string> register_generated_image_asset(std::string_view bytes, std::string_view extension,
                                                                 const std::string& folder,
                                                                 std::string_view source_hint = {});

// The stored file_path of an asset id, unchanged; no file check.
[[nodiscard]] Result<std::string> lookup_image_asset_path(const std::string& asset_id);

// The canonical path of the existing file an "asset:" reference names.
[[nodiscard]] Result<std::string> resolve_asset_reference_path(std::string_view reference);

}  // namespace vz
