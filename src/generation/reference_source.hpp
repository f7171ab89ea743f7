// The one place where a reference video or audio entry that is not a web URL
// becomes bytes: the image source reader, whose local paths pass the path guard.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

struct ReferenceSourceBytes {
  std::string bytes;
  std::string extension;  // lower case, no dot; "png" when none can be told
};

[[nodiscard]] Result<ReferenceSourceBytes> read_image_source_for_upload(const AppHandle& app, std::string_view source);

}  // namespace vz
