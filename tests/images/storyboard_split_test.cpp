/*
 * Checks how an image is cut into a grid of tiles with dividing lines removed. The arithmetic is
 * tested first, without images: sharing pixels among tiles and narrowing lines that are too thick.
 * The later tests cut real images through two entry points, one that stores the tiles as files and
 * one that answers data URLs, and compare tile pixels with the source at computed offsets.
 */
#include "images/storyboard_split.hpp"

#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::pixel_at;
using test::read_file;
using test::write_file;

TEST(SplitGrid, DistributesPixelsAndNarrowsThickLines) {
  // The remainder goes to the first parts, one pixel each: 10 = 3 * 3 + 1. Zero parts count as
  // one, and with too few pixels the last parts get none.
  EXPECT_EQ(distribute_pixels(10, 3), (std::vector<uint32_t>{4, 3, 3}));
  EXPECT_EQ(distribute_pixels(10, 0), (std::vector<uint32_t>{10}));
  EXPECT_EQ(distribute_pixels(2, 4), (std::vector<uint32_t>{1, 1, 0, 0}));
  struct Case {
    uint32_t w, h, rows, cols, thickness;
    uint32_t gap;
    std::vector<uint32_t> xs, widths, ys, heights;
  };
  // A line is narrowed until each tile keeps at least one pixel. For 1000 pixels and 3 columns the
  // limit is (1000 - 3) / 2 = 498, which leaves 4 pixels shared as 2, 1, 1. For 31 pixels and 3
  // rows it is (31 - 3) / 2 = 14.
  const Case cases[] = {
      {1000, 600, 1, 3, 10, 10, {0, 337, 674}, {327, 327, 326}, {0}, {600}},
      {1000, 600, 1, 3, 600, 498, {0, 500, 999}, {2, 1, 1}, {0}, {600}},
      // One column: only the rows bound the line.
      {100, 31, 3, 1, 50, 14, {0}, {100}, {0, 15, 30}, {1, 1, 1}},
      {7, 7, 0, 0, 3, 3, {0}, {7}, {0}, {7}},
      {10, 10, 2, 2, 0, 0, {0, 5}, {5, 5}, {0, 5}, {5, 5}},
  };
  for (const Case& c : cases) {
    auto grid = compute_split_grid(c.w, c.h, c.rows, c.cols, c.thickness);
    ASSERT_TRUE(grid) << c.w << "x" << c.h;
    EXPECT_EQ(grid->gap, c.gap);
    EXPECT_EQ(grid->xs, c.xs);
    EXPECT_EQ(grid->widths, c.widths);
    EXPECT_EQ(grid->ys, c.ys);
    EXPECT_EQ(grid->heights, c.heights);
  }
  // Three columns cannot each get a pixel out of two, even with no line at all.
  EXPECT_EQ(compute_split_grid(2, 10, 1, 3, 0).error(), "分割线过粗，无法完成切割");
  EXPECT_EQ(compute_split_grid(10, 2, 3, 1, 0).error(), "分割线过粗，无法完成切割");
}

class StoryboardSplit : public ImageEnv {};

TEST_F(StoryboardSplit, TilesHoldTheirRegionOfTheImage) {
  const RgbaImage image = test::pattern_image(301, 200, true);
  const std::string file = in_storage("boards/分镜.png");
  write_file(file, test::encoded(image, ImageFormat::Png));
  // The blanks around the path must be trimmed.
  auto tiles = split_image_source(app, " " + file + " ", 2, 3, 10);
  ASSERT_TRUE(tiles) << tiles.error();
  ASSERT_EQ(tiles->size(), 6u);
  // 301 - 2*10 = 281 -> 94, 94, 93; 200 - 10 = 190 -> 95, 95.
  const uint32_t xs[] = {0, 104, 208};
  // A tile starts after the widths and lines before it: 94 + 10 = 104, then 104 + 94 + 10 = 208.
  const uint32_t widths[] = {94, 94, 93};
  for (size_t k = 0; k < 6; ++k) {
    const std::string path = stored_file((*tiles)[k]);
    EXPECT_TRUE(path.starts_with(in_storage("assets/images/"))) << path;
    auto tile = decode_png_rgba(read_file(path));
    ASSERT_TRUE(tile);
    const uint32_t x0 = xs[k % 3];
    // Tiles are listed row by row, so the first three form the upper row; the lower one starts at
    // 95 + 10.
    const uint32_t y0 = k < 3 ? 0 : 105;
    EXPECT_EQ(tile->width, widths[k % 3]);
    EXPECT_EQ(tile->height, 95u);
    // The two opposite corners catch an offset or size that is wrong by one pixel.
    for (auto [tx, ty] : {std::pair{0u, 0u}, std::pair{tile->width - 1, tile->height - 1}, std::pair{5u, 7u}}) {
      EXPECT_EQ(pixel_at(*tile, tx, ty), pixel_at(image, x0 + tx, y0 + ty)) << "tile " << k;
    }
  }
}

TEST_F(StoryboardSplit, KeepsThePixelLayoutOfTheSource) {
  struct Case {
    std::string name, bytes;
    int bands;
  };
  const Case cases[] = {{"jpeg", test::jpeg_of(60, 40), 3},
                        {"rgba png", test::png_of(60, 40, true), 4},
                        {"grey 16-bit png", test::raw_png(60, 40, 1, 16), 1}};
  for (const Case& c : cases) {
    // The URL says PNG even for JPEG bytes; the content decides how it is decoded.
    const std::string url = "data:image/png;base64," + base64_encode(c.bytes);
    auto tiles = split_image_source(app, url, 1, 2, std::nullopt);
    ASSERT_TRUE(tiles) << c.name << ": " << tiles.error();
    auto layout = decode_pixel_layout(read_file(stored_file(tiles->front())));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->bands, c.bands) << c.name;
    // 60 / 2 = 30, so a missing thickness means no line between the tiles.
    EXPECT_EQ(layout->width, 30u) << c.name;
  }
  auto whole = split_image_source(app, "data:image/png;base64," + base64_encode(test::jpeg_of(20, 10)), 0, 0, 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 1u);
}

TEST_F(StoryboardSplit, Failures) {
  EXPECT_EQ(split_image_source(app, "  ", 2, 2, std::nullopt).error(), "Image source is empty");
  const std::string narrow = "data:image/png;base64," + base64_encode(test::png_of(2, 50));
  EXPECT_EQ(split_image_source(app, narrow, 1, 3, 0).error(), "分割线过粗，无法完成切割");
  auto not_image = split_image_source(app, "data:image/png;base64," + base64_encode("text"), 1, 1, 0);
  ASSERT_FALSE(not_image);
  EXPECT_TRUE(not_image.error().starts_with("Failed to decode source image: ")) << not_image.error();
}

TEST(SplitImage, AnswersPngDataUrls) {
  const RgbaImage image = test::pattern_image(40, 20);
  auto urls = split_image(base64_encode(test::encoded(image, ImageFormat::Png)), 1, 2, std::nullopt);
  ASSERT_TRUE(urls) << urls.error();
  ASSERT_EQ(urls->size(), 2u);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE((*urls)[1].starts_with(prefix));
  auto right = decode_png_rgba(*base64_decode((*urls)[1].substr(prefix.size())));
  ASSERT_TRUE(right);
  // With two columns and no line, the right tile starts at x = 40 / 2 = 20.
  EXPECT_EQ(pixel_at(*right, 0, 0), pixel_at(image, 20, 0));

  // This entry point takes bare base64: the prefix it puts on its answers is refused in its input.
  auto prefixed = split_image(prefix + base64_encode(test::png_of(4, 4)), 1, 1, 0);
  ASSERT_FALSE(prefixed);
  EXPECT_TRUE(prefixed.error().starts_with("Failed to decode base64: ")) << prefixed.error();
  EXPECT_TRUE(split_image(base64_encode("text"), 1, 1, 0).error().starts_with("Failed to load image: "));
}

}  // namespace
}  // namespace vz
