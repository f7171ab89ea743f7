// Removing the files of library assets and generation records deleted for
// good. A file goes only when its reference is local, it lies inside the
// application data folder, it is a regular file, and no asset, generation
// record, registry row, project image reference, canvas node or project history
// names it; a check that cannot be made keeps the file. Nothing here fails.
#pragma once

#include <string>
#include <vector>

#include "core/sqlite.hpp"

namespace vz {

// `assets` is the caller's asset store connection, after its deletion committed.
void delete_asset_file_if_unreferenced(Db& assets, const std::string& reference, const std::string& asset_id);
// An empty `generation_id` leaves no record out of the count.
void delete_generation_file_if_unreferenced(Db& assets, const std::string& reference, const std::string& generation_id);

// True when a project image reference or a registry row holds one of an
// asset's references (or the project store cannot be asked).
[[nodiscard]] bool asset_urls_referenced_by_project(const std::vector<std::string>& references);

}  // namespace vz
