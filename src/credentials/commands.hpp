// The bindings of the provider credential commands: save, delete, the
// platform-only read back and the provider check. The store itself is the platform layer's.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> credentials_commands();

}  // namespace vz
