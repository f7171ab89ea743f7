// Opening projects.db: in the "data" folder of the storage root in force, or in
// the application data folder when no root can be resolved, with the
// connection settings every project command relies on.
#pragma once

#include "core/sqlite.hpp"

namespace vz {

inline constexpr const char* kProjectsDbFile = "projects.db";
inline constexpr int kProjectsBusyTimeoutMs = 3000;

[[nodiscard]] Result<Db> open_project_store();

}  // namespace vz
