// Where the databases live: the "data" folder of the storage root in force,
// by one rule for every database, also one first made after the databases of
// an older layout were moved there; where maintenance looks for them, and its
// read-only connections. `ensure_db_at_data_root` copies the databases of the
// older layout (directly in the application data folder) into the data folder
// once, with SQLite's online backup and never over a file that is already
// there; a configured root that cannot be reached is an error, so no caller
// silently switches to a stale copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite.hpp"

namespace vz {

inline constexpr const char* kDataFolderName = "data";
inline constexpr const char* kMigratedMarkerFile = ".migrated";

// The databases of the data folder, in the order the older layout is copied.
inline constexpr const char* kMovedDatabases[] = {"projects.db", "assets.db", "chat.db"};

// A copy brought into the data folder is renamed to this name beside it (with
// "-2", "-3", ... when taken), so it is never brought along twice and stays
// as a backup nothing reads.
inline constexpr std::string_view kBroughtAlongSuffix = ".moved-to-storage-root";

// "{root}/data"
[[nodiscard]] std::string data_folder_of(const std::string& root);

// Database `name` under `root`: "data/{name}", else "{name}" directly in the
// root (a root laid out flat), whichever is there; nothing when neither is.
// An error when the folder holding it cannot be read.
[[nodiscard]] Result<std::optional<std::string>> placed_database_in(const std::string& root, std::string_view name);

// Who asks for a database's path: an opener (which then creates the file) or
// a maintenance step (which never creates anything).
enum class DatabaseUse { Open, Maintenance };

// The one rule for every database the storage root holds: where it is under
// the root in force, else "data/{name}", where it is made (an opener gets the
// data folder created). Only when no root resolves does an opener fall back
// to the application data folder; maintenance then answers the root's error.
// For an opener, a configured root that cannot be reached is an error.
[[nodiscard]] Result<std::string> database_path(std::string_view name, DatabaseUse use);

// Copies the SQLite database `source` to `destination` through the online backup
// (a consistent copy that includes what the write-ahead log holds). Fails, and
// leaves the destination alone, when a file is already there.
[[nodiscard]] Status copy_database_file(const std::string& source, const std::string& destination);

// The older layout: when the root holds no projects.db yet and the
// application data folder does, the databases found there are copied into the
// data folder (never over a file), and `.migrated` is written. The sources
// stay: the application data folder's projects.db is also the job store.
[[nodiscard]] Status ensure_db_at_data_root();

// A copy of `name` in the application data folder that belongs in the data
// folder of the root in force (a library an earlier version kept there while
// the root already held projects.db); nothing when there is none, or when no
// reachable root resolves.
[[nodiscard]] std::optional<std::string> stranded_database(std::string_view name);
// Renames a copy that was brought into the data folder out of the way,
// together with its "-wal" and "-shm" files (see kBroughtAlongSuffix).
[[nodiscard]] Status retire_brought_database(const std::string& path);

// The application data folder, made when missing: where a store's file lives
// while no storage root resolves.
[[nodiscard]] Result<std::string> ensure_app_data_dir();

// Where maintenance finds a database (database_path for maintenance).
[[nodiscard]] Result<std::string> assets_db_path();
[[nodiscard]] Result<std::string> projects_db_path_for_maintenance();
// Read-only connections for the maintenance scans: no file is created, no
// setting changed. "Failed to open assets DB: {e}" / "Failed to open projects DB: {e}".
[[nodiscard]] Result<Db> open_assets_db_readonly();
[[nodiscard]] Result<Db> open_projects_db_readonly();

}  // namespace vz
