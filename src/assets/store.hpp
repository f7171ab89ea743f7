// assets.db: where it lives, how a connection is opened and prepared (asset
// tables, their two trash columns, the generation history table with its added
// columns and indexes, and the one-time rewrite of absolute history paths), and
// the small connection and clock helpers the asset library and registry share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sqlite.hpp"
#include "core/time.hpp"

namespace vz {

inline constexpr const char* kAssetsDbFile = "assets.db";
inline constexpr std::string_view kAssetsLogTarget = "vellumora_zezaze_lib::commands::assets";

// Every store connection waits this long on a locked database before a
// statement fails as busy; writers hold the lock for single short statements.
inline constexpr int kStoreBusyTimeoutMs = 5000;

// A connection with foreign keys on and the store's busy timeout; WAL when asked.
// An open failure reads "Failed to open assets DB: {e}".
[[nodiscard]] Result<Db> open_store_connection(const std::string& path, Db::Mode mode, bool wal = false);

// The existing assets.db to read, after a stranded library was brought along;
// nothing when there is none. Never creates a file.
[[nodiscard]] std::optional<std::string> locate_asset_library_db();

// Brings a library that an earlier version kept in the application data folder
// (while projects.db already lived in the storage root) into the data folder:
// copied when the data folder has no library, its rows added when the data
// folder's library was started apart from it, nothing added when the data
// folder's library is a copy of it (that copy has been the one in use, and
// rows deleted there stay deleted). The old file is then renamed out of the
// way, so it is brought once. Runs before every open of the library.
[[nodiscard]] Status bring_stranded_library_along();

// A fresh, prepared connection to assets.db, owned and dropped by the caller.
[[nodiscard]] Result<Db> open_asset_store();

// The calling thread's kept connection to the same file, prepared once per
// connection (the history's path pass once per storage root); what the asset
// and history bodies use. The pointer lasts until the thread's next call.
[[nodiscard]] Result<Db*> kept_asset_store();

// The asset tables, their later columns and the built-in categories (which
// must exist before any asset names one).
[[nodiscard]] Status ensure_asset_tables(Db& db);
// Adds the built-in categories that are missing, stamped `now` (milliseconds).
[[nodiscard]] Status ensure_built_in_categories(Db& db, int64_t now);

// Creates generation_history when missing, adds storage_root and
// generation_cost_status when missing, then creates its indexes.
[[nodiscard]] Status ensure_generation_history_table(Db& db);

// Projects.db as the reference checks read it: the project store's file,
// opened without creating it and without touching its schema.
[[nodiscard]] Result<Db> open_project_store_for_checks();

}  // namespace vz
