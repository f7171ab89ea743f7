// The bilinear (triangle-filter) resize of previews and fitted frames: colours
// premultiplied by alpha in floating point, computed row by row straight from
// the pixels in memory on the shared helpers, so nothing beside the answer is
// as large as the picture (a premultiplied copy, or the codec's reduction
// buffers of every worker, would be).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace vz {

// Pixels in memory: rows of `stride` bytes, 1 grey, 2 grey+alpha, 3 RGB or 4
// RGBA channels of 8 or 16 bits (16-bit samples in host byte order).
struct PixelRows {
  const uint8_t* data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 4;
  int bits_per_sample = 8;
  size_t stride = 0;
};

// Exactly `width` x `height` (each at least 1) 8-bit RGBA pixels, rows top to
// bottom. Reducing, each output pixel weighs the source under a triangle as
// wide as the scale on each side; enlarging, the four nearest pixels. Edge
// pixels extend outwards.
[[nodiscard]] Result<std::string> resize_bilinear_rgba(const PixelRows& source, uint32_t width, uint32_t height);

}  // namespace vz
