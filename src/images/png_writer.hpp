// The PNG encoder of the image commands: rows filtered and deflated in strips
// of at most 1 MiB on several threads, the strips joined into one zlib stream (each
// strip primed with the 32 KiB before it, so the size stays close to a
// single-threaded encoder's); beside the answer only the strips in the making
// are held. Writes signature, IHDR, optional chunks right after IHDR, IDAT and
// IEND, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vz {

enum class PngRowFilter {
  Adaptive,  // per row, the filter with the smallest sum of absolute values
  Sub,
};

struct PngPixels {
  const uint8_t* data = nullptr;  // rows top to bottom; 16-bit samples in host byte order
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 4;         // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  int bits_per_sample = 8;  // 8 or 16
  size_t stride = 0;        // bytes from a row to the next; 0 when rows follow without padding
};

struct PngChunk {
  std::string type;  // four ASCII letters
  std::string data;
};

// The strongest of zlib's fast (greedy) levels: with adaptive row filters its
// files stay smaller than an unfiltered level-6 encoder's at a third of the
// time of a lazy level; previews, tiles and merged boards are written often.
inline constexpr int kDefaultPngDeflateLevel = 3;

struct PngWriteOptions {
  int deflate_level = kDefaultPngDeflateLevel;
  PngRowFilter filter = PngRowFilter::Adaptive;
  std::vector<PngChunk> after_header;  // written right after IHDR
  // Rows written as 8-bit RGBA whatever the pixels' layout: grey spread to
  // colour, alpha 255 where there is none, 16-bit samples rounded to 8 bits.
  bool as_rgba8 = false;
};

[[nodiscard]] Result<std::string> write_png(const PngPixels& pixels, const PngWriteOptions& options);

}  // namespace vz
