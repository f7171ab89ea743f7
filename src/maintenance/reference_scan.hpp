// The reference scan (every string the open canvas, the project documents,
// the library and the generation history hold, filed by protection reason),
// the material classification built on it, and the cache counting and
// deletion that only remove what no reference protects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "maintenance/records.hpp"
#include "storage/reference_keys.hpp"

namespace vz {

struct FileTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// The material folders the classification walks, in order.
inline constexpr const char* kMaterialFolders[] = {"images", "videos", "audios", "music",
                                                   "tts",    "assets", "media",  "director3d"};

// Never fails; a database that exists but cannot be read marks the scan
// incomplete (deleting callers then stop).
[[nodiscard]] ReferenceScan scan_project_references(const std::string& storage_root,
                                                    const std::optional<StorageCleanupContext>& context);
[[nodiscard]] FileTotals count_unprotected_files(const std::string& path, const ReasonMap& path_reasons);
[[nodiscard]] Result<FileTotals> delete_unprotected_files(const std::string& folder, const ReasonMap& path_reasons);

struct MaterialClassification {
  std::vector<StorageCleanupItem> items;
  std::optional<std::string> incomplete;  // as in ReferenceScan
};
[[nodiscard]] MaterialClassification classify_material(const std::string& storage_root,
                                                       const std::optional<StorageCleanupContext>& context);
// The same over a scan the caller made already (with the same root and context).
[[nodiscard]] MaterialClassification classify_material(const std::string& storage_root, const ReferenceScan& scan);

}  // namespace vz
