// The size and the bytes of local files, for paths the guard admits.
#include "media/local_files.hpp"

#include <sys/stat.h>

#include "files/path_guard.hpp"
#include "media/commands.hpp"

#include <gtest/gtest.h>

#include "storage/config.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "support/temp_home.hpp"

#include <algorithm>
#include <unistd.h>

namespace vz {
namespace {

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
  EXPECT_FALSE(get_file_metadata(app, other, outside));
}

TEST_F(LocalFiles, RefusalsAndMissingFiles) {
  const std::string temp = home.path("tmp");
  EXPECT_EQ(get_file_metadata(app, temp + "/a/../b", std::nullopt).error().rfind("Path validation failed: ", 0), 0u);
  auto missing = get_file_metadata(app, temp + "/missing.mp3", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "无法读取文件元信息: No such file or directory (os error 2)");
}

TEST_F(LocalFiles, AnswersThroughItsBinding) {
  const std::string file = home.path("tmp") + "/song.mp3";
  test::write_file(file, "xyz");
  const auto rows = media_commands();
  const CommandRow row = *std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.name == "get_file_metadata"; });
  EXPECT_EQ(row.kind, CommandKind::Plain);
  const Answer answer = row.run(app, InvokeBody{Json{{"filePath", file}, {"selectedDir", nullptr}}});
  ASSERT_TRUE(answer.ok) << write_json(answer.value);
  EXPECT_EQ(write_json(answer.value), R"({"size":3})");
  const Answer wrong = row.run(app, InvokeBody{Json{{"filePath", file}, {"selectedDir", 7}}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_TRUE(wrong.value.get<std::string>().starts_with("invalid args `selectedDir` for command `get_file_metadata`: "));
}

TEST_F(LocalFiles, FileBytesFromTheStorageRootAndTheDataFolderOnly) {
  const std::string root = *effective_storage_root();
  test::write_file(root + "/three.bin", std::string("\x01\x02\xff", 3));
  test::write_file(root + "/empty.bin", "");
  test::write_file(*app_data_dir() + "/x.json", "{}");
  EXPECT_EQ(fs_read_file_bytes(root + "/three.bin")->text, "[1,2,255]");
  EXPECT_EQ(fs_read_file_bytes(root + "/empty.bin")->text, "[]");
  EXPECT_EQ(fs_read_file_bytes(*app_data_dir() + "/x.json")->text, "[123,125]");
  // The temporary folder admits a size but not the bytes.
  const std::string in_temp = home.path("tmp") + "/clip.mp4";
  test::write_file(in_temp, "12345");
  EXPECT_TRUE(fs_read_file_bytes(in_temp).error().starts_with("路径校验失败: ")) << fs_read_file_bytes(in_temp).error();
  EXPECT_TRUE(fs_read_file_bytes(root + "/a/../three.bin").error().starts_with("路径校验失败: "));
  const std::string missing = "  " + root + "/missing.bin ";
  EXPECT_EQ(fs_read_file_bytes(missing).error(), "File not found: " + missing);
  EXPECT_TRUE(fs_read_file_bytes(root).error().starts_with("Failed to read file " + root + ": not a regular file"))
      << fs_read_file_bytes(root).error();
  const std::string fifo = root + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(fs_read_file_bytes(fifo).error().starts_with("Failed to read file " + fifo + ": not a regular file"));
  EXPECT_TRUE(get_file_metadata(app, fifo, std::nullopt).error().starts_with("无法读取文件元信息: not a regular file"));
}

TEST_F(LocalFiles, FileBytesAboveTheCapAreRefusedUnread) {
  const std::string big = *effective_storage_root() + "/big.bin";
  test::write_file(big, "");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxReadFileBytes + 1)), 0);  // sparse: nothing to write
  const auto refused = fs_read_file_bytes(big);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to read file " + big + ": file too large")) << refused.error();
}

}  // namespace
}  // namespace vz
