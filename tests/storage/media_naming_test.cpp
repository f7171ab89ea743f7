// Names of media saved into the storage root, on a real folder with the clock fixed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "core/hash.hpp"
#include "core/time.hpp"
#include "storage/media_naming.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

class MediaNamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // 2025-03-14 09:30:05 UTC
    set_fixed_clock_millis(int64_t{1741944605} * 1000);
    fs::create_directories(folder);
  }
  void TearDown() override { set_fixed_clock_millis(std::nullopt); }
  TempHome home;
  std::string folder = home.path("root/images");
  std::string leaf(const std::string& path) { return fs::path(path).filename().string(); }
};

TEST_F(MediaNamingTest, SuggestionsAreCleanedOrFallBackToTheContentName) {
  const std::string md5 = md5_hex("bytes");
  const struct {
    std::optional<std::string> suggested;
    std::string name;
  } cases[] = {
      {"  My:Shot?  ", "MyShot_20250314_093005.png"},
      {"Image", "Image_20250314_093005.png"},  // letter case counts
      {" two: wo*rds ", "two words_20250314_093005.png"},
      {"shot.png", "shot.png_20250314_093005.png"},
      {std::string(60, 'a'), std::string(47, 'a') + "..._20250314_093005.png"},
      {"a\x7f" "b\xc2\x85" "c", "abc_20250314_093005.png"},  // C0 and C1 controls
      {"image", md5 + ".png"},
      {"storyboard-image", md5 + ".png"},
      {"file", md5 + ".png"},
      {":?*", md5 + ".png"},
      {"", md5 + ".png"},
      {std::nullopt, md5 + ".png"},
  };
  for (const auto& c : cases) {
    auto path = write_media_to_storage_folder("bytes", "png", folder, c.suggested);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(leaf(*path), c.name) << c.suggested.value_or("<none>");
    fs::remove(*path);
  }
}

TEST_F(MediaNamingTest, ACutNeverSplitsACharacter) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "画";  // 3 bytes each, 60 in all
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "画";
  EXPECT_EQ(*readable_stem(twenty), fifteen + "...");
}

TEST_F(MediaNamingTest, SameSecondSavesClaimTheirOwnNames) {
  auto first = write_media_to_storage_folder("one", "png", folder, "MyShot");
  auto second = write_media_to_storage_folder("two", "png", folder, "MyShot");
  auto third = write_media_to_storage_folder("three", "png", folder, "MyShot");
  EXPECT_EQ(leaf(*first), "MyShot_20250314_093005.png");
  EXPECT_EQ(leaf(*second), "MyShot_20250314_093005-1.png");
  EXPECT_EQ(leaf(*third), "MyShot_20250314_093005-2.png");
  EXPECT_EQ(read_file(*first), "one");
  EXPECT_EQ(read_file(*second), "two");
}

TEST_F(MediaNamingTest, TheSameUnnamedContentIsKeptOnceAndAShortLeftoverIsRewritten) {
  auto first = write_media_to_storage_folder("content", "jpg", folder, std::nullopt);
  struct stat before{};
  ::stat(first->c_str(), &before);
  auto second = write_media_to_storage_folder("content", "jpg", folder, std::nullopt);
  struct stat after{};
  ::stat(second->c_str(), &after);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the second save writes nothing";
  // A file of that name with the wrong size (an interrupted earlier save) is not trusted.
  write_file(*first, "cont");
  auto third = write_media_to_storage_folder("content", "jpg", folder, std::nullopt);
  EXPECT_EQ(read_file(*third), "content");
}

TEST_F(MediaNamingTest, AnExtensionThatCouldLeaveTheFolderIsRefused) {
  for (const char* extension : {"", "../x", "p/ng", "PNG", "abcdefghijk"}) {
    auto path = write_media_to_storage_folder("b", extension, folder, "name");
    ASSERT_FALSE(path) << extension;
    EXPECT_EQ(path.error(), "Unsupported media file extension: " + std::string(extension));
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(MediaExtension, LowerCaseWithJpegAsJpg) {
  EXPECT_EQ(normalize_media_extension("JPEG"), "jpg");
  EXPECT_EQ(normalize_media_extension("PNG"), "png");
  EXPECT_EQ(normalize_media_extension("Mp4"), "mp4");
}

}  // namespace
}  // namespace vz::test
