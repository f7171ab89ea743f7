// Handing an image to places outside the canvas: a guarded local image file as
// a data URL, and any image source onto the system clipboard as RGBA pixels.
#pragma once

#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

[[nodiscard]] Result<std::string> load_image(AppHandle& app, const std::string& file_path);
[[nodiscard]] Status copy_image_source_to_clipboard(AppHandle& app, const std::string& source);

}  // namespace vz
