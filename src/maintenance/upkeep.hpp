// Database upkeep: VACUUM of both databases, the health check of the stored
// media paths and the repair that removes library rows whose files are gone.
// Paths are judged by the storage reference keys: web, data, blob and asset
// texts (any letter case) are never checked, relative paths lie under the root.
#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "maintenance/records.hpp"

namespace vz {

// The first missing paths listed in a health summary.
inline constexpr size_t kMaxListedBrokenPaths = 10;

[[nodiscard]] Status vacuum_projects_db();
[[nodiscard]] Status vacuum_assets_db();
[[nodiscard]] AssetHealthSummary quick_health_check();
[[nodiscard]] Result<uint64_t> repair_broken_assets();

}  // namespace vz
