/*
 * Runs media sources through persist_media_source and checks the stored file and the registry row
 * behind the returned reference. The fixture tests write sample bytes to disk or serve them from a
 * loopback HTTP server, persist them, then look the row up by the reference to compare path, MIME
 * type, size or digest. The last test calls the extension and MIME helpers directly, without the
 * fixture.
 */
#include "images/media_persist.hpp"


#include "support/image_fixture.hpp"
#include "core/hash.hpp"
#include "support/media_samples.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::LoopbackServer;
using test::media_sample_bytes;
using test::read_file;
using test::write_file;

// The defaults leave copy, category and selected unset, so a test spells out just the arguments it
// is about. With copy unset a local file is copied into storage.
class MediaPersist : public ImageEnv {
 protected:
  Result<std::string> persist(const std::string& source, const std::string& type, std::optional<bool> copy = {},
                              std::optional<std::string> category = {}, std::optional<std::string> selected = {}) {
    return persist_media_source(app, source, type, copy, category, selected);
  }
};

TEST_F(MediaPersist, ChecksSourceThenType) {
  EXPECT_EQ(persist("  ", "image").error(), "Media source is empty");
  // The file does not exist yet, so getting the type error shows that the type is judged before a
  // missing file is reported.
  EXPECT_EQ(persist(temp + "/a.mp4", "image").error(),
            "Unsupported media_type: image. Expected 'video', 'audio', or 'tts'.");
  write_file(temp + "/a.mp4", media_sample_bytes("clip.mp4"));
  // Surrounding spaces and upper case in the type are tolerated.
  EXPECT_TRUE(persist(temp + "/a.mp4", " Video "));
}

TEST_F(MediaPersist, LocalFilesAreCopiedOnceUnderTheirDigest) {
  const std::string clip = temp + "/clip.mp4";
  write_file(clip, media_sample_bytes("clip.mp4"));
  const std::string md5 = md5_hex(read_file(clip));
  auto first = persist(clip, "video");
  auto second = persist(clip, "video");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(files_in(in_storage("videos")), std::vector<std::string>{md5 + ".mp4"});
  const RegistryRow row = registry_row(*first);
  EXPECT_EQ(row.file_path, "videos/" + md5 + ".mp4");
  EXPECT_EQ(row.mime_type, "video/mp4");
  EXPECT_EQ(row.source_hint, "video");
  EXPECT_EQ(row.file_size, static_cast<int64_t>(read_file(clip).size()));
  EXPECT_EQ(read_file(in_storage(row.file_path)), read_file(clip));
  // The row lives in the database the project store opens.
  EXPECT_TRUE(std::filesystem::exists(in_storage("data/projects.db")) ||
              std::filesystem::exists(app_data + "/projects.db"));

  // Another category puts a second file of the same name in assets/videos, yet the reference stays
  // the same because identity follows the content, not the folder.
  auto uploaded = persist(clip, "video", true, std::string("uploaded"));
  EXPECT_EQ(files_in(in_storage("assets/videos")), std::vector<std::string>{md5 + ".mp4"});
  EXPECT_EQ(*uploaded, *first);
}

TEST_F(MediaPersist, ExtensionsAndFoldersFollowTheMediaType) {
  struct Case {
    std::string name, sample, type;
    std::optional<std::string> category;
    std::string folder, extension, mime;
  };
  // For local files the extension comes from the name, not the bytes: voice.WAV is lowered to wav,
  // noext holds Matroska data but falls back to mp4, and clip.txt keeps txt while its MIME type
  // falls back to video/mp4. The uploaded category sends a tts file to assets/audios instead of
  // tts.
  const Case cases[] = {
      {"voice.WAV", "tone.wav", "audio", std::nullopt, "music", "wav", "audio/wav"},
      {"noext", "clip.mkv", "video", std::nullopt, "videos", "mp4", "video/mp4"},
      {"clip.txt", "clip.avi", "video", std::nullopt, "videos", "txt", "video/mp4"},
      {"speech.mp3", "tone.mp3", "tts", std::nullopt, "tts", "mp3", "audio/mpeg"},
      {"speech2.flac", "tone.flac", "tts", std::string("uploaded"), "assets/audios", "flac", "audio/flac"},
  };
  for (const Case& c : cases) {
    const std::string path = temp + "/" + c.name;
    const std::string bytes = media_sample_bytes(c.sample);
    write_file(path, bytes);
    auto reference = persist(path, c.type, true, c.category);
    ASSERT_TRUE(reference) << c.name << ": " << reference.error();
    const RegistryRow row = registry_row(*reference);
    EXPECT_EQ(row.file_path, c.folder + "/" + md5_hex(bytes) + "." + c.extension) << c.name;
    EXPECT_EQ(row.mime_type, c.mime) << c.name;
  }
}

TEST_F(MediaPersist, DownloadedMediaGetsItsExtensionFromItsBytes) {
  LoopbackServer server([](httplib::Server& s) {
    for (const auto& [path, sample] : std::vector<std::pair<std::string, std::string>>{
             {"/mp4", "clip.mp4"}, {"/mkv", "clip.mkv"}, {"/avi", "clip.avi"}, {"/ogg", "clip.ogv"}}) {
      // The handler owns its copy of the bytes, since it answers requests that arrive after the
      // loop and its list are gone. The generic content type gives no hint of the format.
      s.Get(path, [bytes = media_sample_bytes(sample)](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, "application/octet-stream");
      });
    }
    s.Get("/song", [bytes = media_sample_bytes("tone.mp3")](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "text/plain");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "video/mp4"); });
  });
  for (const auto& [path, extension] : std::vector<std::pair<std::string, std::string>>{
           {"/mp4", "mp4"}, {"/mkv", "mkv"}, {"/avi", "avi"}, {"/ogg", "webm"}}) {
    auto reference = persist(server.url(path), "video");
    ASSERT_TRUE(reference) << path << ": " << reference.error();
    EXPECT_TRUE(registry_row(*reference).file_path.ends_with("." + extension)) << path;
  }
  auto song = persist(server.url("/song"), "audio");
  ASSERT_TRUE(song);
  EXPECT_EQ(registry_row(*song).file_path, "music/" + md5_hex(media_sample_bytes("tone.mp3")) + ".mp3");
  EXPECT_EQ(persist(server.url("/empty"), "video").error(), "Resolved media bytes are empty");
}

TEST_F(MediaPersist, RegistrationInPlaceCopiesNothing) {
  const std::string clip = temp + "/keep.mp4";
  // WebM bytes under an .mp4 name: the MIME type expected below follows the name.
  write_file(clip, media_sample_bytes("clip.webm"));
  auto first = persist(clip, "video", false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*persist(clip, "video", false), *first);
  const RegistryRow row = registry_row(*first);
  EXPECT_EQ(row.file_path, clip);
  EXPECT_EQ(row.original_path, clip);
  // For a file registered in place the hash is taken over the path text, so md5_hex gets clip
  // itself and not read_file(clip).
  EXPECT_EQ(row.md5_hash, md5_hex(clip));
  EXPECT_EQ(row.file_size, static_cast<int64_t>(read_file(clip).size()));
  EXPECT_EQ(row.mime_type, "video/mp4");
  EXPECT_FALSE(std::filesystem::exists(in_storage("videos")));
}

TEST_F(MediaPersist, LocalPathsPassTheGuard) {
  const std::string picked = outside("media/take.mp4");
  write_file(picked, media_sample_bytes("clip.mp4"));
  auto refused = persist(picked, "video");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Path validation failed: 路径越界: " + picked)) << refused.error();
  // The folder the page names counts only once the user chose the file.
  EXPECT_FALSE(persist(picked, "video", true, std::string("uploaded"), outside("media")));
  // With the pick recorded, the very call refused above goes through.
  chosen.add(picked);
  EXPECT_TRUE(persist(picked, "video", true, std::string("uploaded"), outside("media")));

  const std::string mismatch = temp + "/mismatch.mp4";
  const std::string new_content = media_sample_bytes("clip.mov");
  write_file(mismatch, new_content);
  // Plants three bytes under the exact name the copy would get. A file already there is not
  // accepted by its name alone: its size is compared with the source, so the call fails with "got
  // 3" instead of returning a reference to the wrong content.
  write_file(in_storage("videos/" + md5_hex(new_content) + ".mp4"), "old");
  EXPECT_EQ(persist(mismatch, "video").error(),
            "Persisted media file size mismatch: expected " + std::to_string(new_content.size()) + ", got 3");
}

// A "file://" source used to be checked with its text undecoded but read
// decoded, so the guard and the read could see different files.
TEST_F(MediaPersist, FileUrlsAreConvertedBeforeTheGuard) {
  const std::string spaced = temp + "/my clip.mp4";
  write_file(spaced, media_sample_bytes("clip.mp4"));
  // No file called my%20clip.mp4 exists, so success depends on decoding the name to one with a
  // space.
  auto reference = persist("file://" + temp + "/my%20clip.mp4", "video");
  ASSERT_TRUE(reference) << reference.error();
  EXPECT_EQ(read_file(in_storage(registry_row(*reference).file_path)), read_file(spaced));
}

// Any source naming an existing file used to be read as a path, even an
// "asset:" reference that happened to match a file in the current folder.
TEST_F(MediaPersist, OnlyLocalSourcesAreReadAsPaths) {
  const std::string cwd = home.path("cwd");
  write_file(cwd + "/asset:fake", "not a registered asset");
  // The folder is switched so that the relative name asset:fake would resolve to the file just
  // written; the expected error comes from the asset lookup instead.
  auto read = in_current_folder(cwd, [&] { return persist("asset:fake", "video"); });
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("Asset not found: fake - ")) << read.error();
}

TEST(MediaRules, SniffingAndMimeTypes) {
  EXPECT_EQ(sniff_video_extension("short"), "mp4");
  // The Ogg signature is matched without regard to case, as OGGS is accepted where the format
  // writes OggS. Input that is too short or unknown gives mp4.
  EXPECT_EQ(sniff_video_extension("OGGS........"), "webm");
  EXPECT_EQ(sniff_video_extension("something else"), "mp4");
  EXPECT_TRUE(is_video_extension(" .MKV"));
  EXPECT_FALSE(is_audio_extension("mp4"));
  EXPECT_EQ(media_mime_type("MOV", "video"), "video/quicktime");
  EXPECT_EQ(media_mime_type("m4a", "tts"), "audio/mp4");
  EXPECT_EQ(media_mime_type("", "audio"), "audio/mpeg");
  EXPECT_EQ(default_media_extension("tts"), "mp3");
}

}  // namespace
}  // namespace vz
