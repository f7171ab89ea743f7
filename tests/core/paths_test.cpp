// The canonicaliser and the containment checks against real folders and links.
#include "core/paths.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path("data/images"));
    test::write_file(home.path("data/images/a.png"), "x");
    fs::create_directories(home.path("database"));
    fs::create_symlink(home.path("data"), home.path("link"));
  }
  test::TempHome home;
};

TEST_F(Paths, NormalizeKeepsAMissingLeafBelowTheCanonicalParent) {
  const std::string data = home.path("data");
  EXPECT_EQ(normalize_path_allow_missing(home.path("link/images/a.png")).value(), data + "/images/a.png");
  EXPECT_EQ(normalize_path_allow_missing(home.path("link/images/new.png")).value(), data + "/images/new.png");
  EXPECT_EQ(normalize_path_allow_missing(home.path("link/new/")).value(), data + "/new");

  const std::string missing_parent = "无法规范化路径（父目录不存在）: ";
  for (const std::string& path : {home.path("none/new.png"), home.path("data/images/a.png/.."),
                                  home.path("data/new/."), std::string("new.png"), std::string()}) {
    auto normalized = normalize_path_allow_missing(path);
    ASSERT_FALSE(normalized) << path;
    EXPECT_EQ(normalized.error(), missing_parent + path);
  }
}

TEST(PathsCompare, ContainmentIsByWholeComponents) {
  struct Case {
    std::string root;
    std::string path;
    bool within;
  };
  const Case cases[] = {
      {"/data", "/data", true},          {"/data", "/data/a.png", true}, {"/data", "/database", false},
      {"/", "/anything", true},         {"", "/data", false},
      {"/data/a", "/data", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_within_canonical(c.root, c.path), c.within) << c.root << " " << c.path;
}

TEST_F(Paths, IsPathWithinResolvesLinksAndNeedsBothToExist) {
  EXPECT_TRUE(is_path_within(home.path("data"), home.path("link/images/a.png")));
  EXPECT_TRUE(is_path_within(home.path("link"), home.path("data")));
  EXPECT_FALSE(is_path_within(home.path("data"), home.path("database")));
  EXPECT_FALSE(is_path_within(home.path("data"), home.path("data/images/missing.png")));
  EXPECT_FALSE(is_path_within(home.path("missing"), home.path("data")));
}

}  // namespace
}  // namespace vz
