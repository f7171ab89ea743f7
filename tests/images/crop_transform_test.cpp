/*
 * Tests cropping, transforming and inspecting images, from pure arithmetic up to stored files. The
 * rule tests call the size and rectangle functions directly with tables of numbers and need no
 * files. The fixture tests write a source under the storage root, run a command, then follow the
 * returned reference to the stored file and decode it to compare pixels, format and size. Two of
 * them pin down the order of the refusals, because several limits can apply to one image and the
 * text shows which was judged first.
 */
#include "images/crop.hpp"
#include "images/transform.hpp"

#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::pixel_at;
using test::read_file;
using test::write_file;

// The rectangle is worked out from the image size and these fields alone, so the source is a dummy
// text. Leaving out the four numbers makes the ratio decide.
CropImageSourcePayload crop_payload(std::optional<std::string> ratio, std::optional<double> x = {},
                                    std::optional<double> y = {}, std::optional<double> w = {},
                                    std::optional<double> h = {}) {
  return CropImageSourcePayload{"unused", std::move(ratio), x, y, w, h};
}

TEST(CropRules, RectanglesFromRatiosAndExplicitValues) {
  struct Case {
    uint32_t w, h;
    CropImageSourcePayload payload;
    CropRect expected;
  };
  // Stands for a number that is present but unusable, which must be handled like a missing one.
  const double nan = std::nan("");
  // Ratio crops are centred, and size and offset are each cut down from the unrounded value. For
  // 16:9 in 1000x1000 the height is 562.5, stored as 562, and the top is (1000 - 562.5) / 2 =
  // 218.75, stored as 218; starting from 562 would give 219. Explicit values are cut down too,
  // then held inside the image with at least one pixel each way: x 1910.7 becomes 1910, leaving 10
  // of the 100 columns asked for, y -5 becomes 0, and height 0.5 becomes 1.
  const Case cases[] = {
      {1920, 1080, crop_payload(std::nullopt), {420, 0, 1080, 1080}},
      {1920, 1080, crop_payload("1:1"), {420, 0, 1080, 1080}},
      {1000, 1000, crop_payload("16:9"), {0, 218, 1000, 562}},
      {1000, 500, crop_payload(" 4 : 3 "), {166, 0, 666, 500}},
      {1920, 1080, crop_payload("16:9"), {0, 0, 1920, 1080}},
      {1366, 768, crop_payload("16:9"), {0, 0, 1365, 768}},
      {1001, 1000, crop_payload("1:1"), {0, 0, 1000, 1000}},
      {640, 480, crop_payload("FREE"), {0, 0, 640, 480}},
      {640, 480, crop_payload(""), {0, 0, 640, 480}},
      {640, 480, crop_payload("16-9"), {0, 0, 640, 480}},
      {640, 480, crop_payload("0:1"), {0, 0, 640, 480}},
      {640, 480, crop_payload("-4:3"), {0, 0, 640, 480}},
      {640, 480, crop_payload("a:3"), {0, 0, 640, 480}},
      {1920, 1080, crop_payload("free", 1910.7, -5, 100, 0.5), {1910, 0, 10, 1}},
      {1920, 1080, crop_payload("free", 5000, 5000, 10, 10), {1919, 1079, 1, 1}},
      {1920, 1080, crop_payload("free", 10.9, 20.2, 30.8, 40.1), {10, 20, 30, 40}},
      // A zero width or a missing number falls back to the ratio.
      {1920, 1080, crop_payload("1:1", 0, 0, 0, 10), {420, 0, 1080, 1080}},
      {1920, 1080, crop_payload("1:1", nan, 0, 10, 10), {420, 0, 1080, 1080}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_crop_rect(c.w, c.h, c.payload), c.expected)
        << c.w << "x" << c.h << " " << c.payload.aspect_ratio.value_or("(none)");
  }
  EXPECT_DOUBLE_EQ(*parse_crop_aspect_ratio("16:9"), 16.0 / 9.0);
  // "Free" in any letter case yields no ratio at all, which leaves the whole image when no
  // rectangle is given.
  EXPECT_FALSE(parse_crop_aspect_ratio("Free"));
}

class CropTransform : public ImageEnv {
 protected:
  // Returns the full path, which the commands take as a source.
  std::string put(const std::string& name, const std::string& bytes) {
    write_file(in_storage("work/" + name), bytes);
    return in_storage("work/" + name);
  }
};

TEST_F(CropTransform, CropKeepsPixelsAndLayout) {
  // A pattern with varying pixels and alpha, so a shifted crop or a lost channel would show up in
  // the comparisons.
  const RgbaImage image = test::pattern_image(300, 200, true);
  const std::string source = put("a.png", test::encoded(image, ImageFormat::Png));
  CropImageSourcePayload payload{source, std::string("free"), 10, 20, 30, 40};
  auto cropped = crop_image_source(app, payload);
  ASSERT_TRUE(cropped) << cropped.error();
  // The command returns a reference, not a path; stored_file turns it into the file to read.
  auto result = decode_png_rgba(read_file(stored_file(*cropped)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->width, 30u);
  EXPECT_EQ(result->height, 40u);
  EXPECT_EQ(pixel_at(*result, 0, 0), pixel_at(image, 10, 20));
  // The last pixel checks the far edge: (10 + 29, 20 + 39) is (39, 59) in the source. With the
  // first pixel it fixes both offset and extent.
  EXPECT_EQ(pixel_at(*result, 29, 39), pixel_at(image, 39, 59));
  // Repeating a crop must return the same reference instead of a second entry.
  EXPECT_EQ(*crop_image_source(app, payload), *cropped);

  payload.source = put("b.jpg", test::jpeg_of(80, 60));
  payload.aspect_ratio = std::nullopt;
  // One missing number makes the whole rectangle invalid, though y, width and height are still
  // set. With no ratio either, the default 1:1 applies and 80x60 gives a 60 pixel square.
  payload.crop_x = std::nullopt;
  auto square = crop_image_source(app, payload);
  ASSERT_TRUE(square);
  auto layout = decode_pixel_layout(read_file(stored_file(*square)));
  // Three bands show that a JPEG source does not gain an alpha channel by being cropped.
  EXPECT_EQ(layout->bands, 3);
  EXPECT_EQ(layout->width, 60u);
  EXPECT_EQ(crop_image_source(app, CropImageSourcePayload{" "}).error(), "Image source is empty");
}

TEST(TransformRules, TargetSizes) {
  struct Case {
    uint32_t w, h;
    std::optional<uint32_t> width, height, max;
    std::optional<bool> preserve;
    TargetSize expected;
  };
  // With the ratio kept, a box of 1000x1000 is filled by the smaller scale: min(1000/4000,
  // 1000/3000) = 0.25, giving 1000x750. One given side sets the other. A width of 20000 is first
  // held to 16384, then the height follows as 16384 * 3 / 4 = 12288. A width of 0 counts as 1, and
  // the height does not fall below 1. The maximum dimension only shrinks, so 8000 leaves 4000x3000
  // alone.
  const Case cases[] = {
      {4000, 3000, 1024, {}, {}, {}, {1024, 768}},
      {4000, 3000, 1000, 1000, {}, {}, {1000, 750}},
      {4000, 3000, 1000, 1000, {}, false, {1000, 1000}},
      {4000, 3000, {}, {}, 1600, {}, {1600, 1200}},
      {3000, 4000, {}, 1000, {}, {}, {750, 1000}},
      {4000, 3000, 20000, {}, {}, {}, {16384, 12288}},
      {4000, 3000, 0, {}, {}, {}, {1, 1}},
      {4000, 3000, {}, {}, 8000, {}, {4000, 3000}},
  };
  for (const Case& c : cases) {
    LocalImageTransformPayload p;
    p.width = c.width;
    p.height = c.height;
    p.max_dimension = c.max;
    p.preserve_aspect_ratio = c.preserve;
    EXPECT_EQ(transform_target_size(c.w, c.h, p), c.expected) << c.width.value_or(0) << " " << c.height.value_or(0);
  }
  // 10000 * 10000 is exactly 100,000,000 pixels and still allowed, while one more row is not.
  EXPECT_TRUE(check_image_dimensions(10000, 10000));
  EXPECT_EQ(check_image_dimensions(10000, 10001).error(), "Image pixel count exceeds the supported safety limit");
  // Only 2,000,000 pixels, so it is the side limit that refuses here and not the pixel count.
  EXPECT_EQ(check_image_dimensions(20000, 100).error(), "Image dimensions exceed the supported maximum of 16384px");
  EXPECT_EQ(check_image_dimensions(0, 1).error(), "Image dimensions must be greater than zero");
  EXPECT_EQ(*normalize_output_format(" JPEG "), "jpg");
  EXPECT_EQ(normalize_output_format("").error(), "Unsupported local image output format: ");
  // The text carries the trimmed, lower-case form, hence "gif" for "GIF".
  EXPECT_EQ(normalize_output_format("GIF").error(), "Unsupported local image output format: gif");
  // BMP can be read but is not kept as an output format, so PNG takes its place.
  EXPECT_EQ(default_output_format("bmp"), "png");
  EXPECT_EQ(mime_type_for_format("tif"), "image/tiff");
}

TEST_F(CropTransform, InspectReportsHeaderAndLayout) {
  auto jpeg = inspect_local_image(app, put("photo.jpg", test::jpeg_of(1920, 1080)));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->format, "jpg");
  EXPECT_EQ(jpeg->mime_type, "image/jpeg");
  EXPECT_FALSE(jpeg->has_alpha);
  EXPECT_DOUBLE_EQ(jpeg->aspect_ratio, 1.7777777777777777);
  // The first 40 characters are enough to pin the field names and their order in the JSON, width,
  // height, then format.
  EXPECT_EQ(write_json(encode_json(*jpeg)).substr(0, 40), R"({"width":1920,"height":1080,"format":"jp)");

  const std::string opaque_rgba = test::encoded(test::pattern_image(10, 10), ImageFormat::Png);
  auto png = inspect_local_image(app, put("opaque.png", opaque_rgba));
  // Reports that the file has an alpha channel, even if no pixel in it is transparent.
  EXPECT_TRUE(png->has_alpha);
  EXPECT_EQ(png->byte_size, opaque_rgba.size());
  EXPECT_EQ(inspect_local_image(app, put("g.gif", test::encoded(test::pattern_image(3, 3), ImageFormat::Gif)))->format,
            "gif");
  EXPECT_EQ(inspect_local_image(app, put("b.bmp", test::bmp_of(3, 3, 1, 2, 3)))->mime_type, "image/bmp");

  // Too large by its header: refused before any pixel is decoded.
  const std::string wide = test::encoded(test::solid_image(20000, 1, 0, 0, 0), ImageFormat::Png);
  EXPECT_EQ(inspect_local_image(app, put("wide.png", wide)).error(),
            "Image dimensions exceed the supported maximum of 16384px");
  EXPECT_TRUE(inspect_local_image(app, put("x.ico", "not an icon")).error().starts_with("Failed to inspect image dimensions: "));
}

// The transform refuses a source too large from its header, as the decode and
// the size limits would (in that order), without reading its rows (cut off
// after a few here, which a decode would find).
TEST_F(CropTransform, ASourceTooLargeIsRefusedFromItsHeader) {
  LocalImageTransformPayload wide;
  // One column over the side limit. Its 16385 * 64 pixels are well within the decode budget, so
  // the size limit is the one that answers.
  wide.source = put("wide.png", test::black_png(16385, 64, 4));
  EXPECT_EQ(transform_local_image(app, wide).error(), "Image dimensions exceed the supported maximum of 16384px");
  LocalImageTransformPayload huge;
  // Breaks the side limit, the pixel limit and the decode budget together; the budget must answer
  // first. 20000 * 20000 pixels at 7 bytes each (3 decoded plus 4 for working) are the 2800000000
  // in the text.
  huge.source = put("huge.png", test::black_png(20000, 20000, 4));
  EXPECT_EQ(
      transform_local_image(app, huge).error(),
      "Failed to decode local image: Memory limit exceeded: the image needs 2800000000 bytes, more than 536870912");
}

// An upscale could be stored at a size whose decode the budget refuses, and
// then nothing opened it. The output's decode is judged as a source's would
// be, before the source is decoded: a target of W x H fits, one row more is
// refused with the codec's text, and nothing is stored.
TEST_F(CropTransform, AnOutputBeyondTheDecodeBudgetIsRefused) {
  using test::PngLayout;
  struct Case {
    const char* name;
    PngLayout layout;
    int bits;
    const char* format;
    uint32_t decoded_bytes_per_pixel;  // as the output is opened again
  };
  // The last column depends on the output format, not only on the source: grey stays grey in PNG
  // but is opened as three channels from JPEG or WebP, and 16-bit samples count double only where
  // the output stays PNG.
  const Case cases[] = {
      {"RGBA", PngLayout::Rgba, 8, "png", 4},
      {"RGB", PngLayout::Rgb, 8, "png", 3},
      {"palette", PngLayout::Palette, 8, "png", 3},
      {"grey+alpha", PngLayout::GreyAlpha, 8, "png", 2},
      {"16-bit grey", PngLayout::Grey, 16, "png", 2},
      {"16-bit RGB", PngLayout::Rgb, 16, "png", 6},
      {"16-bit RGBA", PngLayout::Rgba, 16, "png", 8},
      {"grey as JPEG", PngLayout::Grey, 8, "jpg", 3},
      {"RGBA as JPEG", PngLayout::Rgba, 8, "jpg", 3},
      {"grey as WebP", PngLayout::Grey, 8, "webp", 3},
      {"16-bit grey+alpha as WebP", PngLayout::GreyAlpha, 16, "webp", 4},
  };
  const int64_t stored_before = registry_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = test::flat_png(64, 64, c.layout, c.bits);
    LocalImageTransformPayload payload;
    payload.source = put(std::string(c.name) + ".png", bytes);
    payload.format = c.format;
    // Without this the square source would force a square target, and the exact width and height
    // below could not be reached.
    payload.preserve_aspect_ratio = false;
    // The budget counts the decoded pixel plus a second buffer of at least 4 bytes a pixel: RGB
    // costs 3 + 4 = 7, 16-bit RGBA 8 + 8 = 16.
    const uint64_t per_pixel = c.decoded_bytes_per_pixel + std::max<uint32_t>(c.decoded_bytes_per_pixel, 4);
    // The largest width that fits when the height is at the side limit. For RGBA, 536870912 / 8 /
    // 16384 is exactly 4096; for RGB the division by 7 ends in 4681 after rounding down.
    const uint32_t rows = static_cast<uint32_t>(kMaxDecodedImageBytes / per_pixel / kMaxImageSide);
    payload.width = rows;
    payload.height = kMaxImageSide;
    // Predicts the output's header from the source's header and the request, so the fitting size
    // is judged without building a huge image.
    const ImageHeader at = transform_output_header(*probe_image_header(bytes), payload, c.format);
    EXPECT_EQ(at.width, rows);
    EXPECT_EQ(at.height, kMaxImageSide);
    EXPECT_LE(at.decoded_bytes, kMaxDecodedImageBytes);
    EXPECT_TRUE(check_decoded_size(at));
    // For RGBA this is 4097 * 16384 * 8 = 537001984 bytes, one column past the budget.
    payload.width = rows + 1;
    EXPECT_EQ(transform_local_image(app, payload).error(),
              "Memory limit exceeded: the image needs " +
                  std::to_string(uint64_t{kMaxImageSide} * (rows + 1) * per_pixel) + " bytes, more than 536870912");
  }
  // Compared once after all cases, so a single refused transform that left a row behind would be
  // noticed.
  EXPECT_EQ(registry_count(), stored_before);
  // 8-bit grey fits the budget up to the pixel limit, which refuses first.
  LocalImageTransformPayload grey;
  // Grey costs 1 + 4 = 5 bytes a pixel, so the budget would allow about 107 million pixels, more
  // than the pixel limit does.
  grey.source = put("grey.png", test::flat_png(64, 64, PngLayout::Grey));
  grey.width = kMaxImageSide;
  grey.height = static_cast<uint32_t>(kMaxImagePixels / kMaxImageSide) + 1;
  grey.preserve_aspect_ratio = false;
  EXPECT_EQ(transform_local_image(app, grey).error(), "Image pixel count exceeds the supported safety limit");
}

TEST_F(CropTransform, RotateFlipAndResize) {
  const RgbaImage image = test::pattern_image(40, 30, true);
  const std::string source = put("t.png", test::encoded(image, ImageFormat::Png));
  // Takes the payload by value and fills in the source, so each caller sets only the operation it
  // tests. Returns the command's answer together with the decoded pixels.
  auto transformed = [&](LocalImageTransformPayload p) {
    p.source = source;
    auto result = transform_local_image(app, p);
    EXPECT_TRUE(result) << result.error();
    return std::pair{*result, *decode_png_rgba(read_file(stored_file(result->source)))};
  };
  LocalImageTransformPayload quarter;
  // 450 is reduced to 90, a quarter turn clockwise, which swaps 40x30 into 30x40.
  quarter.rotation = 450;
  auto [rotated_info, rotated] = transformed(quarter);
  EXPECT_EQ(rotated_info.width, 30u);
  EXPECT_EQ(rotated_info.height, 40u);
  // The pixel at (x, y) of an image of height H moves to (H - 1 - y, x).
  EXPECT_EQ(pixel_at(rotated, 30 - 1 - 5, 7), pixel_at(image, 7, 5));

  LocalImageTransformPayload flips;
  flips.flip_horizontal = true;
  flips.flip_vertical = true;
  LocalImageTransformPayload half;
  half.rotation = 180;
  // Flipping both ways moves each pixel to the same place as a half turn, so the two results must
  // agree without a separate table of expected pixels.
  EXPECT_EQ(transformed(flips).second.pixels, transformed(half).second.pixels);
  LocalImageTransformPayload full;
  full.rotation = 360;
  // A full turn is reduced to no turn, and PNG is lossless, so the pixels return unchanged.
  EXPECT_EQ(transformed(full).second.pixels, image.pixels);

  LocalImageTransformPayload resize;
  resize.width = 20;
  auto [resized_info, resized] = transformed(resize);
  EXPECT_EQ(resized_info.width, 20u);
  // Half the width, so the missing height follows the 40:30 ratio to 15.
  EXPECT_EQ(resized_info.height, 15u);
  EXPECT_EQ(resized_info.format, "png");
  EXPECT_EQ(resized_info.byte_size, read_file(stored_file(resized_info.source)).size());

  LocalImageTransformPayload odd;
  odd.source = source;
  odd.rotation = 405;
  // The text names the reduced angle, 405 - 360 = 45, rather than the one given.
  EXPECT_EQ(transform_local_image(app, odd).error(), "Unsupported rotation angle: 45");
  LocalImageTransformPayload gif;
  gif.source = source;
  gif.format = "gif";
  EXPECT_EQ(transform_local_image(app, gif).error(), "Unsupported local image output format: gif");
  LocalImageTransformPayload huge;
  huge.source = source;
  huge.width = 20000;
  huge.height = 20000;
  huge.preserve_aspect_ratio = false;
  // The sides are first held to 16384 each, so the side limit has nothing to refuse, but 16384 *
  // 16384 is about 268 million pixels. For a target the pixel count is judged before the decode
  // budget, which this size also breaks.
  EXPECT_EQ(transform_local_image(app, huge).error(), "Image pixel count exceeds the supported safety limit");
}

TEST_F(CropTransform, OutputFormatsAndQuality) {
  const std::string jpeg_source = put("q.jpg", test::jpeg_of(64, 48));
  LocalImageTransformPayload p;
  p.source = jpeg_source;
  auto same = transform_local_image(app, p);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->format, "jpg");
  EXPECT_EQ(same->mime_type, "image/jpeg");
  EXPECT_TRUE(registry_row(same->source).file_path.starts_with("assets/images/"));
  // The same source and settings give the same reference again.
  EXPECT_EQ(transform_local_image(app, p)->source, same->source);
  p.quality = 0;
  auto low = transform_local_image(app, p);
  p.quality = 1;
  // Equal sizes show that quality 0 is raised to 1, and the pair below that 255 is lowered to 100.
  EXPECT_EQ(transform_local_image(app, p)->byte_size, low->byte_size);
  p.quality = 255;
  auto high = transform_local_image(app, p);
  p.quality = 100;
  EXPECT_EQ(transform_local_image(app, p)->byte_size, high->byte_size);

  LocalImageTransformPayload webp;
  webp.source = put("w.webp", test::encoded(test::pattern_image(16, 16), ImageFormat::Webp));
  auto lossless = transform_local_image(app, webp);
  ASSERT_TRUE(lossless);
  EXPECT_EQ(lossless->format, "webp");
  // With no quality given, a WebP source is written without loss, so an exact pixel comparison is
  // valid here, unlike for JPEG.
  EXPECT_EQ(decode_rgba8(read_file(stored_file(lossless->source)))->pixels,
            test::pattern_image(16, 16).pixels);

  // Alpha is dropped, not blended, on the way to JPEG.
  LocalImageTransformPayload to_jpeg;
  to_jpeg.source = put("clear.png", test::encoded(test::solid_image(16, 16, 250, 10, 10, 0), ImageFormat::Png));
  to_jpeg.format = " JPEG ";
  auto flattened = transform_local_image(app, to_jpeg);
  ASSERT_TRUE(flattened);
  // The source is red 250 with alpha 0. Dropping alpha keeps the red high, whereas blending over
  // black would bring it to 0. The bound of 200 leaves room for JPEG loss.
  EXPECT_GT(test::pixel_at(*decode_rgba8(read_file(stored_file(flattened->source))), 8, 8)[0], 200);

  LocalImageTransformPayload gif;
  gif.source = put("g.gif", test::encoded(test::pattern_image(8, 8), ImageFormat::Gif));
  // GIF is readable but not an output format, so the default for such a source is PNG.
  EXPECT_EQ(transform_local_image(app, gif)->format, "png");
}

}  // namespace
}  // namespace vz
