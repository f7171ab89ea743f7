// The `image_assets` table of projects.db: its schema and the open-time pass
// that keeps its paths relative to the storage root. The project store owns
// the file, so it creates the table; the asset library's image registry reads
// and writes its rows.
#pragma once

#include <cstdint>
#include <string>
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

inline constexpr std::string_view kGeneratedImageLabel = "generated image";

// Creates the table and its indexes when missing.
[[nodiscard]] Status ensure_image_assets_table(Db& db);

// Rewrites absolute file_path and original_path values below the storage root
// as paths relative to it; paths outside the root stay. Answers how many
// file_path values changed.
[[nodiscard]] Result<int64_t> migrate_image_asset_paths(Db& db, const std::string& storage_root);

}  // namespace vz
