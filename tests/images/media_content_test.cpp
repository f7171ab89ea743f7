// Files that are not what they claim to be, through every command that stores
// or registers a user's file: a junk ".png", cut images and clips, a text file
// named as video or audio, a picture named as video, a spreadsheet given as an
// image and empty files are each refused with nothing stored or registered,
// and the refusal names the file. Real files of every accepted kind are stored
// on the same roads.
#include "images/media_content.hpp"

#include <cstdlib>
#include <functional>
#include <set>

#include "core/hash.hpp"
#include "images/media_persist.hpp"
#include "images/media_upload.hpp"
#include "images/node_image_commands.hpp"
#include "images/persist.hpp"
#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "support/media_samples.hpp"

namespace vz {
namespace {

using test::media_sample_bytes;
using test::read_file;
using test::write_file;

// Gives both table-driven tests a way to compare the storage tree before and after a command, so a
// file left behind without a registry row is found as well.
class MediaContentCheck : public test::ImageEnv {
 protected:
  // Every file under the storage root but the databases and their side files.
  [[nodiscard]] std::set<std::string> stored() const {
    std::set<std::string> out;
    std::error_code ec;
    // The error code forms keep the walk from throwing; an error, such as a root that does not
    // exist, ends the loop with what was collected so far.
    for (std::filesystem::recursive_directory_iterator it(storage_root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = it->path().string();
      if (it->is_regular_file(ec) && path.find("/data/") == std::string::npos) out.insert(path);
    }
    return out;
  }
};

// One road a user's file takes: the command, given the file's path.
struct Road {
  // Appears in the failure messages, since one loop runs many roads and the line number alone
  // would not tell them apart.
  const char* name;
  // Decides which sample files are sent down this road; a road is not tried with files of another
  // kind.
  MediaKind kind;
  std::function<Result<std::string>(AppHandle&, const std::string& path)> store;
};

// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is returned.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reduces the richer answer of the node commands to the stored reference or the error, which lets
// them share one signature with the persist commands.
Result<std::string> image_path_of(const Result<PreparedNodeImage>& prepared) {
  if (!prepared) return fail(prepared.error());
  return prepared->image_path;
}

// The pieces road as the page uses it: begin, one piece, finish.
Result<std::string> send_in_pieces(const std::string& type, const std::string& path) {
  const std::string bytes = read_file(path);
  // The full size is announced before any data, and the id returned here ties the later calls to
  // this upload. Failure at any step is passed on, so a refusal may come from whichever step
  // notices the bad file.
  auto id = begin_media_upload(type, name_of(path), bytes.size());
  if (!id) return fail(id.error());
  if (auto appended = append_media_upload(*id, 0, base64_encode(bytes)); !appended) return fail(appended.error());
  return finish_media_upload(*id);
}

// Raw bytes as the page would send them. The file name is lost here, which is why a refusal on
// these roads may come without one.
std::vector<uint8_t> bytes_of(const std::string& path) {
  const std::string bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

const std::vector<Road>& roads() {
  // Built on the first call and shared afterwards. A road added here is run by both the refusal
  // test and the acceptance test for its kind, with no other change.
  static const std::vector<Road> all{
      {"prepare_node_image_from_path", MediaKind::Image,
       [](AppHandle& app, const std::string& path) {
         return image_path_of(prepare_node_image_from_path(app, path, std::nullopt, true, std::nullopt));
       }},
      {"prepare_node_image_from_path in place", MediaKind::Image,
       [](AppHandle& app, const std::string& path) {
         // The same command with the copy switched off. The bytes must be checked on this road
         // too, although no new file is written.
         return image_path_of(prepare_node_image_from_path(app, path, std::nullopt, false, std::nullopt));
       }},
      {"prepare_node_image_source", MediaKind::Image,
       [](AppHandle& app, const std::string& path) {
         return image_path_of(prepare_node_image_source(app, "file://" + path, std::nullopt, std::nullopt, std::nullopt));
       }},
      {"prepare_node_image_binary", MediaKind::Image,
       [](AppHandle&, const std::string& path) {
         return image_path_of(prepare_node_image_binary(bytes_of(path), std::nullopt, std::nullopt));
       }},
      {"persist_image_binary", MediaKind::Image,
       [](AppHandle&, const std::string& path) { return persist_image_binary(bytes_of(path), std::nullopt, std::nullopt); }},
      {"persist_image_source", MediaKind::Image,
       [](AppHandle& app, const std::string& path) { return persist_image_source(app, path); }},
      {"image upload in pieces", MediaKind::Image,
       [](AppHandle&, const std::string& path) { return send_in_pieces("image", path); }},
      {"persist_media_source video", MediaKind::Video,
       [](AppHandle& app, const std::string& path) {
         return persist_media_source(app, path, "video", true, std::string("uploaded"), std::nullopt);
       }},
      {"persist_media_source video in place", MediaKind::Video,
       [](AppHandle& app, const std::string& path) {
         return persist_media_source(app, path, "video", false, std::nullopt, std::nullopt);
       }},
      {"persist_media_source video data URL", MediaKind::Video,
       [](AppHandle& app, const std::string& path) {
         // The type says video/mp4 whatever the file is, so the accepted samples such as clip.mkv
         // also show that a wrong label does not get a real video refused.
         return persist_media_source(app, "data:video/mp4;base64," + base64_encode(read_file(path)), "video", true,
                                     std::nullopt, std::nullopt);
       }},
      {"video upload in pieces", MediaKind::Video,
       [](AppHandle&, const std::string& path) { return send_in_pieces("video", path); }},
      {"persist_media_source audio", MediaKind::Audio,
       [](AppHandle& app, const std::string& path) {
         return persist_media_source(app, path, "audio", true, std::string("uploaded"), std::nullopt);
       }},
      {"persist_media_source speech", MediaKind::Audio,
       [](AppHandle& app, const std::string& path) {
         // Speech is sent with the type "tts" but is held to the same checks as audio.
         return persist_media_source(app, path, "tts", true, std::nullopt, std::nullopt);
       }},
      {"audio upload in pieces", MediaKind::Audio,
       [](AppHandle&, const std::string& path) { return send_in_pieces("audio", path); }},
  };
  return all;
}

TEST_F(MediaContentCheck, FilesThatAreNotWhatTheyClaimAreRefusedWithNothingStored) {
  const std::string png = test::png_of(300, 200);
  // Cut to a third below, so the start of a real JPEG is there and only the later image data is
  // missing.
  const std::string jpeg = test::jpeg_of(3000, 2000);
  const std::string mp4 = media_sample_bytes("clip.mp4");
  struct Bad {
    const char* name;
    MediaKind kind;
    std::string bytes;
  };
  // Each row fails at a different depth. The signed junk has a correct 8-byte PNG signature
  // followed by 38 letters, so looking at the signature is not enough. The cut files begin
  // properly and break off later, which only reading further can show. The clip named voice.mp4 is
  // a sound file with no picture, so a readable container is not enough for a video either.
  const Bad cases[] = {
      {"junk.png", MediaKind::Image, "this is not a picture, only 46 bytes of text."},
      {"signed-junk.png", MediaKind::Image, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(38, 'x')},
      {"cut.png", MediaKind::Image, png.substr(0, png.size() - 40)},
      {"cut.jpg", MediaKind::Image, jpeg.substr(0, jpeg.size() / 3)},
      {"table.csv", MediaKind::Image, "name,size\nmeadow,12\nriver,7\n"},
      {"empty.png", MediaKind::Image, ""},
      {"notes.mp4", MediaKind::Video, "These are my notes, saved with the wrong name.\n"},
      {"still.mp4", MediaKind::Video, png},
      {"cut.mp4", MediaKind::Video, mp4.substr(0, mp4.size() / 2)},
      {"voice.mp4", MediaKind::Video, media_sample_bytes("tone.m4a")},
      {"empty.mp4", MediaKind::Video, ""},
      {"notes.mp3", MediaKind::Audio, "These are my notes, saved with the wrong name.\n"},
      {"picture.wav", MediaKind::Audio, png},
      {"empty.wav", MediaKind::Audio, ""},
  };
  for (const Bad& bad : cases) {
    const std::string path = temp + "/" + bad.name;
    write_file(path, bad.bytes);
    for (const Road& road : roads()) {
      if (road.kind != bad.kind) continue;
      // Taken anew for each road, so a leftover is blamed on the command that made it and not on
      // those that follow.
      const auto before = stored();
      const int64_t rows = registry_count();
      auto refused = road.store(app, path);
      // Stops the test here, because the error text read below exists only for a refusal.
      ASSERT_FALSE(refused) << road.name << " stored " << bad.name;
      // Files and rows are compared separately: a file could be written without a row, and a row
      // could be added for a file left in place.
      EXPECT_EQ(stored(), before) << road.name << " " << bad.name;
      EXPECT_EQ(registry_count(), rows) << road.name << " " << bad.name;
      if (bad.bytes.empty()) continue;  // the commands' own texts for empty input stand
      const std::string& error = refused.error();
      // The refusal names the file wherever the command knows its name (page bytes come without one).
      const bool named = error == invalid_media_content_text(bad.kind, bad.name) ||
                         error == invalid_media_content_text(bad.kind, "") ||
                         error.starts_with("Failed to parse image dimensions: ");
      EXPECT_TRUE(named) << road.name << " " << bad.name << ": " << error;
    }
  }
  // Nothing went to the temporary folder beside the files given either.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) left.insert(entry.path().filename().string());
  // The sample names all differ, so exactly one file per case must remain. More would mean a
  // forgotten temporary file, fewer that a command removed the user's own file.
  EXPECT_EQ(left.size(), std::size(cases));
}

TEST_F(MediaContentCheck, RealFilesOfEveryAcceptedKindAreStored) {
  struct Good {
    std::string name;
    MediaKind kind;
    std::string bytes;
  };
  // The video and audio rows cover several containers for each kind, so a check that is too strict
  // for one of them fails here by name.
  const std::vector<Good> cases{
      {"photo.png", MediaKind::Image, test::png_of(40, 30, true)},
      {"photo.jpg", MediaKind::Image, test::jpeg_of(40, 30)},
      {"photo.gif", MediaKind::Image, test::encoded(test::pattern_image(40, 30), ImageFormat::Gif)},
      {"photo.webp", MediaKind::Image, test::encoded(test::pattern_image(40, 30), ImageFormat::Webp)},
      {"photo.bmp", MediaKind::Image, test::bmp_of(40, 30, 200, 40, 10)},
      {"photo.tiff", MediaKind::Image, media_sample_bytes("still.tiff")},
      {"clip.mp4", MediaKind::Video, media_sample_bytes("clip.mp4")},
      {"clip.mov", MediaKind::Video, media_sample_bytes("clip.mov")},
      {"clip.mkv", MediaKind::Video, media_sample_bytes("clip.mkv")},
      {"clip.webm", MediaKind::Video, media_sample_bytes("clip.webm")},
      {"clip.avi", MediaKind::Video, media_sample_bytes("clip.avi")},
      {"clip.ogv", MediaKind::Video, media_sample_bytes("clip.ogv")},
      {"tone.wav", MediaKind::Audio, media_sample_bytes("tone.wav")},
      {"tone.mp3", MediaKind::Audio, media_sample_bytes("tone.mp3")},
      {"tone.flac", MediaKind::Audio, media_sample_bytes("tone.flac")},
      {"tone.ogg", MediaKind::Audio, media_sample_bytes("tone.ogg")},
      {"tone.aac", MediaKind::Audio, media_sample_bytes("tone.aac")},
      {"tone.m4a", MediaKind::Audio, media_sample_bytes("tone.m4a")},
  };
  for (const Good& good : cases) {
    const std::string path = temp + "/" + good.name;
    write_file(path, good.bytes);
    for (const Road& road : roads()) {
      if (road.kind != good.kind) continue;
      auto reference = road.store(app, path);
      // The reference is read only after this check, and the message carries the refusal to show
      // why a real file was turned away.
      ASSERT_TRUE(reference) << road.name << " " << good.name << ": " << reference.error();
      ASSERT_TRUE(reference->starts_with("asset:")) << road.name << " " << good.name;
      const std::string file = registry_row(*reference).file_path;
      // A copied file is registered with a path relative to the storage root, one used in place
      // with an absolute path, so both forms are resolved. Equal bytes prove that nothing was
      // encoded again on the way.
      EXPECT_EQ(read_file(file.starts_with("/") ? file : in_storage(file)), good.bytes) << road.name << " " << good.name;
    }
  }
}

// Without FFprobe nothing is known against a video: it is not called invalid,
// the missing program is named, and nothing is stored either.
TEST_F(MediaContentCheck, WithoutFfprobeAVideoIsNotCalledInvalid) {
  const std::string path = temp + "/clip.mp4";
  write_file(path, media_sample_bytes("clip.mp4"));
  // Copied into a string before the change, since the pointer from getenv may no longer be valid
  // after setenv. An unset variable is read as empty.
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // Points the program search at a folder that offers no ffprobe, for this one call.
  setenv("PATH", home.path("no-programs").c_str(), 1);
  auto stored = persist_media_source(app, path, "video", true, std::nullopt, std::nullopt);
  // Put back before the first assertion, because a failing ASSERT leaves the test at once and
  // later tests in the process would run without their programs.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Bundled ffprobe was not found");
  // Nothing was registered earlier in this test, so the count is compared with 0 directly.
  EXPECT_EQ(registry_count(), 0);
}

TEST(MediaContentText, NamesTheKindAndTheFile) {
  EXPECT_EQ(invalid_media_content_text(MediaKind::Image, "junk.png"), "Not a valid image file: junk.png");
  // Without a name the colon is left out as well, so the text does not end in a dangling
  // separator.
  EXPECT_EQ(invalid_media_content_text(MediaKind::Audio, ""), "Not a valid audio file");
  // Blanks and letter case are ignored, and "tts" counts as audio; a type that is not media gives
  // no kind.
  EXPECT_EQ(media_kind_of(" TTS "), MediaKind::Audio);
  EXPECT_EQ(media_kind_of("text"), std::nullopt);
  EXPECT_EQ(source_file_name("/home/me/a b.png"), "a b.png");
  EXPECT_EQ(source_file_name("file:///home/me/c.mp4"), "c.mp4");
  // A data URL or an asset reference holds no user file name. The slash in image/png must not be
  // taken for a path separator, which would yield "png;base64,AAAA".
  EXPECT_EQ(source_file_name("data:image/png;base64,AAAA"), "");
  EXPECT_EQ(source_file_name("asset:1234"), "");
}

}  // namespace
}  // namespace vz
