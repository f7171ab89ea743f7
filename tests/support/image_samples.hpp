// Real image files for the image tests, made in memory: patterned RGBA images
// encoded as PNG, JPEG, WebP or GIF, grey and 16-bit PNGs written with libpng,
// a plain 24-bit BMP, and large flat PNGs of every layout that take little room.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "images/codec.hpp"
#include "core/png.hpp"

namespace vz::test {

// A pattern where every pixel differs from its neighbours; alpha varies
// across the rows when `with_alpha`.
inline RgbaImage pattern_image(uint32_t width, uint32_t height, bool with_alpha = false) {
  RgbaImage image{width, height, std::string(static_cast<size_t>(width) * height * 4, '\0')};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      image.pixels[i] = static_cast<char>((x * 7 + y) & 0xFF);
      image.pixels[i + 1] = static_cast<char>((y * 5 + x * 3) & 0xFF);
      image.pixels[i + 2] = static_cast<char>((x ^ y) & 0xFF);
      image.pixels[i + 3] = static_cast<char>(with_alpha ? (y * 255 / std::max<uint32_t>(height - 1, 1)) : 255);
    }
  }
  return image;
}

inline RgbaImage solid_image(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  RgbaImage image{width, height, std::string()};
  image.pixels.reserve(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    image.pixels.push_back(static_cast<char>(r));
    image.pixels.push_back(static_cast<char>(g));
    image.pixels.push_back(static_cast<char>(b));
    image.pixels.push_back(static_cast<char>(a));
  }
  return image;
}

inline std::string encoded(const RgbaImage& image, ImageFormat format, int quality = 90) {
  auto bytes = encode_rgba8(image, format, quality);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : std::string();
}

inline std::string png_of(uint32_t width, uint32_t height, bool with_alpha = false) {
  return encoded(pattern_image(width, height, with_alpha), ImageFormat::Png);
}
inline std::string jpeg_of(uint32_t width, uint32_t height, int quality = 90) {
  return encoded(pattern_image(width, height), ImageFormat::Jpeg, quality);
}

// A PNG written sample by sample: `channels` 1 (grey), 2, 3 or 4 and `bit_depth` 8 or 16.
inline std::string raw_png(uint32_t width, uint32_t height, int channels, int bit_depth, uint16_t alpha_value = 65535) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  const int color_type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                         : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                         : channels == 3 ? PNG_COLOR_TYPE_RGB
                                         : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t sample_bytes = bit_depth / 8;
  std::string row(static_cast<size_t>(width) * channels * sample_bytes, '\0');
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const bool is_alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
        const uint16_t value = is_alpha ? alpha_value : static_cast<uint16_t>((x * 4099 + y * 257 + c * 9000) & 0xFFFF);
        const size_t at = (static_cast<size_t>(x) * channels + c) * sample_bytes;
        if (bit_depth == 16) {
          row[at] = static_cast<char>(value >> 8);
          row[at + 1] = static_cast<char>(value & 0xFF);
        } else {
          row[at] = static_cast<char>(value >> 8);
        }
      }
    }
    png_write_row(png, reinterpret_cast<png_bytep>(row.data()));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An uncompressed 24-bit bottom-up BMP of one colour.
inline std::string bmp_of(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t row = (width * 3 + 3) & ~3u;
  const uint32_t size = 54 + row * height;
  std::string out(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  out[26] = 1;
  out[28] = 24;
  put32(34, row * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = 54 + static_cast<size_t>(y) * row + x * 3;
      out[at] = static_cast<char>(b);
      out[at + 1] = static_cast<char>(g);
      out[at + 2] = static_cast<char>(r);
    }
  }
  return out;
}

// The PNG layouts a flat picture can be written in.
enum class PngLayout { Grey, GreyAlpha, Palette, Rgb, Rgba };

// A PNG of `width` x `height` pixels of one value (zero samples, palette entry
// 0 black) whose data holds only its first `rows` rows (all of them by
// default): small on disk however large it is, and, when rows are missing, a
// file that fails wherever its pixels are decoded.
inline std::string flat_png(uint32_t width, uint32_t height, PngLayout layout, int bit_depth = 8,
                            std::optional<uint32_t> rows = std::nullopt) {
  auto be32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  auto chunk = [&](std::string& out, const std::string& type, const std::string& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    be32(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  struct Kind {
    char color_type;
    int samples;
  };
  const Kind kind = layout == PngLayout::Grey        ? Kind{0, 1}
                    : layout == PngLayout::GreyAlpha ? Kind{4, 2}
                    : layout == PngLayout::Palette   ? Kind{3, 1}
                    : layout == PngLayout::Rgb       ? Kind{2, 3}
                                                     : Kind{6, 4};
  std::string header;
  be32(header, width);
  be32(header, height);
  header.push_back(static_cast<char>(bit_depth));
  header.push_back(kind.color_type);
  header += std::string("\x00\x00\x00", 3);  // no interlace
  const uint32_t present = std::min(rows.value_or(height), height);
  const size_t row_bytes = (size_t{width} * kind.samples * bit_depth + 7) / 8;
  const std::string row(1 + row_bytes, '\0');  // filter byte "none", then zeros
  std::string buffer(deflateBound(nullptr, row.size()) + 64, '\0');
  std::string deflated;
  z_stream z{};
  deflateInit(&z, 1);
  for (uint32_t y = 0; y < present; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, y + 1 == present ? Z_FINISH : Z_NO_FLUSH);
      deflated.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string png("\x89PNG\r\n\x1a\n");
  chunk(png, "IHDR", header);
  if (layout == PngLayout::Palette) chunk(png, "PLTE", std::string(3, '\0'));
  chunk(png, "IDAT", deflated);
  chunk(png, "IEND", "");
  return png;
}

// An 8-bit RGB PNG of black pixels (see flat_png): a decode of width * height * 3 bytes.
inline std::string black_png(uint32_t width, uint32_t height, std::optional<uint32_t> rows = std::nullopt) {
  return flat_png(width, height, PngLayout::Rgb, 8, rows);
}

// The RGBA pixel at (x, y).
inline std::array<int, 4> pixel_at(const RgbaImage& image, uint32_t x, uint32_t y) {
  const size_t i = (static_cast<size_t>(y) * image.width + x) * 4;
  return {static_cast<uint8_t>(image.pixels[i]), static_cast<uint8_t>(image.pixels[i + 1]),
          static_cast<uint8_t>(image.pixels[i + 2]), static_cast<uint8_t>(image.pixels[i + 3])};
}

}  // namespace vz::test
