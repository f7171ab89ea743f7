// The storage settings file and the folders in force, on real files under a temporary HOME.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/folders.hpp"
#include "storage/config.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

class StorageConfigTest : public ::testing::Test {
 protected:
  TempHome home;
  std::string config_file() { return *storage_config_path(); }
  std::string default_root() { return home.path("home/Documents/Vellumora Vurevo"); }
};

TEST_F(StorageConfigTest, FirstResolutionWritesTheDefaultRootInKeyOrder) {
  ASSERT_FALSE(fs::exists(config_file()));
  EXPECT_EQ(*effective_storage_root(), default_root());
  EXPECT_EQ(read_file(config_file()),
            "{\n  \"customAppDataDir\": null,\n  \"storageRoot\": \"" + default_root() + "\"\n}");
  EXPECT_FALSE(fs::exists(default_root())) << "resolving the root creates no folder";
  EXPECT_EQ(config_file(), *app_data_dir() + "/config/storage-config.json");
}

TEST_F(StorageConfigTest, FilesThatReadAsUnsetAreRewrittenWithBothKeys) {
  for (const char* text : {"{}", R"({"storageRoot": null})", R"({"storageRoot": "", "extra": 1})", "[null, null]"}) {
    write_file(config_file(), text);
    EXPECT_EQ(*effective_storage_root(), default_root()) << text;
    EXPECT_EQ(read_file(config_file()),
              "{\n  \"customAppDataDir\": null,\n  \"storageRoot\": \"" + default_root() + "\"\n}")
        << text;
  }
}

TEST_F(StorageConfigTest, ExtraKeysAreReadPastAndDroppedAtTheNextWrite) {
  write_file(config_file(), R"({"theme": "dark", "storageRoot": "/nowhere/yet", "customAppDataDir": "/x"})");
  EXPECT_EQ(*effective_storage_root(), "/nowhere/yet") << "a configured root is answered even when missing";
  ASSERT_TRUE(update_storage_config([](StorageConfig& c) { c.custom_app_data_dir.reset(); }));
  EXPECT_EQ(read_file(config_file()), "{\n  \"customAppDataDir\": null,\n  \"storageRoot\": \"/nowhere/yet\"\n}");
}

TEST_F(StorageConfigTest, DamagedFilesFailEveryResolutionAndStayAsTheyAre) {
  for (const char* text : {R"({"storageRoot": "/a"} x)", R"({"storageRoot": "/a", "storageRoot": "/b"})",
                           R"({"storageRoot": 7})", R"(["/a"])"}) {
    write_file(config_file(), text);
    auto root = effective_storage_root();
    ASSERT_FALSE(root) << text;
    EXPECT_EQ(root.error().rfind("Failed to parse storage config: ", 0), 0u) << root.error();
    EXPECT_EQ(read_file(config_file()), text);
  }
}

TEST_F(StorageConfigTest, CustomAppDataFolderCountsOnlyWhenItIsAFolder) {
  const std::string custom = home.path("custom");
  ASSERT_TRUE(update_storage_config([&](StorageConfig& c) { c.custom_app_data_dir = custom; }));
  EXPECT_EQ(*effective_app_data_dir(), *app_data_dir()) << "a missing folder is passed over";
  write_file(custom, "a file, not a folder");
  EXPECT_EQ(*effective_app_data_dir(), *app_data_dir());
  fs::remove(custom);
  fs::create_directories(custom);
  EXPECT_EQ(*effective_app_data_dir(), custom);
  EXPECT_EQ(*read_storage_config()->custom_app_data_dir, custom) << "the setting stays in the file";
}

}  // namespace
}  // namespace vz::test
