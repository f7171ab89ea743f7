// The command family of the asset library, the image asset registry and the
// generation history: argument keys and types, read in this order (the first
// bad key is the one reported). All are plain commands.
#pragma once

#include <vector>

#include "commands/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> asset_commands();

}  // namespace vz
