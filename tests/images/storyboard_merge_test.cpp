/*
 * Checks how storyboard frames are merged into one PNG canvas: layout, fitting, source handling,
 * text overlay, the cell limit and the pixel drawing beneath. The fixture writes one-colour PNGs,
 * builds a request, runs the merge and decodes the stored file, so a test can compare both the
 * reported sizes and single pixels. Because the frames are flat, a pixel's value tells whether a
 * frame, a gap, a divider or an empty cell lies there. Many expected numbers depend on integer
 * rounding, so a change in rounding order shifts them.
 */
#include "images/storyboard_merge.hpp"

#include <atomic>
#include <set>

#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::LoopbackServer;
using test::pixel_at;
using test::read_file;
using test::write_file;

using Px = std::array<int, 4>;

class StoryboardMerge : public ImageEnv {
 protected:
  // A file of one colour under the temporary folder.
  std::string frame(const std::string& name, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    const std::string path = temp + "/" + name;
    write_file(path, test::encoded(test::solid_image(w, h, r, g, b), ImageFormat::Png));
    return path;
  }
  // Leaves cell_gap and outer_padding unset. Tests that keep it so expect touching cells with no
  // border: two 512-pixel cells make a canvas of exactly 1024.
  static MergeStoryboardImagesPayload payload(std::vector<std::string> sources, uint32_t rows, uint32_t cols) {
    MergeStoryboardImagesPayload p;
    p.frame_sources = std::move(sources);
    p.rows = rows;
    p.cols = cols;
    p.font_size = 10;
    p.background_color = "#102030";
    p.max_dimension = 4096;
    return p;
  }
  // The font comes through a callback, so a test can act out a machine without a usable font by
  // answering null.
  Result<MergedStoryboardImage> merge(const MergeStoryboardImagesPayload& p, bool with_font = true) {
    return merge_storyboard_images(app, p, [with_font] { return with_font ? load_overlay_font() : nullptr; });
  }
  // Reads the pixels back from the stored file, not from memory. A failed decode marks the test as
  // failed and yields an empty image.
  RgbaImage canvas_of(const MergedStoryboardImage& merged) {
    auto image = decode_png_rgba(read_file(stored_file(merged.image_path)));
    EXPECT_TRUE(image);
    return image ? *image : RgbaImage{};
  }
};

// Unscaled, the canvas is 3 * 1920 + 2 * 16 + 2 * 24 = 5840 wide, so the scale is 4096 / 5840 =
// 0.7014. Cell, gap, padding and font are each rounded after scaling, and the canvas is summed
// from the rounded parts: 3 * 1347 + 2 * 11 + 2 * 17 = 4097. The result may thus pass
// max_dimension by a pixel.
TEST_F(StoryboardMerge, LayoutScalesToTheMaximumSide) {
  const std::string f = frame("wide.png", 1920, 1080, 200, 0, 0);
  auto p = payload({f, f, f, f, f, f}, 2, 3);
  p.cell_gap = 16;
  p.outer_padding = 24;
  p.font_size = 40;
  auto merged = merge(p);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->zezaze_width, 4097u);
  EXPECT_EQ(merged->zezaze_height, 1559u);
  EXPECT_EQ(merged->cell_width, 1347u);
  EXPECT_EQ(merged->cell_height, 757u);
  EXPECT_EQ(merged->gap, 11u);
  EXPECT_EQ(merged->padding, 17u);
  EXPECT_EQ(merged->font_size, 28u);
  EXPECT_TRUE(merged->text_overlay_applied);
  const RgbaImage canvas = canvas_of(*merged);
  ASSERT_EQ(canvas.width, 4097u);
  // The cell in row 1, column 1 starts at (1375, 785); the gap before it is background.
  EXPECT_EQ(pixel_at(canvas, 1375 + 100, 785 + 100), (Px{200, 0, 0, 255}));
  EXPECT_EQ(pixel_at(canvas, 1374, 785 + 100), (Px{0x10, 0x20, 0x30, 255}));
  // Dividers lie in the left and upper cells' last column and row, not at the outer edge.
  EXPECT_EQ(pixel_at(canvas, 17 + 1347 - 1, 17 + 100), (Px{255, 255, 255, 56}));
  // Alpha 56 over an opaque frame shows that the divider replaces the pixel; blending would have
  // left alpha 255.
  EXPECT_EQ(pixel_at(canvas, 17 + 100, 17 + 757 - 1), (Px{255, 255, 255, 56}));
  // x = 4079 is the last column of the rightmost cell, which has no neighbour and so keeps the
  // frame's red.
  EXPECT_EQ(pixel_at(canvas, 2 * 1358 + 17 + 1347 - 1, 17 + 100), (Px{200, 0, 0, 255}));
}

TEST_F(StoryboardMerge, SmallFontsAreRaisedAfterScaling) {
  const std::string f = frame("square.png", 1024, 1024, 0, 90, 0);
  auto p = payload({f, f, f, f}, 2, 2);
  p.max_dimension = 1024;
  auto merged = merge(p);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->zezaze_width, 1024u);
  EXPECT_EQ(merged->zezaze_height, 1024u);
  EXPECT_EQ(merged->cell_width, 512u);
  // The scale is 1024 / 2048 = 0.5, which would turn font size 10 into 5; the lower limit lifts it
  // to 9.
  EXPECT_EQ(merged->font_size, 9u);
}

TEST_F(StoryboardMerge, FramesFitTheFirstFramesCell) {
  const std::string square = frame("sq.png", 100, 100, 0, 0, 200);
  const std::string wide = frame("wide2.png", 200, 100, 0, 200, 0);
  auto p = payload({"/no/such/file.png", square, wide}, 1, 3);
  // Upper case checks that the fit mode is matched without regard to case.
  p.image_fit = "CONTAIN";
  auto merged = merge(p);
  ASSERT_TRUE(merged) << merged.error();
  // The unreadable first source leaves its cell empty; the square defines the cells.
  EXPECT_EQ(merged->cell_width, 100u);
  const RgbaImage contain = canvas_of(*merged);
  EXPECT_EQ(pixel_at(contain, 50, 50), (Px{0, 0, 0, 90}));
  // Contained, the wide frame leaves translucent bands above and below.
  EXPECT_EQ(pixel_at(contain, 250, 50), (Px{0, 200, 0, 255}));
  // The 200x100 frame shrinks to 100x50 and leaves 25 rows free above and below. Alpha 148 is what
  // two layers of alpha 90 give: 90 + (165 * 90 + 127) / 255.
  EXPECT_EQ(pixel_at(contain, 250, 10)[3], 148);
  // With no fit mode the frame covers the cell, so the former band now shows green.
  p.image_fit = std::nullopt;
  const RgbaImage cover = canvas_of(*merge(p));
  EXPECT_EQ(pixel_at(cover, 250, 10), (Px{0, 200, 0, 255}));
}

TEST_F(StoryboardMerge, SourcesBeyondTheGridAreNeverRead) {
  std::atomic<int> hits{0};
  const std::string png = test::encoded(test::solid_image(20, 20, 1, 2, 3), ImageFormat::Png);
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/f.png", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(png, "image/png");
    });
  });
  // The grid has two cells. The blank second source uses up its cell instead of letting the third
  // move forward, so one request reaches the server.
  auto merged = merge(payload({server.url("/f.png"), " ", server.url("/f.png"), server.url("/f.png")}, 1, 2));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(merge(payload({"", "  "}, 1, 2)).error(), "没有可导出的图片");
  EXPECT_EQ(merge(payload({}, 1, 1)).error(), "没有可导出的图片");
}

TEST_F(StoryboardMerge, LabelsAndNotesUseTheSystemFont) {
  const OverlayFont* font = load_overlay_font();
  ASSERT_NE(font, nullptr) << "no system font found";
  EXPECT_EQ(load_overlay_font(), font);
  const std::string f = frame("plain.png", 400, 300, 90, 90, 90);
  auto p = payload({f, f}, 1, 2);
  p.font_size = 24;
  p.show_frame_index = true;
  p.show_frame_note = true;
  p.frame_notes = std::vector<std::string>{"远景：城市夜色", "  "};
  p.frame_index_prefix = "Shot ";
  auto with_text = merge(p);
  ASSERT_TRUE(with_text) << with_text.error();
  EXPECT_TRUE(with_text->text_overlay_applied);
  const RgbaImage canvas = canvas_of(*with_text);
  // The label box blends RGBA(0, 0, 0, 166) over the frame.
  EXPECT_EQ(pixel_at(canvas, 7, 7), (Px{31, 31, 31, 255}));
  // The note strip at the bottom of the first cell holds drawn glyphs.
  const uint32_t strip_top = 300 - 32;
  std::set<int> shades;
  for (uint32_t x = 7; x < 200; ++x) shades.insert(pixel_at(canvas, x, strip_top + 16)[0]);
  // An empty strip over a flat frame would show a single shade along this row.
  EXPECT_GT(shades.size(), 3u);
  // The blank second note draws no strip.
  EXPECT_EQ(pixel_at(canvas, 400 + 200, 300 - 5), (Px{90, 90, 90, 255}));

  // Without a font the frames stay clean and the page is told to draw text itself.
  auto without = merge(p, false);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->text_overlay_applied);
  EXPECT_EQ(pixel_at(canvas_of(*without), 7, 7), (Px{90, 90, 90, 255}));
  p.show_frame_index = false;
  p.show_frame_note = false;
  // With no text asked for, nothing is left for the page to draw, so the flag is true even without
  // a font.
  EXPECT_TRUE(merge(p, false)->text_overlay_applied);
}

TEST_F(StoryboardMerge, NotesFitOneLine) {
  const OverlayFont* font = load_overlay_font();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(fit_note_text("a\nb \t c", *font, 20, 1000), "a b c");
  const std::string cut = fit_note_text("a long note that cannot fit in the cell", *font, 20, 120);
  EXPECT_TRUE(cut.ends_with("...")) << cut;
  EXPECT_LE(font->measure(cut, 20).width, 120u);
  // When not even one character fits beside the dots, the ellipsis is returned alone.
  EXPECT_EQ(fit_note_text("镜头一镜头二", *font, 40, 5), "...");
  EXPECT_EQ(fit_note_text(" \n ", *font, 20, 5), "");
}

// rows x cols had no bound: a page could ask for millions of cells.
TEST_F(StoryboardMerge, GridSizeIsBounded) {
  const std::string f = frame("one.png", 8, 8, 1, 1, 1);
  EXPECT_EQ(merge(payload({f}, 1000, 1000)).error(), "Too many storyboard cells: 1000000 (at most 256)");
  // 16 * 16 = 256 is the largest count allowed, and one source is enough for it; the other cells
  // stay empty.
  EXPECT_TRUE(merge(payload({f}, 16, 16)));
}

TEST(MergeDrawing, ColoursAndBlending) {
  // Colours are packed with alpha in the top byte and red in the lowest, so the last two digits,
  // 80, move to the front.
  EXPECT_EQ(parse_hex_color("#ff000080"), 0x800000FFu);
  EXPECT_EQ(parse_hex_color("##0A0b0C"), 0xFF0C0B0Au);
  EXPECT_EQ(parse_hex_color("red"), kFallbackColor);
  EXPECT_EQ(parse_hex_color("#12345"), kFallbackColor);
  EXPECT_EQ(parse_hex_color(" #zz0000 "), kFallbackColor);

  RgbaImage canvas = test::solid_image(4, 4, 10, 20, 30, 200);
  // The rectangle reaches past the 4x4 canvas and must be clipped to it.
  fill_rect_rgba(canvas, 2, 2, 10, 10, 0x80326400 | 0xC8);  // RGBA(200, 0x64, 0x32, 0x80)
  // a = 128, t = 127, d = 200: A = 128 + (127 * 200 + 127) / 255 = 227.
  const int a = 128, t = 127, d = 200, out_a = a + (t * d + 127) / 255;
  auto channel = [&](int s, int c) { return std::min(255, (s * a + (c * d * t + 127) / 255 + out_a / 2) / out_a); };
  // By these formulas the pixel becomes (117, 65, 41, 228).
  EXPECT_EQ(pixel_at(canvas, 3, 3), (Px{channel(200, 10), channel(100, 20), channel(50, 30), out_a}));
  EXPECT_EQ(pixel_at(canvas, 1, 1), (Px{10, 20, 30, 200}));
  fill_rect_rgba(canvas, 0, 0, 1, 1, 0x00FFFFFF);
  EXPECT_EQ(pixel_at(canvas, 0, 0), (Px{10, 20, 30, 200}));
  fill_rect_rgba(canvas, 0, 0, 1, 1, 0xFF030201);
  EXPECT_EQ(pixel_at(canvas, 0, 0), (Px{1, 2, 3, 255}));
}

}  // namespace
}  // namespace vz
