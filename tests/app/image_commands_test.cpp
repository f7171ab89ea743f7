/*
 * Checks the image commands in two ways: their table is read inside the test process, and the
 * commands themselves are called through a running host that answers with a status and a JSON
 * value. The channel tests use one fixture, which gives each test its own home, host and session
 * secret. They cover argument errors, a split and a metadata round trip on a picture built in
 * memory, and extensions or sub-folders that point out of the storage root. Refusals are compared
 * by their wording, so changing a message in the host means changing it here.
 */
#include "images/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "images/codec.hpp"
#include "core/hash.hpp"
#include "support/host_process.hpp"
#include "support/image_samples.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// The sets are compared whole, so a command added to the table or taken from it must be changed
// here too, and each row has to be of the Blocking kind.
TEST(ImageCommands, TableHoldsTheBlockingPoolCommands) {
  const std::set<std::string> expected{
      "persist_image_binary", "persist_image_source", "persist_media_source", "prepare_node_image_source",
      "prepare_node_image_binary", "prepare_node_image_from_path", "prepare_director3d_image", "split_image_source",
      "split_image", "merge_storyboard_images", "embed_storyboard_image_metadata", "read_storyboard_image_metadata",
      "crop_image_source", "inspect_local_image", "transform_local_image", "save_image_source_to_directory",
      "save_image_source_to_directory_with_receipt", "save_image_source_to_path",
      "save_image_source_to_path_with_receipt", "save_image_source_to_downloads",
      "save_image_source_to_app_debug_dir", "compress_image_for_api", "load_image", "copy_image_source_to_clipboard",
      "begin_media_upload", "append_media_upload", "finish_media_upload", "cancel_media_upload"};
  std::set<std::string> names;
  for (const CommandRow& row : images_commands()) {
    names.insert(std::string(row.name));
    EXPECT_EQ(row.kind, CommandKind::Blocking) << row.name;
  }
  EXPECT_EQ(names, expected);
}

// The commands through the real host's channel: argument decoding, the
// blocking-pool bodies and their answers.
class ImageCommandsOverChannel : public ::testing::Test {
 protected:
  // The order of these members matters: `secret` is asked from `host`, so it comes after it, and
  // destruction runs in reverse, so the host goes before the home does.
  test::TempHome home;
  test::HostProcess host;
  std::string secret = host.session_secret();

  test::IpcAnswer call(const std::string& cmd, const Json& args) { return host.invoke(secret, cmd, args); }
};

TEST_F(ImageCommandsOverChannel, PayloadsDecodeOrAnswerTheArgumentText) {
  const std::string invalid = "invalid args `payload` for command `transform_local_image`: ";
  // A struct may also arrive as an array of its fields by position; two values where ten are due
  // are refused by length.
  auto short_array = call("transform_local_image", Json{{"payload", Json::array({"x", 90})}});
  EXPECT_EQ(short_array.value, invalid + "invalid length 2, expected struct LocalImageTransformPayload with 10 elements");
  auto text = call("transform_local_image", Json{{"payload", "x"}});
  EXPECT_EQ(text.value, invalid + "invalid type: string \"x\", expected struct LocalImageTransformPayload");
  // The rotation is decoded as an unsigned 16-bit number, so -90 is refused while decoding and the
  // source "a" plays no part.
  auto negative = call("transform_local_image", Json{{"payload", Json{{"source", "a"}, {"rotation", -90}}}});
  EXPECT_EQ(negative.value, invalid + "invalid value: integer `-90`, expected u16");
  // A missing argument is reported with the command and the key; a field missing inside an
  // argument, as `frameNotes` below, is reported by its name alone.
  auto missing = call("split_image_source", Json{{"source", "x"}, {"rows", 1}});
  EXPECT_EQ(missing.value,
            "invalid args `cols` for command `split_image_source`: command split_image_source missing required key cols");
  auto no_notes = call("embed_storyboard_image_metadata",
                       Json{{"source", "x"}, {"metadata", Json{{"gridRows", 1}, {"gridCols", 1}}}});
  EXPECT_EQ(no_notes.value,
            "invalid args `metadata` for command `embed_storyboard_image_metadata`: missing field `frameNotes`");
}

TEST_F(ImageCommandsOverChannel, SplitEmbedAndReadBack) {
  // 60 by 40 pixels of four bytes each, 9600 in all. Two rows by three columns then give the six
  // tiles expected below.
  RgbaImage grid{60, 40, std::string(60 * 40 * 4, '\x7f')};
  const std::string png = *encode_rgba8(grid, ImageFormat::Png);
  const std::string source = "data:image/png;base64," + base64_encode(png);
  auto tiles = call("split_image_source", Json{{"source", source}, {"rows", 2}, {"cols", 3}, {"lineThickness", nullptr}});
  ASSERT_EQ(tiles.status, 200) << tiles.value.dump();
  ASSERT_EQ(tiles.value.size(), 6u);

  // The metadata goes in by position (rows, columns, notes) and is read back below as an object
  // with named fields. Two notes for a grid of six cells are accepted and come back as two.
  auto embedded = call("embed_storyboard_image_metadata",
                       Json{{"source", source}, {"metadata", Json::array({2, 3, Json::array({"远景", "近景"})})}});
  ASSERT_EQ(embedded.status, 200) << embedded.value.dump();
  ASSERT_TRUE(embedded.value.get<std::string>().starts_with("asset:"));
  auto read = call("read_storyboard_image_metadata", Json{{"source", embedded.value}});
  ASSERT_EQ(read.status, 200) << read.value.dump();
  // Compared as written text, which also fixes the order of the keys.
  EXPECT_EQ(write_json(read.value), R"({"gridRows":2,"gridCols":3,"frameNotes":["远景","近景"]})");
  // The tiles were cut from the source without metadata, so reading one answers null with no error
  // text.
  auto none = call("read_storyboard_image_metadata", Json{{"source", tiles.value[0]}});
  EXPECT_TRUE(none.value.is_null());

  auto prepared = call("prepare_node_image_source", Json{{"source", source}});
  ASSERT_EQ(prepared.status, 200) << prepared.value.dump();
  // 60:40 divided by 20.
  EXPECT_EQ(prepared.value["aspectRatio"], "3:2");
  // Asked before the lookup below, since operator[] on a non-const Json adds a missing key as null
  // and the null check would then pass without it.
  EXPECT_TRUE(prepared.value.contains("userStoragePath"));
  EXPECT_TRUE(prepared.value["userStoragePath"].is_null());

  auto clipboard = call("copy_image_source_to_clipboard", Json{{"source", source}});
  EXPECT_EQ(clipboard.value, "Failed to write image into clipboard: clipboard is not available without a desktop window");
}

// The page's extension and sub-folder used to be joined into the stored file's
// path as given: a folder named "<md5>.png" made by one call, then an extension
// that climbs out of it, and the next call overwrote a file in HOME with the
// bytes it sent.
TEST_F(ImageCommandsOverChannel, NamesFromThePageNeverLeaveTheStorageRoot) {
  // Stands for a file of the user's outside the storage root; its text is compared at the end,
  // after every refused call.
  const std::string bashrc = home.path("home/.bashrc");
  test::write_file(bashrc, "export PS1=mine\n");
  const std::string content = test::png_of(2, 2);
  const std::vector<uint8_t> bytes(content.begin(), content.end());
  // This call has to succeed: the system resolves ".." only through a folder that exists, so
  // without it the climb below could fail for want of a folder and not because it was refused.
  auto folder = call("persist_image_binary",
                     Json{{"bytes", bytes}, {"extension", "png"}, {"subDir", "images/" + md5_hex(content) + ".png"}});
  ASSERT_EQ(folder.status, 200) << folder.value.dump();

  std::string climb = "png";
  // More steps than the folder is deep do no harm, because ".." at the root stays there; the
  // absolute path of .bashrc then follows.
  for (int i = 0; i < 40; ++i) climb += "/..";
  climb += bashrc;
  const std::string allowed = " (allowed: png, jpg, webp, gif, bmp, tiff, tif, avif)";
  for (const char* command : {"persist_image_binary", "prepare_node_image_binary"}) {
    // "svg" holds no path at all, so it shows that the extension is matched against the list and
    // not merely searched for slashes.
    for (const std::string& extension : {climb, std::string("svg")}) {
      auto refused = call(command, Json{{"bytes", bytes}, {"extension", extension}});
      EXPECT_NE(refused.status, 200) << command << " " << extension;
      EXPECT_EQ(refused.value, "Unsupported image extension: " + extension + allowed) << command;
    }
  }
  // One climbs at once, one is absolute, and the last goes down one folder and up three, ending
  // two above its start.
  for (const char* sub_dir : {"../..", "/tmp", "a/../../.."}) {
    auto refused = call("persist_image_binary", Json{{"bytes", bytes}, {"subDir", sub_dir}});
    // An accepted call could answer with something other than text, and the get<std::string>()
    // below would throw on that.
    ASSERT_TRUE(refused.value.is_string()) << refused.value.dump();
    EXPECT_TRUE(refused.value.get<std::string>().starts_with("Invalid images sub-folder")) << refused.value.dump();
  }
  EXPECT_EQ(test::read_file(bashrc), "export PS1=mine\n");
  // Nor was a temporary file left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(home.path("home"))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace vz
