// What nothing refers to any more: the image registry rows no reference names,
// and the files of the application data folder's media folders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "maintenance/records.hpp"

namespace vz {

[[nodiscard]] Result<UnreferencedAssetsSummary> get_unreferenced_assets();
[[nodiscard]] Result<uint64_t> clean_unreferenced_assets();
[[nodiscard]] Result<uint64_t> prune_unreferenced_asset_files();

}  // namespace vz
