// The command bindings of the agent records, live-stream turns and skill-source fetch.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> agent_commands();

}  // namespace vz
