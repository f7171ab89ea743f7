// Opening projects.db: in the "data" folder of the storage root in force when
// the file is there, else in the application data folder, with the connection
// settings every project command relies on (WAL, synchronous NORMAL, in-memory
// temporary store, 3 s busy timeout) and the schema brought up to date.
#pragma once

#include <string>

#include "core/sqlite.hpp"

namespace vz {

inline constexpr const char* kProjectsDbFile = "projects.db";
// Other connections (image registration, agent records) hold the write lock
// only briefly; three seconds covers them without stalling the window long.
inline constexpr int kProjectsBusyTimeoutMs = 3000;

// The file the opener uses. A configured storage root that cannot be reached
// is an error rather than a reason to use the application data folder's copy.
[[nodiscard]] Result<std::string> resolve_project_db_path();

// A fresh connection, owned and dropped by the caller. Schema and path-pass
// failures are printed as warnings and the connection is still returned.
[[nodiscard]] Result<Db> open_project_store();

}  // namespace vz
