// src/storage: the storage root and its settings.
// Here: the storage command family the page calls (so far the root in force).
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> storage_commands();

}  // namespace vz
