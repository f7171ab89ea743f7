// Photos whose EXIF orientation turns or mirrors the stored pixels: one JPEG
// per orientation (1 to 8), all showing the same landscape picture of four
// coloured quarters. Every command works on the picture as it is shown: the
// inspected size and the node's ratio are the shown ones, a quarter turn
// turns what the user sees, a crop cuts what the user sees, the preview and a
// conversion show it upright and carry no orientation that would turn it again.
// (Before, all of them worked on the stored pixels: a portrait photo stored
// 1600 x 900 with orientation 6 was inspected as 1600 x 900, and its rotation
// by 90 degrees looked unchanged.)
#include <array>

#include "images/crop.hpp"
#include "images/node_image.hpp"
#include "images/transform.hpp"
#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"

namespace vz {
namespace {

using test::write_file;

// The picture as shown: a 2:1 landscape of four quarters.
constexpr uint32_t kShownWidth = 2400;
constexpr uint32_t kShownHeight = 1200;
using Colour = std::array<int, 3>;
constexpr Colour kRed{220, 30, 30}, kGreen{30, 200, 40}, kBlue{30, 40, 220}, kYellow{230, 220, 30};
// Quarters of the shown picture: top left, top right, bottom left, bottom right.
constexpr std::array<Colour, 4> kQuarters{kRed, kGreen, kBlue, kYellow};
// A JPEG's colours come back within this much of what was encoded.
constexpr int kColourTolerance = 24;

Colour shown_colour(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

// Where the pixel shown at (x, y) is stored, for EXIF orientation `o`.
std::pair<uint32_t, uint32_t> stored_position(int o, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  switch (o) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, w - 1 - x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {h - 1 - y, x};
    default: return {x, y};
  }
}

// The JPEG whose stored pixels, turned as orientation `o` says, show the picture.
std::string photo_with_orientation(int o) {
  const bool swapped = o >= 5;
  const uint32_t sw = swapped ? kShownHeight : kShownWidth;
  const uint32_t sh = swapped ? kShownWidth : kShownHeight;
  RgbaImage stored{sw, sh, std::string(static_cast<size_t>(sw) * sh * 4, '\xff')};
  for (uint32_t y = 0; y < kShownHeight; ++y) {
    for (uint32_t x = 0; x < kShownWidth; ++x) {
      const auto [sx, sy] = stored_position(o, x, y, kShownWidth, kShownHeight);
      const Colour c = shown_colour(x, y, kShownWidth, kShownHeight);
      const size_t i = (static_cast<size_t>(sy) * sw + sx) * 4;
      for (int k = 0; k < 3; ++k) stored.pixels[i + k] = static_cast<char>(c[k]);
    }
  }
  const std::string jpeg = test::encoded(stored, ImageFormat::Jpeg, 95);
  // An APP1 segment right after the start marker: "Exif", a big-endian TIFF
  // header and one IFD entry, Orientation (0x0112, SHORT, 1 value).
  std::string exif("\xFF\xE1\x00\x22" "Exif\0\0" "MM\x00\x2A\x00\x00\x00\x08" "\x00\x01"
                   "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00" "\x00\x00\x00\x00",
                   36);
  exif[29] = static_cast<char>(o);
  return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

// The four quarters of a decoded picture, each sampled at its centre, match.
void expect_quarters(const std::string& bytes, uint32_t width, uint32_t height, const std::array<Colour, 4>& quarters,
                     const std::string& what) {
  auto image = decode_rgba8(bytes);
  ASSERT_TRUE(image) << what << ": " << image.error();
  ASSERT_EQ(image->width, width) << what;
  ASSERT_EQ(image->height, height) << what;
  for (int q = 0; q < 4; ++q) {
    const uint32_t x = (q % 2 == 0 ? width / 4 : 3 * width / 4);
    const uint32_t y = (q < 2 ? height / 4 : 3 * height / 4);
    const auto got = test::pixel_at(*image, x, y);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], quarters[q][k], kColourTolerance) << what << ", quarter " << q << ", channel " << k;
    }
  }
}

class Orientation : public test::ImageEnv {};

TEST_F(Orientation, EveryCommandWorksOnThePictureAsShown) {
  // The shown picture turned a quarter clockwise: its left quarters come on top, right to left.
  const std::array<Colour, 4> turned{kBlue, kRed, kYellow, kGreen};
  const std::array<Colour, 4> left_half{kRed, kRed, kBlue, kBlue};
  for (int o = 1; o <= 8; ++o) {
    const std::string label = "orientation " + std::to_string(o);
    const std::string photo = photo_with_orientation(o);
    const std::string path = temp + "/photo-" + std::to_string(o) + ".jpg";
    write_file(path, photo);

    auto info = inspect_local_image(app, path);
    ASSERT_TRUE(info) << label << ": " << info.error();
    EXPECT_EQ(info->width, kShownWidth) << label;
    EXPECT_EQ(info->height, kShownHeight) << label;

    auto prepared = prepare_node_image(photo, "jpg", 512, "source", std::nullopt, "photo.jpg");
    ASSERT_TRUE(prepared) << label << ": " << prepared.error();
    EXPECT_EQ(prepared->aspect_ratio, "2:1") << label;
    expect_quarters(test::read_file(prepared->preview_image_path), 512, 256, kQuarters, label + ", preview");

    LocalImageTransformPayload rotate;
    rotate.source = path;
    rotate.rotation = 90;
    auto rotated = transform_local_image(app, rotate);
    ASSERT_TRUE(rotated) << label << ": " << rotated.error();
    EXPECT_EQ(rotated->width, kShownHeight) << label;
    expect_quarters(test::read_file(stored_file(rotated->source)), kShownHeight, kShownWidth, turned,
                    label + ", turned");

    for (const char* format : {"png", "webp", "jpg"}) {
      LocalImageTransformPayload convert;
      convert.source = path;
      convert.format = format;
      auto converted = transform_local_image(app, convert);
      ASSERT_TRUE(converted) << label << ": " << converted.error();
      // Read with the orientation applied: a tag left in the output would turn it a second time.
      expect_quarters(test::read_file(stored_file(converted->source)), kShownWidth, kShownHeight, kQuarters,
                      label + ", converted to " + format);
    }

    CropImageSourcePayload crop;
    crop.source = path;
    crop.crop_x = 0;
    crop.crop_y = 0;
    crop.crop_width = kShownWidth / 2;
    crop.crop_height = kShownHeight;
    auto cropped = crop_image_source(app, crop);
    ASSERT_TRUE(cropped) << label << ": " << cropped.error();
    expect_quarters(test::read_file(stored_file(*cropped)), kShownWidth / 2, kShownHeight, left_half,
                    label + ", left half");
  }
}

}  // namespace
}  // namespace vz
