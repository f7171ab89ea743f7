// Media sent in pieces: pieces in order become one stored, registered file
// (found again for the same content), and every piece that does not fit, an
// unfinished upload and a cancel leave nothing behind.
#include "images/media_upload.hpp"

#include "core/hash.hpp"
#include "support/image_fixture.hpp"
#include "support/image_samples.hpp"
#include "support/media_samples.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::read_file;

class MediaUpload : public ImageEnv {
 protected:
  // Sends `content` in pieces of `piece` bytes; answers the finished reference.
  static Result<std::string> send(const std::string& type, const std::string& name, const std::string& content,
                                  size_t piece) {
    auto id = begin_media_upload(type, name, content.size());
    if (!id) return fail(id.error());
    for (size_t at = 0; at < content.size(); at += piece) {
      auto count = append_media_upload(*id, at, base64_encode(content.substr(at, piece)));
      if (!count) return fail(count.error());
      if (*count != std::min(content.size(), at + piece)) return fail("wrong count " + std::to_string(*count));
    }
    return finish_media_upload(*id);
  }
};

TEST_F(MediaUpload, PiecesInOrderBecomeOneRegisteredFileUnderItsDigest) {
  const std::string content = test::media_sample_bytes("clip.mov");
  const std::string md5 = md5_hex(content);
  auto first = send("video", "海边 clip.MOV", content, 1'000);
  ASSERT_TRUE(first) << first.error();
  const RegistryRow row = registry_row(*first);
  EXPECT_EQ(row.file_path, "assets/videos/" + md5 + ".mov");
  EXPECT_EQ(row.mime_type, "video/quicktime");
  EXPECT_EQ(row.file_size, static_cast<int64_t>(content.size()));
  EXPECT_EQ(read_file(in_storage(row.file_path)), content);

  // The same content again is the same asset; a name with folders or an unknown
  // extension gives only the kind's default extension.
  auto again = send("video", "x.mov", content, content.size());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  const std::string tone = test::media_sample_bytes("tone.wav");
  auto audio = send("audio", "../../../etc/passwd", tone, 3'000);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(registry_row(*audio).file_path, "assets/audios/" + md5_hex(tone) + ".mp3");
  EXPECT_EQ(files_in(in_storage("assets/videos")), std::vector<std::string>{md5 + ".mov"});
  EXPECT_EQ(files_in(in_storage("assets/audios")), std::vector<std::string>{md5_hex(tone) + ".mp3"});
}

TEST_F(MediaUpload, RefusesWhatDoesNotFitAndLeavesNothingBehind) {
  EXPECT_EQ(begin_media_upload("text", "a.txt", 10).error(), "Unsupported media_type: text. Expected 'image', 'video' or 'audio'.");
  EXPECT_FALSE(begin_media_upload("image", "a.png", kMaxImageUploadBytes + 1));
  EXPECT_FALSE(begin_media_upload("video", "a.mp4", 0));
  EXPECT_FALSE(begin_media_upload("audio", "a.mp3", kMaxAudioUploadBytes + 1));
  EXPECT_TRUE(begin_media_upload("video", "a.mp4", kMaxVideoUploadBytes).and_then(cancel_media_upload));

  auto id = begin_media_upload("video", "a.mp4", 6);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(append_media_upload(*id, 3, base64_encode("abc")).error(), "Media upload piece at 3, expected 0");
  EXPECT_EQ(append_media_upload(*id, 0, base64_encode("abcdefg")).error(), "Media upload piece of 7 bytes does not fit");
  EXPECT_EQ(append_media_upload(*id, 0, "not base64!").error(), "Media upload piece is not base64");
  EXPECT_EQ(append_media_upload(*id, 0, base64_encode("abc")).value_or(0), 3u);
  // Finishing early ends the upload: its file goes and the id is unknown afterwards.
  EXPECT_EQ(finish_media_upload(*id).error(), "Media upload incomplete: 3 of 6 bytes");
  EXPECT_EQ(append_media_upload(*id, 3, base64_encode("def")).error(), "Unknown media upload: " + *id);
  EXPECT_TRUE(files_in(in_storage("assets/videos")).empty());

  // Open uploads are capped; a cancel frees a place and removes its file.
  std::vector<std::string> open;
  for (size_t i = 0; i < kMaxOpenUploads; ++i) open.push_back(*begin_media_upload("audio", "a.wav", 4));
  EXPECT_EQ(begin_media_upload("audio", "a.wav", 4).error(), "Too many media uploads in progress");
  EXPECT_TRUE(append_media_upload(open[0], 0, base64_encode("ab")));
  for (const auto& u : open) EXPECT_TRUE(cancel_media_upload(u));
  EXPECT_TRUE(cancel_media_upload("never-begun"));
  EXPECT_TRUE(files_in(in_storage("assets/audios")).empty());
  EXPECT_TRUE(begin_media_upload("audio", "a.wav", 4).and_then(cancel_media_upload));
}

// An image goes to the one image store, named by its content's format, not the
// dropped name; bytes that are no image are refused and leave nothing behind.
TEST_F(MediaUpload, ImagesAreStoredByTheirContent) {
  const std::string png = test::png_of(40, 30);
  auto stored = send("image", "photo.jpg", png, 100);
  ASSERT_TRUE(stored) << stored.error();
  const RegistryRow row = registry_row(*stored);
  EXPECT_EQ(row.file_path, "assets/images/" + md5_hex(png) + ".png");
  EXPECT_EQ(row.mime_type, "image/png");
  EXPECT_EQ(read_file(in_storage(row.file_path)), png);

  EXPECT_EQ(send("image", "fake.png", "no picture here", 5).error(), "Not a valid image file: fake.png");
  EXPECT_TRUE(files_in(in_storage("cache")).empty());
  EXPECT_EQ(files_in(in_storage("assets/images")), std::vector<std::string>{md5_hex(png) + ".png"});
}

}  // namespace
}  // namespace vz
