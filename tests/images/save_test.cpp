/*
 * Exercises the ways a picture or media file leaves the app: into a folder under a free name, to
 * an exact path, and into the Downloads and debug folders. Sources are local files, data URLs or a
 * loopback server, and the tests compare the resulting path, the bytes on disk and the exact error
 * text. The receipt variants also report the byte length and accept video and audio, which the
 * plain ones refuse. Targets must lie in an allowed folder or in one added to chosen.
 */
#include "images/save.hpp"

#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::LoopbackServer;
using test::read_file;
using test::write_file;

// Compared by equality as the tail of the error, so order and full-width punctuation count. It has
// no avif, although page_image_extension accepts that for storing.
const std::string kAllowList = "（仅允许: png, jpg, jpeg, webp, gif, bmp, tiff, tif）";

class ImageSave : public ImageEnv {
 protected:
  // Writes the file inside the storage root and returns its path. The default content is 11 bytes
  // of plain text, which the image saves below copy without needing a decodable picture. Reusing a
  // name overwrites the earlier source.
  std::string source(const std::string& name, const std::string& bytes = "image-bytes") {
    write_file(in_storage("src/" + name), bytes);
    return in_storage("src/" + name);
  }
  std::string downloads() const { return home.path("home/Downloads"); }
};

TEST_F(ImageSave, FolderSavesUseSanitisedFreeNames) {
  // Only Downloads is created here; the save itself has to make the exports folder.
  const std::string folder = downloads() + "/exports";
  std::filesystem::create_directories(downloads());
  auto plain = save_image_source_to_directory(app, source("a.png"), folder, std::nullopt);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(std::regex_match(*plain, std::regex(folder + "/storyboard-[0-9]{13}\\.png"))) << *plain;
  EXPECT_EQ(read_file(*plain), "image-bytes");

  struct Case {
    std::optional<std::string> suggested;
    std::string src;
    std::string expected_name;  // empty: the time-based default
  };
  // The extension comes from the source and is added to the cleaned name: the first case loses its
  // outer spaces, colon, slash and question mark, giving shot01a.png, and photo.JPEG then adds
  // .jpg. Names with nothing left after cleaning, and the placeholder storyboard-image, fall back
  // to the default. A final dot goes, but the space before it stays, and a source without an
  // extension counts as png.
  const Case cases[] = {
      {" shot:01/a?.png ", "photo.JPEG", "shot01a.png.jpg"},
      {"...", "a.png", ""},
      {"???", "a.png", ""},
      {"storyboard-image", "a.png", ""},
      {"分镜 一", "scan.TIFF", "分镜 一.tiff"},
      {"raw", "noext", "raw.png"},
      {"trail .", "a.png", "trail .png"},
  };
  for (const Case& c : cases) {
    auto saved = save_image_source_to_directory(app, source(c.src), folder, c.suggested);
    ASSERT_TRUE(saved) << c.src << ": " << saved.error();
    if (c.expected_name.empty()) {
      // Several cases reach the default name in quick succession and may get the same thirteen
      // digits, so a counter after them is allowed.
      EXPECT_TRUE(std::regex_search(*saved, std::regex("/storyboard-[0-9]{13}(-[0-9]+)?\\.png$"))) << *saved;
    } else {
      EXPECT_EQ(*saved, folder + "/" + c.expected_name) << c.src;
    }
  }
  write_file(folder + "/name.png", "taken");
  write_file(folder + "/name-1.png", "taken");
  // With name.png and name-1.png both taken, the counter moves on to 2 and the files already there
  // keep their content.
  EXPECT_EQ(*save_image_source_to_directory(app, source("a.png"), folder, std::string("name")), folder + "/name-2.png");
  EXPECT_EQ(read_file(folder + "/name.png"), "taken");
}

// Saves into one folder at the same moment used to be able to choose the
// same free name and overwrite each other.
TEST_F(ImageSave, ConcurrentSavesNeverShareAFile) {
  const std::string folder = downloads() + "/same";
  std::filesystem::create_directories(folder);
  std::vector<std::thread> savers;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Each
    // thread carries its own bytes in a data URL, so the folder and the suggested name are all
    // they compete for.
    savers.emplace_back([&, i] {
      const std::string bytes = "content " + std::to_string(i);
      auto saved = save_image_source_to_directory(app, "data:image/png;base64," + base64_encode(bytes), folder,
                                                  std::string("shot"));
      EXPECT_TRUE(saved) << saved.error();
    });
  }
  for (auto& s : savers) s.join();
  const auto files = files_in(folder);
  // Eight files show that no two saves ended on one name; eight different contents show that none
  // was written with another's bytes.
  ASSERT_EQ(files.size(), 8u);
  std::set<std::string> contents;
  for (const auto& f : files) contents.insert(read_file(folder + "/" + f));
  EXPECT_EQ(contents.size(), 8u);
}

TEST_F(ImageSave, OnlyImageExtensionsAreWritten) {
  // Neither this address nor the target below has an extension, so the refused avif can only come
  // from the content type of the response.
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/a", [](const httplib::Request&, httplib::Response& res) { res.set_content("avif", "image/avif"); });
  });
  const std::string folder = downloads();
  std::filesystem::create_directories(folder);
  const std::string clip = source("clip.mp4");
  EXPECT_EQ(save_image_source_to_directory(app, clip, folder, std::nullopt).error(),
            "不允许的图片扩展名: mp4" + kAllowList);
  EXPECT_EQ(save_image_source_to_path(app, server.url("/a"), folder + "/x").error(),
            "不允许的图片扩展名: avif" + kAllowList);
  // The Downloads and debug folders used to take any extension.
  EXPECT_EQ(save_image_source_to_downloads(app, clip, std::nullopt).error(), "不允许的图片扩展名: mp4" + kAllowList);
  EXPECT_EQ(save_image_source_to_app_debug_dir(app, clip, std::nullopt, std::nullopt).error(),
            "不允许的图片扩展名: mp4" + kAllowList);
  // So did a path the caller chose with its own extension.
  EXPECT_EQ(save_image_source_to_path(app, source("a.png"), folder + "/run.sh").error(),
            "不允许的图片扩展名: sh" + kAllowList);
  EXPECT_FALSE(std::filesystem::exists(folder + "/run.sh"));
}

// Exporting generated video, music and speech used to fail: the receipt roads
// took images only. They now take media whose bytes match the extension.
TEST_F(ImageSave, ReceiptRoadsExportMediaCheckedAgainstTheContent) {
  // The length is passed because a literal starting with a zero byte would otherwise give an empty
  // string. The size field 0x18 is 24, the whole sample: 4 + 8 + 12 bytes.
  const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(12, '\0');
  const std::string mp3 = "ID3\x04" + std::string(20, '\0');
  // The RIFF size counts what follows its first 8 bytes: 24 in total less 8 is 16, or 0x10.
  const std::string wav = std::string("RIFF\x10\0\0\0WAVEfmt ", 16) + std::string(8, '\0');
  const std::string documents = home.path("home/Documents");
  std::filesystem::create_directories(downloads());
  std::filesystem::create_directories(documents);

  struct Case {
    std::string src_name, bytes, target;  // target: a file name under Downloads
    std::string expected;                 // saved file name, or the error
    bool ok;
  };
  // A target without an extension gains the source's, and one that has its own keeps it, even in
  // capitals. The extension must then fit both the kind of source and the bytes: MP4 content may
  // be named m4a, but MP3 content may not be named wav.
  const Case cases[] = {
      {"clip.mp4", mp4, "clip", "clip.mp4", true},
      {"clip.mp4", mp4, "clip-as.m4a", "clip-as.m4a", true},
      {"song.mp3", mp3, "song.MP3", "song.MP3", true},
      {"voice.wav", wav, "voice", "voice.wav", true},
      // Bytes that are not what the name says are refused.
      {"fake.mp4", "<html>not a video</html>", "fake", "文件内容与扩展名不符: mp4", false},
      {"song.mp3", mp3, "song.wav", "文件内容与扩展名不符: wav", false},
      // A media source keeps a media name, an image keeps an image name.
      {"clip.mp4", mp4, "clip.png", "不允许的文件扩展名: png", false},
      {"a.png", "image-bytes", "a.mp4", "不允许的文件扩展名: mp4", false},
      {"run.sh", "#!/bin/sh", "run", "不允许的文件扩展名: sh", false},
  };
  for (const Case& c : cases) {
    auto saved = save_image_source_to_path_with_receipt(app, source(c.src_name, c.bytes), downloads() + "/" + c.target);
    if (c.ok) {
      ASSERT_TRUE(saved) << c.target << ": " << saved.error();
      EXPECT_EQ(saved->path, downloads() + "/" + c.expected);
      EXPECT_EQ(saved->byte_length, c.bytes.size());
      EXPECT_EQ(read_file(saved->path), c.bytes);
    } else {
      ASSERT_FALSE(saved) << c.target;
      // Only the start is compared, since expected leaves out whatever follows the extension in
      // the message.
      EXPECT_TRUE(saved.error().starts_with(c.expected)) << saved.error();
    }
  }

  // A provider URL without a type names media by its content, into a folder too.
  LoopbackServer server([&](httplib::Server& s) {
    // Neither the address nor the generic content type tells the format, so the .mp3 expected
    // below has to come from the leading ID3 in the bytes.
    s.Get("/result", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(mp3, "application/octet-stream");
    });
  });
  auto folder = save_image_source_to_directory_with_receipt(app, server.url("/result"), documents, std::string("tts"));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->path, documents + "/tts.mp3");
  EXPECT_EQ(folder->byte_length, mp3.size());
}

TEST_F(ImageSave, ExactPathsKeepOrGainAnExtension) {
  const std::string webp = source("pic.webp", "webp-bytes");
  const std::string pictures = home.path("home/Pictures");
  std::filesystem::create_directories(pictures);
  auto added = save_image_source_to_path_with_receipt(app, webp, pictures + "/cover");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->path, pictures + "/cover.webp");
  EXPECT_EQ(added->byte_length, 10u);
  // An exact path replaces the file already there, unlike a folder save, which looks for a free
  // name. The old text is 16 bytes and the new one 10, so a write that did not shorten the file
  // would leave a visible tail. The name stays .png although the source is webp, and the spaces
  // around the path are dropped.
  write_file(pictures + "/cover.png", "older and longer");
  EXPECT_EQ(*save_image_source_to_path(app, webp, " " + pictures + "/cover.png "), pictures + "/cover.png");
  EXPECT_EQ(read_file(pictures + "/cover.png"), "webp-bytes");

  // A link put where the file goes is not followed.
  write_file(outside("victim.png"), "keep");
  // The link itself sits in the allowed Pictures folder but points outside, so a check of the
  // written path alone would let it through and overwrite victim.png.
  ASSERT_EQ(symlink(outside("victim.png").c_str(), (pictures + "/link.png").c_str()), 0);
  auto refused = save_image_source_to_path(app, webp, pictures + "/link.png");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("路径校验失败: 路径越界: ")) << refused.error();
  EXPECT_EQ(read_file(outside("victim.png")), "keep");
}

TEST_F(ImageSave, TargetsAreCheckedInOrder) {
  // Source and folder are both empty here, which fixes the order: the source is reported first.
  EXPECT_EQ(save_image_source_to_directory(app, "", "", std::nullopt).error(), "Image source is empty");
  EXPECT_EQ(save_image_source_to_directory(app, source("a.png"), " \t", std::nullopt).error(),
            "Target directory is empty");
  EXPECT_EQ(save_image_source_to_path(app, source("a.png"), " ").error(), "Target path is empty");

  const std::string fresh = downloads() + "/new-folder";
  std::filesystem::create_directories(downloads());
  // One missing level is created when its parent exists. The next case lacks two levels, so it is
  // refused and must not leave the first one behind.
  EXPECT_TRUE(save_image_source_to_directory(app, source("a.png"), fresh, std::string("x")));
  EXPECT_TRUE(std::filesystem::exists(fresh + "/x.png"));

  const std::string deep = downloads() + "/missing/deeper";
  EXPECT_EQ(save_image_source_to_directory(app, source("a.png"), deep, std::nullopt).error(),
            "路径校验失败: 无法规范化路径（父目录不存在）: " + deep);
  EXPECT_FALSE(std::filesystem::exists(downloads() + "/missing"));

  // A folder may also be given as a file URL; the returned path is a plain one.
  auto via_url = save_image_source_to_directory(app, source("a.png"), "file://" + fresh, std::string("y"));
  ASSERT_TRUE(via_url) << via_url.error();
  EXPECT_EQ(*via_url, fresh + "/y.png");

  const std::string elsewhere = outside("dir");
  std::filesystem::create_directories(elsewhere);
  // This must run before the folder is added to chosen below, as the same place is accepted from
  // then on.
  auto refused = save_image_source_to_directory(app, source("a.png"), elsewhere, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("路径校验失败: 路径越界: " + elsewhere + " 不在允许目录内 [storageRoot(")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with("用户选择(" + home.path("home/Pictures") + ")]")) << refused.error();
  EXPECT_TRUE(files_in(elsewhere).empty());
  // A folder picked in this run's dialog admits saves inside it (a frame-by-frame
  // download into a sub-folder of the pick used to be refused).
  chosen.add(elsewhere);
  // Trip does not exist yet: the pick covers folders below it, and the save creates this one.
  auto picked = save_image_source_to_directory_with_receipt(app, source("a.png"), elsewhere + "/Trip", std::string("Trip_01"));
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(picked->path, elsewhere + "/Trip/Trip_01.png");

  auto receipt = save_image_source_to_directory_with_receipt(app, source("a.png"), fresh, std::string("z"));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->path, fresh + "/z.png");
  EXPECT_EQ(receipt->byte_length, 11u);
}

TEST_F(ImageSave, DownloadsAndDebugFoldersAreTheHostsOwn) {
  auto downloaded = save_image_source_to_downloads(app, source("a.png"), std::string("pic"));
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(*downloaded, downloads() + "/pic.png");

  struct Case {
    std::optional<std::string> category;
    std::string folder;
  };
  // No category and an empty one differ: the first gives grid, the second storyboard-image. A
  // slash is removed, so a/b becomes the single folder ab and cannot add a level.
  const Case cases[] = {{std::nullopt, "grid"}, {std::string(""), "storyboard-image"}, {std::string("a/b"), "ab"}};
  for (const Case& c : cases) {
    auto saved = save_image_source_to_app_debug_dir(app, source("a.png"), c.category, std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(std::regex_match(*saved, std::regex(app_data + "/debug/" + c.folder + "/debug-[0-9]{13}\\.png")))
        << *saved;
  }
  EXPECT_TRUE(std::filesystem::exists(app_data + "/debug/grid"));
  EXPECT_EQ(save_image_source_to_app_debug_dir(app, " ", std::nullopt, std::nullopt).error(), "Image source is empty");
  // Both control characters disappear: 0x01 and C2 85, the UTF-8 form of U+0085. The literal is
  // split because b and c are hex digits and would otherwise be read into the escape before them.
  EXPECT_EQ(sanitize_suggested_file_name(std::string("a\x01" "b\xC2\x85" "c")), "abc");
}

}  // namespace
}  // namespace vz
