// The shell's own commands: frontend_ready and get_runtime_system_info.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> shell_commands();

}  // namespace vz
