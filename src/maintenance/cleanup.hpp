// The reviewed clean-up: the plan (a dated scan in four groups) and its
// execution, which checks that the scan is fresh (600 s), classifies again and
// acts only on what the user chose and confirmed.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "maintenance/records.hpp"

namespace vz {

// A request is answered within this many seconds of its scan.
inline constexpr int64_t kCleanupScanLifetimeSeconds = 600;
inline constexpr std::string_view kScanExpiredText = "Cleanup scan expired; please scan again";

// Ok when `scan_id` is "cleanup-" and a signed 64-bit decimal at most 600 s
// before `now_seconds` (the future passes).
[[nodiscard]] Status check_scan_id(std::string_view scan_id, int64_t now_seconds);

[[nodiscard]] Result<StorageCleanupPlan> get_storage_cleanup_plan(const std::optional<StorageCleanupContext>& context);
[[nodiscard]] Result<StorageCleanupResult> execute_storage_cleanup_plan(const ExecuteStorageCleanupRequest& request);
// The cache action on its own: unreferenced files of "{root}/cache".
[[nodiscard]] Result<uint64_t> clean_temp_files();

}  // namespace vz
