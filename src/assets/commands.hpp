// src/assets: assets.db (library, categories, trash, paths), generation history,
// the image registry and image source reader, reference checks, media deletion.
// Here: their command family, argument keys read in order (the first bad key is
// the one reported); all are plain commands.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> assets_commands();

}  // namespace vz
