// Images and media as "asset:" references: files under the storage root named by
// the MD5 of their bytes, written atomically, and registered as rows of
// `image_assets` in projects.db (always opened through the project store).
// Also the registry look-up that turns a reference back into its stored path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace vz {

inline constexpr std::string_view kGeneratedImageLabel = "generated image";
inline constexpr std::string_view kMediaLabel = "media";

// ---- files ----------------------------------------------------------------------

// ".{name}.tmp-{pid}-{ms}-{n}" beside `target`; n counts up within the process,
// so two writes in one millisecond never share a temporary file.
[[nodiscard]] Result<std::string> temp_file_path_for(const std::string& target);
// The target keeps its old state or holds all of `bytes` (exclusive temporary
// file, flushed to disk, renamed into place, then verified).
[[nodiscard]] Status write_file_atomically(const std::string& target, std::string_view bytes, std::string_view label);
// A regular file of exactly `expected_size` bytes.
[[nodiscard]] Status verify_persisted_file(const std::string& path, uint64_t expected_size, std::string_view label);
// "cache" under the storage root, created when missing.
[[nodiscard]] Result<std::string> ensure_cache_folder();

// ---- registry ----------------------------------------------------------------------

// The stored file_path of an asset id (text exactly as given), unchanged.
[[nodiscard]] Result<std::string> lookup_image_asset_path(const std::string& asset_id);
// "asset:" texts unchanged; paths inside the storage root relative to it; others unchanged.
[[nodiscard]] Result<std::string> relativize_storage_path(const std::string& path);
// MIME type of a normalised image extension (webp, jpg, gif; else image/png).
[[nodiscard]] std::string image_mime_type(std::string_view normalized_extension);

struct ImageAssetRow {
  std::string file_path;  // storage-relative (forward slashes), or as the caller registers it in place
  std::string md5_hash;
  uint64_t file_size = 0;
  std::string mime_type;
  std::string source_hint;
  std::string original_path;
};

// projects.db from the project store, with `image_assets` and its columns in place.
[[nodiscard]] Result<Db> open_image_registry(std::string_view open_failure_prefix);
// The id of the row with this MD5 (its path re-pointed to this file), or of a new
// row. A row whose stored file lies in the storage tree and still exists is never
// re-pointed to a file outside that tree.
[[nodiscard]] Result<std::string> register_image_asset_row(Db& db, const ImageAssetRow& row);
// Writes the bytes (when no file of their name exists) into `folder`, named by
// MD5 and extension, verifies, registers; answers "asset:{id}".
[[nodiscard]] Result<std::string> register_generated_image_asset(std::string_view bytes, std::string_view extension,
                                                                 const std::string& folder);
// Into "images" (or "{sub_dir}/images") under the storage root; `sub_dir` must
// be relative and free of "..".
[[nodiscard]] Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                                      const std::optional<std::string>& sub_dir);

}  // namespace vz
