// Bindings of the local media commands: the runtime check, probes, analysis,
// processing and cancelling, and file metadata and bytes.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> media_commands();

}  // namespace vz
