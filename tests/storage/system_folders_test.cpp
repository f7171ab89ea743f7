#include <gtest/gtest.h>

#include <filesystem>

#include "storage/system_folders.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

TEST(SystemFolders, RootSystemFoldersAndTheHomeFolderItselfAreRefused) {
  TempHome home;
  std::filesystem::create_directories(home.path("home/Documents"));
  std::filesystem::create_symlink("/etc", home.path("home/etc-link"));
  const struct {
    std::string path;
    bool system;
  } cases[] = {
      {"/", true},
      {"/usr", true},
      {"/usr/local/not-made-yet/storage", true},  // lexical: a folder that does not exist yet
      {"/lib64", true},
      {"/libexec-like/x", true},
      {"/var/tmp/../tmp/x", true},
      {"/etc/", true},
      {home.path("home"), true},
      {home.path("home/"), true},
      {home.path("home/etc-link"), true},  // canonically inside /etc
      {home.path("home/Documents"), false},
      {home.path("home/Documents/not-made"), false},
      {"/home", false},
      {"/tmp/vz-storage", false},
      {"/USR", false},  // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_directory(c.path), c.system) << c.path;
}

}  // namespace
}  // namespace vz::test
