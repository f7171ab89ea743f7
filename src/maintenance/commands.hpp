// The storage command table.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> storage_commands();

}  // namespace vz
