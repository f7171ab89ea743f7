#include "images/persist.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <set>
#include <thread>

#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::read_file;
using test::write_file;

class ImagePersist : public ImageEnv {};

TEST_F(ImagePersist, EqualBytesGiveOneFileAndOneReference) {
  const std::string png = test::png_of(8, 8);
  auto first = persist_image_bytes(png, "png", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  const std::string file = in_storage("images/" + md5_hex(png) + ".png");
  const auto written_at = std::filesystem::last_write_time(file);
  auto second = persist_image_bytes(png, "png", std::string());
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->size(), 6u + 36u);
  EXPECT_EQ(std::filesystem::last_write_time(file), written_at);
  EXPECT_EQ(files_in(in_storage("images")), std::vector<std::string>{md5_hex(png) + ".png"});

  const RegistryRow row = registry_row(*first);
  EXPECT_EQ(row.file_path, "images/" + md5_hex(png) + ".png");
  EXPECT_EQ(row.md5_hash, md5_hex(png));
  EXPECT_EQ(row.file_size, static_cast<int64_t>(png.size()));
  EXPECT_EQ(row.mime_type, "image/png");
  EXPECT_EQ(row.source_hint, "");
  EXPECT_EQ(row.original_path, "");

  // Another sub-folder gets its own copy; the row follows it and keeps its id.
  auto moved = persist_image_bytes(png, "png", std::string("assets"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, *first);
  EXPECT_EQ(registry_row(*moved).file_path, "assets/images/" + md5_hex(png) + ".png");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ImagePersist, ExtensionsAreNormalisedAndNameTheMimeType) {
  struct Case {
    std::string extension, suffix, mime;
  };
  const Case cases[] = {{"JPEG", ".jpg", "image/jpeg"}, {".jpg", ".jpg", "image/jpeg"}, {" jpg ", ".jpg", "image/jpeg"},
                        {"", ".png", "image/png"},      {"bmp", ".bmp", "image/png"},   {"WebP", ".webp", "image/webp"},
                        {"gif", ".gif", "image/gif"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string bytes = "bytes-" + std::to_string(n++);
    auto reference = persist_image_bytes(bytes, c.extension, std::nullopt);
    ASSERT_TRUE(reference) << reference.error();
    const RegistryRow row = registry_row(*reference);
    EXPECT_EQ(row.file_path, "images/" + md5_hex(bytes) + c.suffix) << c.extension;
    EXPECT_EQ(row.mime_type, c.mime) << c.extension;
  }
}

TEST_F(ImagePersist, ADamagedFileUnderTheDigestNameIsReplaced) {
  const std::string bytes = "content";
  const std::string target = in_storage("images/" + md5_hex(bytes) + ".png");
  // A file cut short once must not fail every later save of the same bytes.
  write_file(target, "other length");
  auto persisted = persist_image_bytes(bytes, "png", std::nullopt);
  ASSERT_TRUE(persisted) << persisted.error();
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(registry_count(), 1);
  std::filesystem::remove(target);
  std::filesystem::create_directories(target);
  EXPECT_FALSE(persist_image_bytes(bytes, "png", std::nullopt));
}

TEST_F(ImagePersist, RefusesUnsafeSubFoldersBeforeCreatingAnything) {
  // A link inside the storage tree that leads out of it counts as outside.
  std::filesystem::create_directories(outside("elsewhere"));
  ASSERT_EQ(symlink(outside("elsewhere").c_str(), in_storage("linked").c_str()), 0);
  for (const char* sub : {"/tmp/x", "../outside", "a/../../b", "a/./b", "a//b", "a\\..\\b", "C:/x",
                                 "linked", "linked/deeper"}) {
    auto refused = persist_image_bytes("x", "png", std::string(sub));
    ASSERT_FALSE(refused) << sub;
    EXPECT_TRUE(refused.error().starts_with("Invalid images sub-folder")) << refused.error();
  }
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));
  EXPECT_FALSE(std::filesystem::exists(home.path("home/Documents/outside")));
  EXPECT_TRUE(files_in(outside("elsewhere")).empty());

  // Nested plain names stay allowed.
  auto nested = persist_image_bytes("x", "png", std::string("assets/frames"));
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(registry_row(*nested).file_path, "assets/frames/images/" + md5_hex(std::string("x")) + ".png");
}

// The page's extension used to be joined into the file name as given, so
// "png/../../<home>/.bashrc" wrote outside the storage root and "svg" was kept.
TEST_F(ImagePersist, ThePageNamesOnlyKnownImageExtensions) {
  const std::pair<std::optional<std::string>, std::string> accepted[] = {
      {std::nullopt, "png"}, {"", "png"}, {" .JPEG", "jpg"}, {"jpg", "jpg"}, {"webp", "webp"}, {"GIF", "gif"},
      {"bmp", "bmp"},        {"tiff", "tiff"}, {"tif", "tif"}, {"avif", "avif"}};
  for (const auto& [given, expected] : accepted) EXPECT_EQ(page_image_extension(given).value_or("?"), expected);
  for (const std::string refused : {"svg", "html", "png/../../x", "png/", "pn g", "exe"}) {
    auto answer = page_image_extension(refused);
    ASSERT_FALSE(answer) << refused;
    EXPECT_EQ(answer.error(),
              "Unsupported image extension: " + refused + " (allowed: png, jpg, webp, gif, bmp, tiff, tif, avif)");
  }
  EXPECT_FALSE(persist_image_binary({1, 2, 3}, std::string("svg"), std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));
}

TEST_F(ImagePersist, CommandsCheckTheirInputFirst) {
  EXPECT_EQ(persist_image_binary({}, std::nullopt, std::nullopt).error(), "Image bytes are empty");
  EXPECT_EQ(persist_image_source(app, " \t ").error(), "Image source is empty");
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));

  const std::vector<uint8_t> junk{1, 2, 3};
  EXPECT_EQ(persist_image_binary(junk, std::nullopt, std::nullopt).error(), "Not a valid image file");
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));

  const std::string png = test::png_of(8, 6);
  auto binary = persist_image_binary(std::vector<uint8_t>(png.begin(), png.end()), std::nullopt, std::nullopt);
  ASSERT_TRUE(binary) << binary.error();
  EXPECT_TRUE(registry_row(*binary).file_path.ends_with(".png"));

  // A reference read back is stored again in assets/images under the same id.
  auto again = persist_image_source(app, *binary);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *binary);
  EXPECT_EQ(registry_row(*again).file_path, "assets/images/" + md5_hex(png) + ".png");
}

// A picture too large for the codec's budget used to be stored after its
// every row was read (seconds for one such PNG), and then no image command
// opened the reference. Both commands refuse it from its header now: the rows
// missing here would otherwise make it "Not a valid image file".
TEST_F(ImagePersist, APictureNoCommandCouldOpenIsRefusedFromItsHeader) {
  const std::string png = test::black_png(20000, 20000, 8);
  const std::string too_large = "Memory limit exceeded: the image needs 2800000000 bytes, more than 536870912";
  EXPECT_EQ(persist_image_binary({png.begin(), png.end()}, std::string("png"), std::nullopt).error(), too_large);
  const std::string file = in_storage("huge.png");
  write_file(file, png);
  EXPECT_EQ(persist_image_source(app, file).error(), too_large);
  // The roads that store what a tool made (a video's frame among them) are refused the same way.
  EXPECT_EQ(persist_image_bytes(png, "png", std::string("video-frames"), kToolOutputHint).error(), too_large);
  EXPECT_FALSE(std::filesystem::exists(in_storage("video-frames")));
  EXPECT_FALSE(std::filesystem::exists(in_storage("images")));
  EXPECT_FALSE(std::filesystem::exists(in_storage("assets/images")));
  EXPECT_EQ(registry_count(), 0);
}

// Two writes in one millisecond used to share one temporary name, so their
// bytes could interleave in one file.
TEST_F(ImagePersist, TemporaryNamesAreUniqueAndNothingIsLeftBehind) {
  const std::string target = in_storage("images/x.png");
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) names.insert(*temp_file_path_for(target));
  EXPECT_EQ(names.size(), 100u);
  EXPECT_TRUE(names.begin()->starts_with(in_storage("images/.x.png.tmp-")));
  EXPECT_EQ(temp_file_path_for(in_storage("images/")).error(), "Invalid output file name");

  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      const std::string bytes(100000, static_cast<char>('a' + t));
      EXPECT_TRUE(write_file_atomically(target, bytes, kGeneratedImageLabel));
    });
  }
  for (auto& w : writers) w.join();
  const std::string result = read_file(target);
  ASSERT_EQ(result.size(), 100000u);
  EXPECT_EQ(result, std::string(result.size(), result.front()));
  EXPECT_EQ(files_in(in_storage("images")), std::vector<std::string>{"x.png"});
}

// No room for the bytes (a full disk, here a file-size limit of nothing): the
// write fails as such and leaves nothing. Each failed write used to leave an
// empty temporary file behind, for good.
TEST_F(ImagePersist, AWriteThatFailsLeavesNoFile) {
  const std::string png = test::png_of(8, 8);
  ASSERT_TRUE(std::filesystem::create_directories(in_storage("images")));
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const rlimit nothing{0, old_limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &nothing), 0);
  auto persisted = persist_image_bytes(png, "png", std::nullopt);
  auto filled = fill_file_atomically(in_storage("images/filled.bin"), 3, "test", "fill",
                                     [](int) -> Status { return fail("no more"); });
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(persisted);
  EXPECT_EQ(persisted.error(), "Failed to write generated image temp file: " + system_error_text(EFBIG));
  EXPECT_EQ(filled.error(), "Failed to fill test temp file: no more");
  EXPECT_EQ(files_in(in_storage("images")), std::vector<std::string>{});
  EXPECT_EQ(registry_count(), 0);
}

// What writes of a killed run left in the media folders goes at the next
// start; only names that the atomic write gives, and only regular files.
TEST_F(ImagePersist, LeftoverTemporaryFilesOfWritesAreRemovedAndNothingElse) {
  const std::string removed[] = {
      "images/.a.png.tmp-7-1700000000000-0",
      "assets/images/.b.png.tmp-7-1700000000000-12",
      "video-frames/images/.c.png.tmp-1-2-3",
      "cache/.preview_d_4x4.png.tmp-1-2-3",
      "videos/.e.mp4.tmp-1-2-3",
      "music/.f.mp3.tmp-1-2-3",
      "tts/.g.mp3.tmp-1-2-3",
      "director3d/.h.png.tmp-1-2-3",
      "assets/videos/.i.mp4.tmp-1-2-3",
      "assets/audios/.j.wav.tmp-1-2-3",
  };
  const std::string kept[] = {
      "images/a.png",       "images/a.png.tmp-1-2-3", "images/.a.png.tmp-1-2", "images/.a.png.tmp-1-2-x",
      "images/..tmp-1-2-3", "notes/.k.txt.tmp-1-2-3", ".l.json.tmp-1-2-3",     "assets/images/deeper/.m.png.tmp-1-2-3",
  };
  for (const std::string& name : removed) write_file(in_storage(name), "half");
  for (const std::string& name : kept) write_file(in_storage(name), "mine");
  std::filesystem::create_directories(in_storage("images/.folder.png.tmp-1-2-3"));
  const std::string outside = temp + "/outside.png";
  write_file(outside, "theirs");
  std::filesystem::create_symlink(outside, in_storage("images/.link.png.tmp-1-2-3"));

  EXPECT_EQ(remove_leftover_temp_files(), std::size(removed));
  for (const std::string& name : removed) EXPECT_FALSE(std::filesystem::exists(in_storage(name))) << name;
  for (const std::string& name : kept) EXPECT_EQ(read_file(in_storage(name)), "mine") << name;
  EXPECT_TRUE(std::filesystem::is_directory(in_storage("images/.folder.png.tmp-1-2-3")));
  EXPECT_TRUE(std::filesystem::is_symlink(in_storage("images/.link.png.tmp-1-2-3")));
  EXPECT_EQ(read_file(outside), "theirs");
}

// Registering a file where it lies used to re-point a row whose managed copy
// still existed to that outside file, which the host does not own.
TEST_F(ImagePersist, InPlaceRegistrationNeverTakesOverAManagedRow) {
  const std::string bytes = test::png_of(4, 4);
  auto managed = persist_image_bytes(bytes, "png", std::string("assets"));
  ASSERT_TRUE(managed);
  auto db = open_registry_store("open: ");
  ASSERT_TRUE(db);
  const std::string outside_path = outside("same.png");
  write_file(outside_path, bytes);
  auto in_place = register_image_asset_row(
      *db, ImageAssetRow{outside_path, md5_hex(bytes), bytes.size(), "image/png", "path", outside_path});
  ASSERT_TRUE(in_place);
  EXPECT_EQ("asset:" + *in_place, *managed);
  EXPECT_EQ(registry_row(*managed).file_path, "assets/images/" + md5_hex(bytes) + ".png");

  // Once the managed copy is gone, the outside file may take the row over.
  std::filesystem::remove(stored_file(*managed));
  auto takeover = register_image_asset_row(
      *db, ImageAssetRow{outside_path, md5_hex(bytes), bytes.size(), "image/png", "path", outside_path});
  ASSERT_TRUE(takeover);
  EXPECT_EQ(registry_row(*managed).file_path, outside_path);
}

TEST_F(ImagePersist, RelativizeKeepsReferencesAndOutsidePaths) {
  write_file(in_storage("images/a.png"), "x");
  EXPECT_EQ(*relativize_storage_path(in_storage("images/a.png")), "images/a.png");
  EXPECT_EQ(*relativize_storage_path("asset:abc"), "asset:abc");
  EXPECT_EQ(*relativize_storage_path(outside("a.png")), outside("a.png"));
}

}  // namespace
}  // namespace vz
