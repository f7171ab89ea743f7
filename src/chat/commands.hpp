// The chat gateway's command table.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> chat_commands();

}  // namespace vz
