#include "images/compress.hpp"
#include "images/load.hpp"

#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"
#include "platform/window.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::read_file;
using test::write_file;

// Both checked and cut off by its length, so it has to match the answer's prefix character for
// character.
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

class CompressLoad : public ImageEnv {
 protected:
  // Files go under the storage root because a path outside it is refused, as the Documents case
  // below shows.
  std::string put(const std::string& name, const std::string& bytes) {
    write_file(in_storage("work/" + name), bytes);
    return in_storage("work/" + name);
  }
  // The JPEG inside a compression answer.
  static std::string jpeg_of_answer(const std::string& url) {
    EXPECT_TRUE(url.starts_with(kJpegPrefix)) << url.substr(0, 40);
    return *base64_decode(url.substr(kJpegPrefix.size()));
  }
  static PixelLayout layout(const std::string& bytes) { return *decode_pixel_layout(bytes); }
};

TEST_F(CompressLoad, SmallJpegsPassThroughOthersAreReencoded) {
  const std::string fits = test::jpeg_of(4096, 3000, 80);
  // Equality of the whole byte string proves that a JPEG exactly on the 4096 limit is not encoded
  // again.
  EXPECT_EQ(jpeg_of_answer(*compress_image_for_api(app, put("fits.jpg", fits), std::nullopt, std::nullopt)), fits);
  // Recognised by its bytes, whatever its name says.
  EXPECT_EQ(jpeg_of_answer(*compress_image_for_api(app, put("named.png", fits), std::nullopt, std::nullopt)), fits);

  // One pixel over the limit forces a resize: 3000 * 4096 / 4097 is 2999.27, which gives a height
  // of 2999.
  auto over = compress_image_for_api(app, put("over.jpg", test::jpeg_of(4097, 3000, 80)), std::nullopt, std::nullopt);
  ASSERT_TRUE(over) << over.error();
  const PixelLayout over_layout = layout(jpeg_of_answer(*over));
  EXPECT_EQ(over_layout.width, 4096u);
  EXPECT_EQ(over_layout.height, 2999u);

  // The source has an alpha channel and JPEG has none, so three bands must come out while 800
  // pixels, being under the limit, stay 800.
  auto png = compress_image_for_api(app, put("alpha.png", test::png_of(800, 600, true)), std::nullopt, std::nullopt);
  ASSERT_TRUE(png);
  const std::string reencoded = jpeg_of_answer(*png);
  EXPECT_EQ(sniff_image_format(reencoded), ImageFormat::Jpeg);
  EXPECT_EQ(layout(reencoded).bands, 3);
  EXPECT_EQ(layout(reencoded).width, 800u);
}

// A JPEG used to pass through whenever it was at most 4096 pixels, even when
// the caller asked for 1024, and a ".jpg" name alone made any bytes pass.
TEST_F(CompressLoad, PassThroughHonoursTheRequestAndTheContent) {
  // The same limit has to hold for a source that could pass through (JPEG) and for one that never
  // can (PNG).
  for (const std::string& name : {std::string("big.jpg"), std::string("big.png")}) {
    const std::string bytes = name.ends_with(".jpg") ? test::jpeg_of(3000, 2000) : test::png_of(3000, 2000);
    auto answer = compress_image_for_api(app, put(name, bytes), 1024, std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    const PixelLayout l = layout(jpeg_of_answer(*answer));
    EXPECT_EQ(l.width, 1024u) << name;
    // 2000 * 1024 / 3000 is 682.67, so the shorter side is rounded to the nearest pixel, not cut
    // down to 682.
    EXPECT_EQ(l.height, 683u) << name;
  }
  auto fake = compress_image_for_api(app, put("fake.jpg", "not an image"), std::nullopt, std::nullopt);
  ASSERT_FALSE(fake);
  EXPECT_TRUE(fake.error().starts_with("Failed to decode image: ")) << fake.error();

  // A requested limit of 0 acts as 1, and the shorter side is kept at one pixel or more, so 30x20
  // becomes 1x1.
  const PixelLayout tiny = layout(jpeg_of_answer(*compress_image_for_api(app, put("t.png", test::png_of(30, 20)), 0, {})));
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  const std::string src = put("q.png", test::png_of(64, 64));
  // Quality 0 is raised to 1, so both calls must give the same text.
  EXPECT_EQ(*compress_image_for_api(app, src, std::nullopt, 0), *compress_image_for_api(app, src, std::nullopt, 1));
  EXPECT_TRUE(compress_image_for_api(app, "blob:http://x/1", std::nullopt, std::nullopt).error().starts_with("Blob URLs"));
}

TEST_F(CompressLoad, LoadImageAnswersGuardedFilesAsDataUrls) {
  const std::string png = test::png_of(4, 4);
  EXPECT_EQ(*load_image(app, put("a.png", png)), "data:image/png;base64," + base64_encode(png));
  // The type comes from the extension, in any letter case, and not from the bytes: PNG data named
  // .JPG is labelled image/jpeg. Blanks around the path are dropped.
  EXPECT_EQ(*load_image(app, " " + put("a.JPG", png) + " "), "data:image/jpeg;base64," + base64_encode(png));
  EXPECT_EQ(*load_image(app, "file://" + put("b.webp", png)), "data:image/webp;base64," + base64_encode(png));
  // An extension outside the known ones, no extension, or a name that is only a dot and a word
  // falls back to image/png.
  for (const char* name : {"c.tiff", "d.bmp", "noext", ".hidden"}) {
    EXPECT_TRUE(load_image(app, put(name, png))->starts_with("data:image/png;base64,")) << name;
  }
  const std::string documents = home.path("home/Documents/mine.png");
  write_file(documents, png);
  EXPECT_TRUE(load_image(app, documents).error().starts_with("Path validation failed: 路径越界: " + documents));
  EXPECT_TRUE(load_image(app, "asset:123").error().starts_with("Path validation failed: 不支持的路径 scheme: asset:123"));
  EXPECT_TRUE(load_image(app, in_storage("work/none.png")).error().starts_with("Failed to read file: "));
}

// A desktop window without a screen: it reports itself as not headless, so the clipboard command
// goes on to call it, and it keeps the image it receives.
class ClipboardWindow final : public MainWindow {
 public:
  const std::string& label() const override { return label_; }
  bool is_headless() const override { return false; }
  Status show() override { return ok(); }
  Status hide() override { return ok(); }
  Status set_focus() override { return ok(); }
  Status set_icon(const RgbaImage&) override { return ok(); }
  Status minimize() override { return ok(); }
  Status maximize() override { return ok(); }
  Status unmaximize() override { return ok(); }
  Status close() override { return ok(); }
  Status start_dragging() override { return ok(); }
  Result<bool> is_visible() override { return true; }
  Result<bool> is_maximized() override { return false; }
  Result<bool> is_minimized() override { return false; }
  Result<bool> is_focused() override { return true; }
  Result<WindowSize> inner_size() override { return WindowSize{1280, 800}; }
  Result<double> scale_factor() override { return 1.0; }
  // Calls back at once with no path, as a cancelled dialog would, so a caller never waits.
  void open_file_dialog(const FileDialogOptions&, DialogCallback done) override { done(std::nullopt); }
  void save_file_dialog(const FileDialogOptions&, DialogCallback done) override { done(std::nullopt); }
  void message_dialog(const std::string&, const std::string&, bool, std::function<void(bool)> done) override {
    done(false);
  }
  Status set_clipboard_image(const RgbaImage& image) override {
    clipboard = image;
    return ok();
  }
  // Stays empty until a write arrives, which lets the test tell "never called" from "called with
  // an image".
  std::optional<RgbaImage> clipboard;

 private:
  std::string label_ = "main";
};

TEST_F(CompressLoad, ClipboardGetsEightBitRgba) {
  EXPECT_EQ(copy_image_source_to_clipboard(app, "  ").error(), "Image source is empty");
  const std::string text = put("notes.png", "just text");
  // No window is set yet, and still the decode error is reported: the source is decoded before the
  // window is looked at.
  EXPECT_TRUE(copy_image_source_to_clipboard(app, text).error().starts_with("Failed to decode image source: "));
  const std::string sixteen = put("deep.png", test::raw_png(3, 2, 4, 16, 0x4000));
  EXPECT_EQ(copy_image_source_to_clipboard(app, sixteen).error(),
            "Failed to write image into clipboard: no window is open");
  ClipboardWindow window;
  // The app is given only a pointer, so the window remains a local of the test while commands use
  // it.
  app.window = &window;
  ASSERT_TRUE(copy_image_source_to_clipboard(app, sixteen));
  ASSERT_TRUE(window.clipboard);
  EXPECT_EQ(window.clipboard->width, 3u);
  EXPECT_EQ(window.clipboard->pixels.size(), 3u * 2 * 4);
  // The 16-bit sample 0x4000 is brought down to 8 bits as 64 (0x40); the size check above already
  // demands four one-byte channels for each of the 3 * 2 pixels.
  EXPECT_EQ(test::pixel_at(*window.clipboard, 1, 1)[3], 64);
  auto headless = make_headless_window(WindowConfig{});
  app.window = headless.get();
  EXPECT_EQ(copy_image_source_to_clipboard(app, sixteen).error(),
            "Failed to write image into clipboard: clipboard is not available without a desktop window");
}

}  // namespace
}  // namespace vz
