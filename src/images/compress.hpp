// Reference images for AI services: any image source as a JPEG data URL whose
// longer side is at most the requested dimension. A JPEG that already fits is
// passed through unchanged; anything else is decoded, scaled, flattened to RGB
// (alpha dropped) and encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// The longest side up to which a JPEG may pass through unchanged.
inline constexpr uint32_t kCompressPassThroughSide = 4096;
inline constexpr uint32_t kDefaultCompressDimension = 4096;
inline constexpr uint8_t kDefaultCompressQuality = 95;

[[nodiscard]] Result<std::string> compress_image_for_api(AppHandle& app, const std::string& source,
                                                         std::optional<uint32_t> max_dimension,
                                                         std::optional<uint8_t> quality);

}  // namespace vz
