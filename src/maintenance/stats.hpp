// Storage statistics: one walk of the root by folder and extension, the
// databases with their companions, the orphans of the media folders, the
// vacuum estimate and the generation history's trash.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/result.hpp"
#include "maintenance/records.hpp"

namespace vz {

struct TrashStats {
  uint64_t rows = 0;
  uint64_t bytes = 0;
};

// The file plus its "-wal" and "-shm" companions; missing ones count 0.
[[nodiscard]] uint64_t database_file_size(const std::string& path);
// Library URLs (through local_reference_path), project image paths and
// registry paths, as stored. Never fails; unreadable sources add nothing.
[[nodiscard]] std::unordered_set<std::string> referenced_file_set();

[[nodiscard]] Result<TrashStats> collect_trash_stats();
[[nodiscard]] Result<StorageStats> get_storage_stats();

}  // namespace vz
