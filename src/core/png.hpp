// Decoding a PNG to 8-bit RGBA (libpng), for the window icon and small images.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pixels;  // width * height * 4 bytes, rows top to bottom
};

[[nodiscard]] Result<RgbaImage> decode_png_rgba(std::string_view bytes);

}  // namespace vz
