// src/images: image bodies over libvips: codec, load, save, compress, crop,
// transform, persist, node images, storyboard split, merge and metadata.
//
// The image command family: 24 asynchronous bindings over the image bodies.
#pragma once

#include <vector>

#include "core/binding.hpp"

namespace vz {

[[nodiscard]] std::vector<CommandRow> images_commands();

}  // namespace vz
