// src/generation: generation jobs (store, image, audio and video jobs, polls),
// media task documents, the platform's media and account, provider keys.
//
// The bindings of the generation job, provider and platform account commands.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> generation_commands();

}  // namespace vz
