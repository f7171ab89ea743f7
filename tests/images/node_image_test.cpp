/*
 * Checks how picture bytes become a stored image, a registry row and a preview for a node. The
 * first group mainly calls prepare_node_image with bytes in memory and inspects the returned asset
 * reference, aspect ratio and preview file. The second goes through the command functions, which
 * accept data URLs, byte vectors, paths and asset references. Both groups also look into the
 * storage folders or the registry afterwards, because several rules concern what must not be
 * written. Copies in storage are named by MD5 digest, so the tests compute the expected paths from
 * their own bytes.
 */
#include "images/node_image.hpp"

#include "support/image_fixture.hpp"
#include "images/persist.hpp"
#include "support/image_samples.hpp"
#include "images/node_image_commands.hpp"
#include "images/transform.hpp"
#include "files/path_guard.hpp"
#include "core/hash.hpp"
#include "core/png.hpp"

namespace vz {
namespace {

using test::encoded;
using test::ImageEnv;
using test::read_file;
using test::write_file;

class NodeImage : public ImageEnv {
 protected:
  // The size of the PNG preview at `path`.
  static PixelSize png_size(const std::string& path) {
    auto image = decode_png_rgba(read_file(path));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed decode is recorded and yields a zero size, so the caller's size
    // checks fail too instead of reading an empty result.
    EXPECT_TRUE(image) << path;
    return image ? PixelSize{image->width, image->height} : PixelSize{};
  }
  static std::string data_url(const std::string& type, const std::string& bytes) {
    return "data:" + type + ";base64," + base64_encode(bytes);
  }
};

TEST_F(NodeImage, PreviewIsMadeOnlyForLargeImages) {
  // A flat PNG padded after its end to an exact byte count.
  auto padded_png = [](uint32_t w, uint32_t h, size_t total) {
    // A PNG ends at its end chunk, so zeros appended after it change the byte count but not the
    // picture. The size check matters because resize would otherwise cut a larger file short.
    std::string png = encoded(test::solid_image(w, h, 10, 20, 30), ImageFormat::Png);
    EXPECT_LE(png.size(), total);
    png.resize(total, '\0');
    return png;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string ratio;
    std::optional<PixelSize> preview;
  };
  // The limits are inclusive: 2048 pixels and 2,000,000 bytes still need no preview, while one
  // byte or one pixel more does. The longer side becomes 512 and the other is scaled and rounded
  // down, so 2000 * 512 / 3000 = 341.3 gives 341. For 10000x1 the short side would come to 0.05
  // and is held at 1.
  const Case cases[] = {
      {"512 square", test::png_of(512, 512), "1:1", std::nullopt},
      {"3000x2000 jpeg", test::jpeg_of(3000, 2000), "3:2", PixelSize{512, 341}},
      {"2048x1024 at the byte limit", padded_png(2048, 1024, 2'000'000), "2:1", std::nullopt},
      {"2048x1024 one byte over", padded_png(2048, 1024, 2'000'001), "2:1", PixelSize{512, 256}},
      {"2049 square, small", test::png_of(2049, 2049), "1:1", PixelSize{512, 512}},
      {"10000x1", test::png_of(10000, 1), "10000:1", PixelSize{512, 1}},
  };
  for (const Case& c : cases) {
    auto prepared = prepare_node_image(c.bytes, "png", 512, "source", std::nullopt, "");
    ASSERT_TRUE(prepared) << c.name << ": " << prepared.error();
    EXPECT_TRUE(prepared->image_path.starts_with("asset:")) << c.name;
    EXPECT_EQ(prepared->aspect_ratio, c.ratio) << c.name;
    EXPECT_FALSE(prepared->user_storage_path) << c.name;
    if (!c.preview) {
      // Without a separate preview both fields carry the same asset reference, so there is no
      // preview file to decode and the case ends here.
      EXPECT_EQ(prepared->preview_image_path, prepared->image_path) << c.name;
      continue;
    }
    const std::string& path = prepared->preview_image_path;
    const PixelSize size = png_size(path);
    EXPECT_EQ(size.width, c.preview->width) << c.name;
    EXPECT_EQ(size.height, c.preview->height) << c.name;
    // The name is built from the digest of the preview's own bytes, not the source's, followed by
    // its real size.
    EXPECT_EQ(path, in_storage("cache/preview_" + md5_hex(read_file(path)) + "_" + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + ".png"))
        << c.name;
    // The original is stored byte for byte, padding included, and is not encoded again.
    EXPECT_EQ(read_file(stored_file(prepared->image_path)), c.bytes) << c.name;
  }
}

TEST_F(NodeImage, TransparentPixelsLendNoColourToThePreview) {
  // The left half is green with alpha 0 and the right half becomes opaque red. Averaging colour
  // without weighting it by alpha would mix the hidden green into the pixels along the border.
  RgbaImage image = test::solid_image(3000, 20, 0, 255, 0, 0);
  for (uint32_t y = 0; y < 20; ++y) {
    for (uint32_t x = 1500; x < 3000; ++x) {
      // Pixels lie row by row, four bytes each in RGBA order. Blue is already 0, so the loop sets
      // just red, green and alpha.
      const size_t i = (static_cast<size_t>(y) * 3000 + x) * 4;
      image.pixels[i] = static_cast<char>(255);
      image.pixels[i + 1] = 0;
      image.pixels[i + 3] = static_cast<char>(255);
    }
  }
  auto prepared = prepare_node_image(encoded(image, ImageFormat::Png), "png", 512, "source", std::nullopt, "");
  ASSERT_TRUE(prepared) << prepared.error();
  auto preview = decode_png_rgba(read_file(prepared->preview_image_path));
  ASSERT_TRUE(preview);
  // The border at x=1500 lands at 1500 * 512 / 3000 = 256, so this range covers both sides of it.
  // The 20 rows shrink to 3, which makes row 1 the middle one.
  for (uint32_t x = 250; x < 262; ++x) {
    const auto p = test::pixel_at(*preview, x, 1);
    // A fully transparent pixel may hold any colour, since it is not seen. Red is allowed down to
    // 250 to leave room for rounding.
    if (p[3] > 0) {
      EXPECT_EQ(p[1], 0) << "green bled in at x=" << x;
      EXPECT_GE(p[0], 250) << x;
    }
  }
}

TEST_F(NodeImage, PreparingAgainWritesNothingNew) {
  const std::string jpeg = test::jpeg_of(3000, 2000);
  auto first = prepare_node_image(jpeg, "jpg", 512, "source", std::nullopt, "");
  ASSERT_TRUE(first);
  // Writing the same preview again would give the same name and bytes, so the modification time is
  // what reveals a rewrite.
  const auto stamp = std::filesystem::last_write_time(first->preview_image_path);
  auto second = prepare_node_image(jpeg, "jpg", 512, "source", std::nullopt, "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->image_path, first->image_path);
  EXPECT_EQ(second->preview_image_path, first->preview_image_path);
  EXPECT_EQ(std::filesystem::last_write_time(first->preview_image_path), stamp);
  EXPECT_EQ(files_in(in_storage("cache")).size(), 1u);
}

TEST_F(NodeImage, FailuresLeaveNothingStored) {
  auto not_image = prepare_node_image("plain text", "png", 512, "source", std::nullopt, "");
  ASSERT_FALSE(not_image);
  EXPECT_TRUE(not_image.error().starts_with("Failed to parse image dimensions: ")) << not_image.error();
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));

  // A cut file used to be stored and registered before its preview's decode
  // failed; now it is refused first, with nothing stored, whether or not it
  // needs a preview of its own.
  const std::string jpeg = test::jpeg_of(3000, 2000);
  const std::string png = test::png_of(300, 200);
  // The JPEG is large enough to need a preview and the PNG is not, so both branches are covered.
  // Losing 20 bytes costs the PNG its 12-byte end chunk and the 8 bytes before it, while the size
  // in its header stays readable.
  for (const std::string& truncated : {jpeg.substr(0, jpeg.size() / 3), png.substr(0, png.size() - 20)}) {
    auto broken = prepare_node_image(truncated, "jpg", 512, "source", std::nullopt, "cut.jpg");
    ASSERT_FALSE(broken);
    // The name in the message is the last argument of the call.
    EXPECT_EQ(broken.error(), "Not a valid image file: cut.jpg");
  }
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));
  EXPECT_EQ(registry_count(), 0);
}

TEST_F(NodeImage, DirectorCapturesGoToTheirOwnFolder) {
  const std::string png = test::png_of(64, 48);
  // The director label decides the folder by itself: the folder passed next to it is not used, and
  // is not created either.
  auto prepared = prepare_node_image(png, "png", 512, kDirector3dLabel, std::string("ignored"), "");
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(registry_row(prepared->image_path).file_path, "director3d/" + md5_hex(png) + ".png");
  EXPECT_FALSE(std::filesystem::exists(in_storage("ignored")));

  auto command = prepare_director3d_image(app, data_url("image/png", png), std::nullopt, std::string("x.png"));
  ASSERT_TRUE(command) << command.error();
  // The same picture arriving as a data URL through the command resolves to the asset already
  // stored, whatever file name comes with it.
  EXPECT_EQ(command->image_path, prepared->image_path);
  EXPECT_EQ(prepare_director3d_image(app, "  ", std::nullopt, std::nullopt).error(),
            "Director3d image source is empty");
}

TEST(NodeImageRules, AspectRatiosAndPreviewDimensions) {
  EXPECT_EQ(aspect_ratio_string(1920, 1080), "16:9");
  // The ratio is reduced by the greatest common divisor: 1366 and 768 share 2, giving 683:384. A
  // zero size falls back to 1:1 instead of dividing by zero.
  EXPECT_EQ(aspect_ratio_string(1366, 768), "683:384");
  EXPECT_EQ(aspect_ratio_string(1000, 1000), "1:1");
  EXPECT_EQ(aspect_ratio_string(0, 0), "1:1");
  // Requests are held between 64 and 4096, and a missing one means 512.
  EXPECT_EQ(clamp_preview_dimension(10), 64u);
  EXPECT_EQ(clamp_preview_dimension(100000), 4096u);
  EXPECT_EQ(clamp_preview_dimension(std::nullopt), 512u);
  // Each space, bracket and dot turns into its own underscore, so " (" becomes two of them. The
  // dot goes as well, which means a caller has to add the real extension afterwards. Hyphens and
  // non-ASCII letters stay.
  EXPECT_EQ(sanitize_storage_file_name("My photo (1).PNG"), "My_photo__1__PNG");
  EXPECT_EQ(sanitize_storage_file_name("猫 咪-2.png"), "猫_咪-2_png");
}

// Inherits the helpers unchanged and gives the command tests a suite name of their own.
class NodeImageCommands : public NodeImage {};

TEST_F(NodeImageCommands, EmptyInputsAreRefusedFirst) {
  // A source of nothing but whitespace counts as empty.
  EXPECT_EQ(prepare_node_image_source(app, " \n", std::nullopt, std::nullopt, std::nullopt).error(),
            "Image source is empty");
  EXPECT_EQ(prepare_node_image_binary({}, std::nullopt, std::nullopt).error(), "Image bytes are empty");
  EXPECT_EQ(prepare_node_image_from_path(app, "  ", std::nullopt, std::nullopt, std::nullopt).error(),
            "File path is empty");
}

TEST_F(NodeImageCommands, BinaryImagesGoToAssetsWithTheirExtension) {
  const std::string jpeg = test::jpeg_of(40, 30);
  const std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end());
  // The extension is normalised before it names the file: the dot is dropped, the case lowered and
  // jpeg shortened to jpg.
  auto prepared = prepare_node_image_binary(bytes, std::string(".JPEG"), std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(registry_row(prepared->image_path).file_path, "assets/images/" + md5_hex(jpeg) + ".jpg");
  const std::string png = test::png_of(40, 30);
  auto plain = prepare_node_image_binary(std::vector<uint8_t>(png.begin(), png.end()), std::nullopt, 10);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(registry_row(plain->image_path).file_path.ends_with(".png"));
}

TEST_F(NodeImageCommands, FilesFromPathsAreGuardedAndCapped) {
  const std::string big = in_storage("big.png");
  write_file(big, "");
  // Resizing gives the file its length without the test having to build 50 MB of content. The
  // limit is 52,428,800 bytes, so this is one byte over.
  std::filesystem::resize_file(big, kMaxPathImageBytes + 1);
  EXPECT_EQ(prepare_node_image_from_path(app, big, std::nullopt, std::nullopt, std::nullopt).error(),
            "File exceeds image upload limit (50MB): 52428801 bytes");
  // Exactly at the limit the size check passes. The call then fails later, on the dimensions,
  // because the file holds only zeros.
  std::filesystem::resize_file(big, kMaxPathImageBytes);
  EXPECT_TRUE(prepare_node_image_from_path(app, big, std::nullopt, std::nullopt, std::nullopt)
                  .error()
                  .starts_with("Failed to parse image dimensions: "));

  const std::string missing = in_storage("none.png");
  // The leading space is trimmed before the lookup, so the message shows the path without it.
  EXPECT_EQ(prepare_node_image_from_path(app, " " + missing, std::nullopt, std::nullopt, std::nullopt).error(),
            "File not found: " + missing);

  // A picked file outside the roots passes only when the user chose it in
  // this run; the page naming its folder is not enough.
  const std::string picked = outside("照片/猫.PNG");
  write_file(picked, test::png_of(30, 20));
  const std::string folder = outside("照片");
  auto refused = prepare_node_image_from_path(app, picked, std::nullopt, std::nullopt, folder);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("路径校验失败: " + std::string(kNotChosenPrefix) + picked)) << refused.error();
  chosen.add(picked);
  auto admitted = prepare_node_image_from_path(app, picked, std::nullopt, std::nullopt, folder);
  ASSERT_TRUE(admitted) << admitted.error();
  EXPECT_EQ(registry_row(admitted->image_path).file_path,
            "assets/images/" + md5_hex(read_file(picked)) + ".png");
  // The recorded choice is not enough alone either: without the folder argument the same file is
  // refused again.
  EXPECT_FALSE(prepare_node_image_from_path(app, picked, std::nullopt, std::nullopt, std::nullopt));
}

TEST_F(NodeImageCommands, InPlaceRegistrationKeepsTheFileWhereItLies) {
  const std::string small = in_storage("library/small.png");
  write_file(small, test::png_of(400, 300));
  // The false argument turns copying off, so the row has to point at the file where it already
  // lies.
  auto prepared = prepare_node_image_from_path(app, small, 512, false, std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->aspect_ratio, "4:3");
  const std::string md5 = md5_hex(read_file(small));
  // Here even a small image gets a preview file, an exact copy in the cache, whereas the copying
  // route reuses the asset reference. The name is the bare digest, without the prefix and size
  // used there.
  EXPECT_EQ(prepared->preview_image_path, in_storage("cache/" + md5 + ".png"));
  EXPECT_EQ(read_file(prepared->preview_image_path), read_file(small));
  const RegistryRow row = registry_row(prepared->image_path);
  EXPECT_EQ(row.file_path, "library/small.png");
  EXPECT_EQ(row.source_hint, "path");
  // The store's opener keeps paths below the storage root relative.
  EXPECT_EQ(row.original_path, "library/small.png");
  EXPECT_FALSE(std::filesystem::exists(in_storage("assets")));

  const std::string large = temp + "/large.jpg";
  write_file(large, test::jpeg_of(4000, 3000));
  auto reduced = prepare_node_image_from_path(app, "file://" + large, 512, false, std::nullopt);
  ASSERT_TRUE(reduced) << reduced.error();
  const std::string preview = read_file(reduced->preview_image_path);
  // Once the picture is reduced, the digest in the name is that of the preview. The row below
  // keeps the digest of the full file.
  EXPECT_EQ(reduced->preview_image_path, in_storage("cache/" + md5_hex(preview) + ".png"));
  const PixelSize size = png_size(reduced->preview_image_path);
  EXPECT_EQ(size.width, 512u);
  EXPECT_EQ(size.height, 384u);
  const RegistryRow large_row = registry_row(reduced->image_path);
  EXPECT_EQ(large_row.md5_hash, md5_hex(read_file(large)));
  // The row names the file that was read, not the "file://" text.
  EXPECT_EQ(large_row.file_path, std::filesystem::canonical(large).string());
  EXPECT_EQ(large_row.mime_type, "image/jpeg");
}

// A picture too large to hold is refused from its header, on every road of
// node images, with the decoder's own text: its rows are never read (these
// are cut off after a few, which a decode or a content check would find).
// A grey one used to pass as one byte a pixel and then cost over 1 GiB when
// its preview widened it to colour.
TEST_F(NodeImageCommands, APictureTooLargeToHoldIsRefusedFromItsHeader) {
  // Both have 400,000,000 pixels. The expected needs come to 7 bytes a pixel for the first and 5
  // for the grey one, both far above the limit of 536,870,912 bytes (512 MiB).
  const std::pair<std::string, std::string> pictures[] = {
      {test::black_png(20000, 20000, 8), "2800000000"},
      {test::flat_png(20000, 20000, test::PngLayout::Grey, 8, 8), "2000000000"},
  };
  for (const auto& [png, needed] : pictures) {
    const std::string file = temp + "/huge.png";
    write_file(file, png);
    const std::string too_large = "Memory limit exceeded: the image needs " + needed + " bytes, more than 536870912";
    // All four commands run while this array is built, before the first assertion, so a failing
    // one does not keep the others from being tried.
    const std::pair<std::string, Result<PreparedNodeImage>> roads[] = {
        {"source", prepare_node_image_source(app, file, std::nullopt, std::nullopt, std::nullopt)},
        {"binary", prepare_node_image_binary({png.begin(), png.end()}, std::string("png"), std::nullopt)},
        {"path", prepare_node_image_from_path(app, file, std::nullopt, true, std::nullopt)},
        {"director3d", prepare_director3d_image(app, file, std::nullopt, std::nullopt)},
    };
    for (const auto& [road, prepared] : roads) {
      ASSERT_FALSE(prepared) << road;
      EXPECT_EQ(prepared.error(), "Failed to decode image source: " + too_large) << road;
    }
    auto in_place = prepare_node_image_from_path(app, file, std::nullopt, false, std::nullopt);
    ASSERT_FALSE(in_place);
    // Registering in place reports the same decoder text behind a different prefix.
    EXPECT_EQ(in_place.error(), "Failed to decode image: " + too_large);
  }
  EXPECT_EQ(registry_count(), 0);
}

// Registering a copy-mode image where it lies used to take its row over.
TEST_F(NodeImageCommands, InPlaceRegistrationOfManagedBytesKeepsTheManagedCopy) {
  const std::string file = temp + "/again.png";
  write_file(file, test::png_of(50, 50));
  auto copied = prepare_node_image_from_path(app, file, std::nullopt, true, std::nullopt);
  ASSERT_TRUE(copied);
  // The bytes match the managed copy, so the existing asset is returned and its row keeps the path
  // inside storage rather than moving to the temporary file.
  auto in_place = prepare_node_image_from_path(app, file, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(in_place);
  EXPECT_EQ(in_place->image_path, copied->image_path);
  EXPECT_EQ(registry_row(copied->image_path).file_path, "assets/images/" + md5_hex(read_file(file)) + ".png");
}

TEST_F(NodeImageCommands, CopiesIntoTheUsersOwnFolder) {
  const std::string jpeg = test::jpeg_of(60, 40);
  const std::string source = data_url("image/jpeg", jpeg);
  const std::string library = home.path("home/Documents/Lib");
  std::filesystem::create_directories(library);
  // The folder is trimmed. The wanted name is sanitised whole, its .PNG included, and then gets
  // the extension of the real content, hence PNG.jpg at the end.
  auto first = prepare_node_image_source(app, source, std::nullopt, " " + library + " ", std::string("My photo (1).PNG"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->user_storage_path, library + "/images/My_photo__1__PNG.jpg");
  // The plain name is now taken, so the first 8 digits of the digest are appended. This happens
  // even though the file already there has the same content.
  auto second = prepare_node_image_source(app, source, std::nullopt, library, std::string("My photo (1).PNG"));
  EXPECT_EQ(second->user_storage_path, library + "/images/My_photo__1__PNG_" + md5_hex(jpeg).substr(0, 8) + ".jpg");
  EXPECT_EQ(read_file(*second->user_storage_path), jpeg);

  auto named = prepare_node_image_source(app, source, std::nullopt, library, std::nullopt);
  EXPECT_EQ(named->user_storage_path, library + "/images/" + md5_hex(jpeg) + ".jpg");
  // Without a wanted name the digest is the name, so a repeated call finds its own earlier file
  // and returns the same path, with no suffix.
  EXPECT_EQ(prepare_node_image_source(app, source, std::nullopt, library, std::nullopt)->user_storage_path,
            named->user_storage_path);
  // A blank folder means that no user copy is wanted, which is not an error.
  EXPECT_FALSE(prepare_node_image_source(app, source, std::nullopt, "   ", std::nullopt)->user_storage_path);
}

// A tool's output (a rotated picture, stored in assets/images) prepared for its
// node was stored a second time in images/ with the registry moved onto that
// copy, so the clean-up offered the first file right after it was made.
TEST_F(NodeImageCommands, AnAssetOfTheStorageRootIsPreparedWithoutASecondCopy) {
  LocalImageTransformPayload rotate;
  rotate.source = in_storage("picked.png");
  write_file(rotate.source, test::png_of(40, 30));
  // A quarter turn makes 40x30 into 30x40, which is why the ratio expected further down is 3:4.
  rotate.rotation = 90;
  auto output = transform_local_image(app, rotate);
  ASSERT_TRUE(output) << output.error();
  const std::string stored = registry_row(output->source).file_path;
  ASSERT_TRUE(stored.starts_with("assets/images/")) << stored;

  // The spaces around the reference are trimmed before it is recognised as an asset.
  auto prepared = prepare_node_image_source(app, " " + output->source + " ", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->image_path, output->source);
  EXPECT_EQ(prepared->aspect_ratio, "3:4");
  EXPECT_EQ(registry_row(output->source).file_path, stored);
  EXPECT_FALSE(std::filesystem::exists(in_storage("images"))) << "a second copy was stored";

  // A registered file outside the storage root is still copied in.
  const std::string outer = temp + "/outer.png";
  write_file(outer, test::png_of(20, 20));
  // Registers the file where it lies in the temporary folder, so its reference leads outside the
  // storage root.
  auto in_place = prepare_node_image_from_path(app, outer, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(in_place) << in_place.error();
  auto copied = prepare_node_image_source(app, in_place->image_path, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(registry_row(copied->image_path).file_path, "images/" + md5_hex(read_file(outer)) + ".png");
}

// The user's folder used to be written without any check; a folder the page
// names outside every root is now refused, and the preparation still succeeds.
TEST_F(NodeImageCommands, UserFolderOutsideTheRootsIsRefusedWithoutFailingTheCommand) {
  const std::string source = data_url("image/png", test::png_of(20, 20));
  const std::string elsewhere = outside("lib");
  std::filesystem::create_directories(elsewhere);
  auto prepared = prepare_node_image_source(app, source, std::nullopt, elsewhere, std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_FALSE(prepared->user_storage_path);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/images"));
  // Choosing the folder itself is enough here; the same call now writes the copy.
  chosen.add(elsewhere);
  auto chosen_copy = prepare_node_image_source(app, source, std::nullopt, elsewhere, std::nullopt);
  ASSERT_TRUE(chosen_copy);
  EXPECT_TRUE(chosen_copy->user_storage_path);
}

}  // namespace
}  // namespace vz
