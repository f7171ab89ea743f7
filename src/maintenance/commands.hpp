// The maintenance command table: the storage commands.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> maintenance_commands();

}  // namespace vz
