/*
 * Round-trips pixels through write_png and compares what comes back. The samples are read with
 * libpng itself in read_back, while decode_pixel_layout answers for bands and bit depth. Chunk
 * order and header fields are checked at fixed byte offsets in the written string.
 */
#include "images/png_writer.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "support/image_samples.hpp"

namespace vz {
namespace {

// The raw samples back through libpng (16-bit samples as PNG stores them, big-endian).
std::vector<uint8_t> read_back(const std::string& png, int, int) {
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(reader);
  struct Source {
    const std::string* bytes;
    size_t at;
  } source{&png, 0};
  // The lambda captures nothing, so it converts to the C function pointer libpng takes; the read
  // position travels in source, reached through the io pointer.
  png_set_read_fn(reader, &source, [](png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    std::memcpy(out, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(reader, info);
  const size_t row_bytes = png_get_rowbytes(reader, info);
  const uint32_t height = png_get_image_height(reader, info);
  std::vector<uint8_t> out(row_bytes * height);
  for (uint32_t y = 0; y < height; ++y) png_read_row(reader, out.data() + y * row_bytes, nullptr);
  png_read_end(reader, nullptr);
  png_destroy_read_struct(&reader, &info, nullptr);
  return out;
}

TEST(PngWriter, LayoutsRoundTripThroughAStrictReader) {
  for (int channels : {1, 3, 4}) {
    // Large enough to be deflated in several strips.
    const uint32_t w = 700, h = 900;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * channels);
    // Scattered values make a shifted row or swapped channel visible: samples 0, 1 and 2 are 0,
    // 187 and 119.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (PngRowFilter filter : {PngRowFilter::Adaptive, PngRowFilter::Sub}) {
      auto png = write_png(PngPixels{pixels.data(), w, h, channels, 8}, PngWriteOptions{6, filter, {}});
      ASSERT_TRUE(png) << png.error();
      EXPECT_EQ(read_back(*png, channels, 8), pixels) << channels;
    }
  }
  // Two channels are checked by band count alone. The temporary vector lives until the full
  // expression ends, so its pointer stays valid while write_png reads it.
  auto layout = decode_pixel_layout(*write_png(
      PngPixels{std::vector<uint8_t>(8, 7).data(), 2, 2, 2, 8}, PngWriteOptions{}));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bands, 2);
}

TEST(PngWriter, SixteenBitSamplesAreWrittenBigEndian) {
  std::vector<uint16_t> samples(5 * 3 * 4);
  // The largest value, 59 * 1000 + 7 = 59007, still fits 16 bits. Sample 1 is 1007, stored as 03
  // EF, so swapped bytes would not match.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 1000 + 7);
  auto png = write_png(PngPixels{reinterpret_cast<const uint8_t*>(samples.data()), 5, 3, 4, 16}, PngWriteOptions{});
  ASSERT_TRUE(png);
  const auto back = read_back(*png, 4, 16);
  ASSERT_EQ(back.size(), samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(back[2 * i] << 8 | back[2 * i + 1], samples[i]) << i;
  }
  EXPECT_EQ(decode_pixel_layout(*png)->bits, 16);
  // After the 8-byte signature and a 4-byte length, the chunk type starts at 12; width and height
  // fill 16 to 23, which puts the bit depth at 24.
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(static_cast<int>((*png)[24]), 16);
}

TEST(PngWriter, ChunksFollowTheHeaderInOrder) {
  const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
  auto png = write_png(PngPixels{pixels.data(), 4, 4, 4, 8}, PngWriteOptions{1, PngRowFilter::Sub, {{"tEXt", "k\0v"}}});
  ASSERT_TRUE(png);
  // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), then 4 more for
  // the next length: the type is at 37.
  EXPECT_EQ(png->substr(8 + 25 + 4, 4), "tEXt");
  EXPECT_EQ(png->substr(png->size() - 8, 4), "IEND");
  EXPECT_FALSE(write_png(PngPixels{pixels.data(), 0, 4, 4, 8}, PngWriteOptions{}));
}

}  // namespace
}  // namespace vz
