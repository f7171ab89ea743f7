// The size of a local file, for paths the guard admits.
#include "files/commands.hpp"
#include "files/path_guard.hpp"

#include <gtest/gtest.h>

#include "storage/config.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// Checks the sizes that get_file_metadata reports and the paths it refuses, first by direct calls
// and at the end through its command row. Each test gets a new temp home and an empty list of
// user-chosen files. The app handle points at that list, so a path added to chosen in the middle
// of a test counts from the next call on. home must stay declared before outside, which is built
// from it.
struct LocalFiles : ::testing::Test {
  test::TempHome home;
  UserChosenPaths chosen;
  AppHandle app{nullptr, nullptr, nullptr, &chosen};
  std::string outside = home.path("elsewhere");
};

TEST_F(LocalFiles, SizesOfFilesInsideTheAllowedFolders) {
  const std::string in_temp = home.path("tmp") + "/clip.mp4";
  test::write_file(in_temp, "12345");
  const std::string empty = *effective_storage_root() + "/empty.wav";
  test::write_file(empty, "");
  EXPECT_EQ(get_file_metadata(app, "  " + in_temp + " ", std::nullopt)->size, 5u);
  EXPECT_EQ(get_file_metadata(app, "file://" + empty, std::nullopt)->size, 0u);
}

TEST_F(LocalFiles, AFolderThePageNamesAdmitsOnlyWhatTheUserChose) {
  const std::string dropped = outside + "/dropped.mov";
  const std::string other = outside + "/other.mov";
  test::write_file(dropped, "abc");
  test::write_file(other, "abcd");
  // A blank folder name counts as none, so the first two rounds expect the out-of-bounds refusal
  // and only the third the not-chosen one.
  for (const auto& dir : {std::optional<std::string>(), std::optional<std::string>(" "), std::optional(outside)}) {
    auto refused = get_file_metadata(app, dropped, dir);
    ASSERT_FALSE(refused);
    // Without a named folder the file lies outside every root; inside the named
    // one it is refused because the user did not choose it.
    const std::string reason = dir == outside ? std::string(kNotChosenPrefix) + dropped : "路径越界: " + dropped;
    EXPECT_TRUE(refused.error().starts_with("Path validation failed: " + reason)) << refused.error();
  }
  chosen.add(dropped);
  EXPECT_EQ(get_file_metadata(app, dropped, outside)->size, 3u);
  // Choosing one file doesn't open its folder: the neighbour is still refused.
  EXPECT_FALSE(get_file_metadata(app, other, outside));
}

TEST_F(LocalFiles, RefusalsAndMissingFiles) {
  const std::string temp = home.path("tmp");
  EXPECT_EQ(get_file_metadata(app, temp + "/a/../b", std::nullopt).error().rfind("Path validation failed: ", 0), 0u);
  // The parent folder exists, so the guard admits the name and the failure comes from reading the
  // file's metadata.
  auto missing = get_file_metadata(app, temp + "/missing.mp3", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "无法读取文件元信息: No such file or directory (os error 2)");
}

TEST_F(LocalFiles, AnswersThroughItsBinding) {
  const std::string file = home.path("tmp") + "/song.mp3";
  test::write_file(file, "xyz");
  const CommandRow row = local_file_commands().at(0);
  EXPECT_EQ(row.name, "get_file_metadata");
  EXPECT_EQ(row.kind, CommandKind::Plain);
  // A null selectedDir acts like an absent one; the temp folder alone admits the file.
  const Answer answer = row.run(app, InvokeBody{Json{{"filePath", file}, {"selectedDir", nullptr}}});
  ASSERT_TRUE(answer.ok) << write_json(answer.value);
  EXPECT_EQ(write_json(answer.value), R"({"size":3})");
}

}  // namespace
}  // namespace vz
