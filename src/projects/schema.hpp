// The schema of projects.db, kept current on every open: missing tables and
// indexes are created, missing columns added after a table_info check, and NULL
// graph columns of early files repaired. Every step is idempotent and runs
// outside any transaction, so each statement takes effect by itself.
#pragma once

#include <string_view>

#include "core/sqlite.hpp"

namespace vz {

// Creates what is missing. A fatal step ends the function with its text; the
// non-fatal ones print a warning and go on.
[[nodiscard]] Status ensure_project_schema(Db& db);

}  // namespace vz
