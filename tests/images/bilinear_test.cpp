/*
 * Checks that bilinear resizing turns pixel rows of several layouts into tightly packed 8-bit
 * RGBA. Flat pictures show that channels, sample width and row stride are read correctly, since a
 * misread byte would alter the colour. Tiny two-pixel pictures then pin down the alpha arithmetic.
 */
#include "images/bilinear.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vz {
namespace {

// Every layout, with padded rows, keeps a flat colour when reduced or enlarged.
TEST(BilinearResize, EveryLayoutKeepsAFlatColour) {
  struct Case {
    std::string name;
    int channels;
    int bits;
    std::vector<uint16_t> sample;  // one pixel
    std::array<int, 4> rgba;
  };
  // 8-bit values widen to 16 bits by a factor of 257, as 255 * 257 = 65535, so 257 * 90 must come
  // back as 90.
  const Case cases[] = {
      {"grey", 1, 8, {90}, {90, 90, 90, 255}},
      {"grey+alpha", 2, 8, {90, 128}, {90, 90, 90, 128}},
      {"rgb", 3, 8, {10, 20, 30}, {10, 20, 30, 255}},
      {"rgba", 4, 8, {10, 20, 30, 200}, {10, 20, 30, 200}},
      {"grey 16-bit", 1, 16, {257 * 90}, {90, 90, 90, 255}},
      {"rgba 16-bit", 4, 16, {257 * 10, 257 * 20, 257 * 30, 65535}, {10, 20, 30, 255}},
  };
  for (const Case& c : cases) {
    for (const auto [from_w, from_h, to_w, to_h] : {std::array<uint32_t, 4>{37, 23, 5, 3}, {5, 3, 37, 23}}) {
      const size_t pixel_bytes = static_cast<size_t>(c.channels) * c.bits / 8;
      // Seven spare bytes end each row. They keep the 0xEE fill, a value no sample uses, so
      // reading them as pixels would show.
      const size_t stride = from_w * pixel_bytes + 7;
      std::vector<uint8_t> data(stride * from_h, 0xEE);
      for (uint32_t y = 0; y < from_h; ++y) {
        for (uint32_t x = 0; x < from_w; ++x) {
          for (int s = 0; s < c.channels; ++s) {
            uint8_t* at = data.data() + y * stride + x * pixel_bytes + s * (c.bits / 8);
            if (c.bits == 8) {
              *at = static_cast<uint8_t>(c.sample[s]);
            } else {
              // The odd stride, such as 37 * 2 + 7 = 81, puts 16-bit samples at odd addresses,
              // where a direct store would be undefined.
              std::memcpy(at, &c.sample[s], 2);
            }
          }
        }
      }
      auto out = resize_bilinear_rgba(PixelRows{data.data(), from_w, from_h, c.channels, c.bits, stride}, to_w, to_h);
      ASSERT_TRUE(out) << c.name << ": " << out.error();
      ASSERT_EQ(out->size(), size_t{to_w} * to_h * 4) << c.name;
      for (size_t i = 0; i < out->size(); i += 4) {
        // `char` may be signed, and an alpha of 200 would then compare as -56.
        const std::array<int, 4> p{static_cast<uint8_t>((*out)[i]), static_cast<uint8_t>((*out)[i + 1]),
                                   static_cast<uint8_t>((*out)[i + 2]), static_cast<uint8_t>((*out)[i + 3])};
        ASSERT_EQ(p, c.rgba) << c.name << " " << from_w << " to " << to_w << " at " << i / 4;
      }
    }
  }
}

// Colours mix weighted by their alpha: a nearly transparent pixel lends
// almost nothing, a fully transparent one nothing, and nothing shows no colour.
TEST(BilinearResize, ColoursMixPremultipliedByAlpha) {
  // Alpha averages to (2 + 254) / 2 = 128. Red is 255 * 2 / 2 / 128, about 2, and blue 255 * 254 /
  // 2 / 128, about 253 (0xFD).
  const std::vector<uint8_t> pixels{255, 0, 0, 2, 0, 0, 255, 254};
  auto mixed = resize_bilinear_rgba(PixelRows{pixels.data(), 2, 1, 4, 8, 8}, 1, 1);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, std::string("\x02\x00\xFD\x80", 4));
  const std::vector<uint8_t> clear{0, 255, 0, 0, 0, 255, 0, 0};
  auto nothing = resize_bilinear_rgba(PixelRows{clear.data(), 2, 1, 4, 8, 8}, 1, 1);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, std::string(4, '\0'));
  // Five channels match no layout and are refused.
  EXPECT_FALSE(resize_bilinear_rgba(PixelRows{pixels.data(), 2, 1, 5, 8, 10}, 1, 1));
}

}  // namespace
}  // namespace vz
