// The image command family: 24 asynchronous bindings over the image bodies.
#pragma once

#include <vector>

#include "commands/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> image_commands();

}  // namespace vz
