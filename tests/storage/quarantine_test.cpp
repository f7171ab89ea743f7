// The clean-up quarantine on real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/time.hpp"
#include "storage/quarantine.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

class QuarantineTest : public ::testing::Test {
 protected:
  void SetUp() override { set_fixed_clock_millis(int64_t{1700000000} * 1000); }
  void TearDown() override { set_fixed_clock_millis(std::nullopt); }
  TempHome home;
  std::string root = home.path("root");
};

TEST_F(QuarantineTest, OnlyARegularFileInsideTheRootIsMoved) {
  write_file(home.path("outside.png"), "o");
  write_file(root + "/images/a.png", "a");
  fs::create_symlink(home.path("outside.png"), root + "/images/link.png");
  fs::create_directories(root + "/images/folder");
  for (const std::string& file : {home.path("outside.png"), root + "/images/link.png", root + "/images/missing.png",
                                  root + "/images/folder"}) {
    auto moved = quarantine_file(root, file, "file:x");
    ASSERT_FALSE(moved) << file;
    EXPECT_EQ(moved.error(), "File is not inside storage root");
  }
  EXPECT_TRUE(fs::exists(home.path("outside.png")));
  EXPECT_FALSE(fs::exists(root + "/.cleanup-quarantine")) << "a refusal makes no folder";
}

TEST_F(QuarantineTest, TheNameCarriesTheItemPrefixAndAClashNeverReplaces) {
  write_file(root + "/images/photo.png", "first");
  auto first = quarantine_file(root, root + "/images/photo.png", "asset:ab-1");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, root + "/.cleanup-quarantine/1700000000/asset_ab_1_photo.png");
  EXPECT_FALSE(fs::exists(root + "/images/photo.png"));

  write_file(root + "/videos/photo.png", "second");
  auto second = quarantine_file(root, root + "/videos/photo.png", "asset:ab-1");
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*second, *first);
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*second), "second");
}

TEST_F(QuarantineTest, OddNamesAndAClockBefore1970) {
  set_fixed_clock_millis(-5000);
  write_file(root + "/images/\xff\xfe.png", "x");
  auto moved = quarantine_file(root, root + "/images/\xff\xfe.png", "file:画");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, root + "/.cleanup-quarantine/0/file___material.bin");
  EXPECT_EQ(quarantine_name_prefix("asset:ab-1"), "asset_ab_1");
}

}  // namespace
}  // namespace vz::test
