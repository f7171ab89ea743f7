#include <gtest/gtest.h>

#include <filesystem>

#include "storage/system_folders.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

TEST(SystemFolders, RootSystemFoldersTheHomeFolderAndFoldersAboveItAreRefused) {
  TempHome home;
  std::filesystem::create_directories(home.path("home/Documents"));
  std::filesystem::create_symlink("/etc", home.path("home/etc-link"));
  std::filesystem::create_directories(home.path("links"));
  std::filesystem::create_symlink(home.root(), home.path("links/above-home"));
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
      {home.root(), true},                  // holds the home folder
      {home.root() + "/", true},
      {home.path("links/above-home"), true},  // canonically above it
      {home.path("home/Documents"), false},
      {home.path("home/Documents/not-made"), false},
      {"/home", false},  // HOME lies elsewhere here
      {"/tmp/vz-storage", false},
      {"/USR", false},  // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_directory(c.path), c.system) << c.path;
}

TEST(SystemFolders, FoldersOfTheUsersKeysAndFoldersHoldingThemAreRefusedAndTheRestOfTheHomeIsNot) {
  TempHome home;
  for (const char* folder : {"home/.ssh", "home/.config/app", "home/Videos/work", "elsewhere/config"}) {
    std::filesystem::create_directories(home.path(folder));
  }
  std::filesystem::create_symlink(home.path("home/.ssh"), home.path("home/Videos/keys-link"));
  const struct {
    std::string path;
    bool secret;
  } cases[] = {
      {home.path("home/.ssh"), true},
      {home.path("home/.ssh/"), true},
      {home.path("home/.ssh/nested/not-made"), true},
      {home.path("home/Videos/keys-link"), true},  // canonically the keys' folder
      {home.path("home/Videos/keys-link/sub"), true},
      {home.path("home/.gnupg"), true},  // not made yet
      {home.path("home/.local/share/keyrings"), true},
      {home.path("home/.config"), true},
      {home.path("home/.config/app"), true},
      {home.path("home/.local"), true},  // holds the keyring's folder
      {home.path("home/.local/share"), true},
      {home.path("home/Videos"), false},  // a link in it leads out, and the guards resolve links
      {home.path("home/Videos/work"), false},
      {home.path("home/.configs"), false},  // whole names only
      {home.path("home/.local/share/com.vellumora.zezaze"), false},
      {home.path("home/.sshfoo"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secrets_directory(c.path), c.secret) << c.path;

  // The base folders the XDG variables name hold the same.
  setenv("XDG_CONFIG_HOME", home.path("elsewhere/config").c_str(), 1);
  setenv("XDG_DATA_HOME", home.path("elsewhere/data").c_str(), 1);
  EXPECT_TRUE(is_secrets_directory(home.path("elsewhere/config/app")));
  EXPECT_TRUE(is_secrets_directory(home.path("elsewhere/data/keyrings")));
  EXPECT_FALSE(is_secrets_directory(home.path("elsewhere/data/media")));
  EXPECT_TRUE(is_secrets_directory(home.path("elsewhere")));  // holds both
}

}  // namespace
}  // namespace vz::test
