// Where the databases live: the "data" folder of the storage root in force.
// Also where maintenance looks for them, and its read-only connections.
// `ensure_db_at_data_root` moves the databases there from the application data
// folder once, copying with SQLite's online backup and never over a file that
// is already there; a configured root that cannot be reached is an error, so
// no caller silently switches to a stale copy.
#pragma once

#include <string>

#include "core/sqlite.hpp"

namespace vz {

inline constexpr const char* kDataFolderName = "data";
inline constexpr const char* kMigratedMarkerFile = ".migrated";

// The databases moved into the data folder, in this order.
inline constexpr const char* kMovedDatabases[] = {"projects.db", "assets.db", "chat.db"};

// Ok when the root's folder exists, or when it is the default root (made on
// first use); otherwise "Storage root is not reachable: {root}: {reason}".
[[nodiscard]] Status check_storage_root_reachable(const std::string& root);

// "{root}/data"
[[nodiscard]] std::string data_folder_of(const std::string& root);

// Copies the SQLite database `source` to `destination` through the online backup
// (a consistent copy that includes what the write-ahead log holds). Fails, and
// leaves the destination alone, when a file is already there.
[[nodiscard]] Status copy_database_file(const std::string& source, const std::string& destination);

[[nodiscard]] Status ensure_db_at_data_root();

// The application data folder, made when missing: where a store's file lives
// while no storage root holds it.
[[nodiscard]] Result<std::string> ensure_app_data_dir();

// Where maintenance finds a database: "data/{name}" under the root in force
// when that file is there, else {name} in the platform application data folder
// (which is not created).
[[nodiscard]] Result<std::string> assets_db_path();
[[nodiscard]] Result<std::string> projects_db_path_for_maintenance();
// Read-only connections for the maintenance scans: no file is created, no
// setting changed. "Failed to open assets DB: {e}" / "Failed to open projects DB: {e}".
[[nodiscard]] Result<Db> open_assets_db_readonly();
[[nodiscard]] Result<Db> open_projects_db_readonly();

}  // namespace vz
