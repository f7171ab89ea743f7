// Opening projects.db for the project commands: the shared connection of
// storage/projects_db.hpp with the project schema brought up to date and the
// image paths moved under the storage root in force.
#pragma once

#include "core/sqlite.hpp"
#include "storage/projects_db.hpp"

namespace vz {

// A fresh connection, owned and dropped by the caller. Schema and path-pass
// failures are printed as warnings and the connection is still returned.
[[nodiscard]] Result<Db> open_project_store();

// The calling thread's kept connection (core/kept_connections.hpp): the schema
// step once per connection, the path pass once per connection and storage root.
// For the hot paths (saves, reads); the pointer lasts until the next call.
[[nodiscard]] Result<Db*> kept_project_store();

}  // namespace vz
