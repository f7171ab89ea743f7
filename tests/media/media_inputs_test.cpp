// Media files that name other files: an HLS playlist and an ffconcat list
// named as video, sent in pieces, given as a path, downloaded from a provider
// or given as a data URL. FFmpeg and FFprobe read only the one file they are
// given, so each is refused with nothing stored or registered, and a playlist
// that an older run registered is neither probed nor processed: no frame of
// the file it names reaches the storage root.
#include <filesystem>
#include <functional>
#include <set>

#include "core/hash.hpp"
#include "images/media_persist.hpp"
#include "images/media_upload.hpp"
#include "media/probe.hpp"
#include "media/processing.hpp"
#include "support/image_fixture.hpp"
#include "support/media_samples.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A private clip of the user's that the lists below point at.
const std::string& private_clip_folder() {
  static const std::string folder = test::made_clip_folder(
      "test-media-private-v2",
      {{"private.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "mpeg4"}}});
  return folder;
}

class MediaInputs : public test::ImageEnv {
 protected:
  void SetUp() override {
    ImageEnv::SetUp();
    private_clip = home.path("home/Videos/private.ts");
    fs::create_directories(fs::path(private_clip).parent_path());
    fs::copy_file(private_clip_folder() + "/private.ts", private_clip);
  }

  // Every file under the storage root but the databases and their side files.
  [[nodiscard]] std::set<std::string> stored() const {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(storage_root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = it->path().string();
      if (it->is_regular_file(ec) && path.find("/data/") == std::string::npos) out.insert(path);
    }
    return out;
  }

  [[nodiscard]] std::string playlist() const {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + private_clip + "\n#EXT-X-ENDLIST\n";
  }
  [[nodiscard]] std::string concat_list() const { return "ffconcat version 1.0\nfile '" + private_clip + "'\n"; }

  std::string private_clip;
};

Result<std::string> send_in_pieces(const std::string& name, const std::string& bytes) {
  auto id = begin_media_upload("video", name, bytes.size());
  if (!id) return fail(id.error());
  if (auto appended = append_media_upload(*id, 0, base64_encode(bytes)); !appended) return fail(appended.error());
  return finish_media_upload(*id);
}

TEST_F(MediaInputs, ListsNamingOtherFilesAreRefusedOnEveryRoadWithNothingStored) {
  test::LoopbackServer provider([this](httplib::Server& s) {
    s.Get("/result.mp4", [body = playlist()](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "video/mp4");
    });
  });
  const std::string playlist_file = temp + "/holiday.mp4";
  const std::string concat_file = temp + "/cut.mp4";
  write_file(playlist_file, playlist());
  write_file(concat_file, concat_list());
  const struct {
    const char* name;
    std::function<Result<std::string>()> store;
    std::string refusal;
  } roads[] = {
      {"playlist in pieces", [&] { return send_in_pieces("holiday.mp4", playlist()); },
       "Not a valid video file: holiday.mp4"},
      {"ffconcat list in pieces", [&] { return send_in_pieces("cut.mp4", concat_list()); },
       "Not a valid video file: cut.mp4"},
      {"playlist by path", [&] { return persist_media_source(app, playlist_file, "video", true, std::nullopt, std::nullopt); },
       "Not a valid video file: holiday.mp4"},
      {"playlist by path, in place",
       [&] { return persist_media_source(app, playlist_file, "video", false, std::nullopt, std::nullopt); },
       "Not a valid video file: holiday.mp4"},
      {"ffconcat list by path",
       [&] { return persist_media_source(app, concat_file, "video", true, std::nullopt, std::nullopt); },
       "Not a valid video file: cut.mp4"},
      {"playlist from a provider",
       [&] { return persist_media_source(app, provider.url("/result.mp4"), "video", true, std::nullopt, std::nullopt); },
       "Not a valid video file"},
      {"m3u8 data URL",
       [&] {
         return persist_media_source(app, "data:application/vnd.apple.mpegurl;base64," + base64_encode(playlist()),
                                     "video", true, std::nullopt, std::nullopt);
       },
       "Not a valid video file"},
  };
  for (const auto& road : roads) {
    const auto before = stored();
    const int64_t rows = registry_count();
    auto refused = road.store();
    EXPECT_FALSE(refused) << road.name << " stored " << refused.value_or("");
    if (!refused) {
      EXPECT_EQ(refused.error(), road.refusal) << road.name;
    }
    EXPECT_EQ(stored(), before) << road.name;
    EXPECT_EQ(registry_count(), rows) << road.name;
  }
  // The user's own media still go in on the same road.
  EXPECT_TRUE(send_in_pieces("clip.mp4", test::media_sample_bytes("clip.mp4")));
}

TEST_F(MediaInputs, APlaylistRegisteredEarlierIsNeitherProbedNorProcessed) {
  const std::string file = in_storage("videos/holiday.mp4");
  write_file(file, playlist());
  auto id = register_media_asset("videos/holiday.mp4", md5_hex(playlist()), playlist().size(), "video/mp4", "video", "");
  ASSERT_TRUE(id) << id.error();
  const std::string source = "asset:" + *id;
  EXPECT_FALSE(probe_local_video(source));
  EXPECT_FALSE(probe_local_audio(source));
  const auto before = stored();
  for (const char* operation : {"trim", "extract-frame", "speed"}) {
    VideoProcessPayload p;
    p.task_id = std::string("list-") + operation;
    p.source = source;
    p.operation = operation;
    p.start_seconds = 0, p.end_seconds = 0.5, p.timestamp_seconds = 0, p.speed = 2;
    auto run = process_local_video(app, p);
    EXPECT_FALSE(run) << operation << " stored " << (run ? run->source : "");
    EXPECT_EQ(stored(), before) << operation;
  }
}

}  // namespace
}  // namespace vz
