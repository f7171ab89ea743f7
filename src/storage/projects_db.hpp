// Where projects.db lives and a connection to it with the settings every
// caller relies on (WAL, synchronous NORMAL, in-memory temporary store, 3 s busy
// timeout, checkpoints off the calling thread). The project store adds its
// schema step on top; the agent records add theirs, so neither domain opens the
// file through the other.
#pragma once

#include <string>

#include "core/sqlite.hpp"

namespace vz {

inline constexpr const char* kProjectsDbFile = "projects.db";
// Other connections (image registration, agent records) hold the write lock
// only briefly; three seconds covers them without stalling the window long.
inline constexpr int kProjectsBusyTimeoutMs = 3000;

// Where the databases' one rule places it (database_path): under the storage
// root in force, the application data folder only when no root resolves. A
// configured storage root that cannot be reached is an error rather than a
// reason to use another copy.
[[nodiscard]] Result<std::string> resolve_project_db_path();

inline constexpr DbOptions kProjectsDbOptions{.wal = true,
                                             .busy_timeout_ms = kProjectsBusyTimeoutMs,
                                             .temp_store_memory = true,
                                             .open_error_prefix = "Failed to open SQLite DB: ",
                                             .background_checkpoints = true};

// The kinds of opener failure the page tells the user about, put first in the
// text with the file's path last: "{kind}: {error} (file: {path})". Either way
// the file is left exactly as it is, for the user to recover or replace.
inline constexpr std::string_view kProjectStoreUnreadable = "PROJECT_STORE_UNREADABLE";
inline constexpr std::string_view kProjectStoreNewer = "PROJECT_STORE_NEWER";
// An open failure of the projects.db at `path` as the project commands answer it.
[[nodiscard]] std::string project_store_open_failure(const std::string& path, const std::string& error);

// Moves the databases to the data root when they are not there yet (a failed
// move is printed as a warning), then resolves the file as above.
[[nodiscard]] Result<std::string> placed_project_db_path();

// A fresh connection with the settings above, after the databases were moved
// to the data root (a failed move is printed as a warning); no schema step.
[[nodiscard]] Result<Db> open_projects_db();

}  // namespace vz
