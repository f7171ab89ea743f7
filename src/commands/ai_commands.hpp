// The bindings of the generation job, provider and platform account commands.
#pragma once

#include <vector>

#include "commands/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> ai_commands();

}  // namespace vz
