// The image asset registry table (`image_assets` in projects.db): its
// definition, and the pass that keeps stored paths relative to the storage root.
#pragma once

#include <string>
#include <optional>
#include <string_view>

#include "core/sqlite.hpp"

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

// Creates the table and its indexes when missing.
[[nodiscard]] Status ensure_image_assets_table(Db& db);

// `path` relative to `storage_root` when it is absolute and lies below it
// (whole components, symbolic links resolved); nothing otherwise.
[[nodiscard]] std::optional<std::string> relative_to_storage_root(const std::string& path,
                                                                  const std::string& storage_root);

// Rewrites absolute file_path and original_path values below the storage root
// as paths relative to it; paths outside the root stay.
[[nodiscard]] Status migrate_image_asset_paths(Db& db, const std::string& storage_root);

}  // namespace vz
