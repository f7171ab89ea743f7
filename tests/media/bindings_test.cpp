// The media command bindings: wrapped decoding texts of the two payload
// documents and of the plain arguments, and a cancel through the served
// host's channel while FFmpeg runs.
#include "media/commands.hpp"

#include <signal.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "media/media_fixture.hpp"
#include "support/host_process.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

Answer call(const std::string& name, const Json& args) {
  static const auto rows = media_commands();
  AppHandle app;
  for (const auto& row : rows) {
    if (row.name == name) return row.run(app, InvokeBody{args});
  }
  ADD_FAILURE() << "no row " << name;
  return Answer::failure("");
}

std::string error_of(const std::string& name, const Json& args) {
  const Answer a = call(name, args);
  EXPECT_FALSE(a.ok) << write_json(a.value);
  return a.value.is_string() ? a.value.get<std::string>() : write_json(a.value);
}

TEST(MediaBindings, DecodingFailuresAreWrappedWithKeyAndCommand) {
  EXPECT_EQ(error_of("cancel_local_media_task", Json::object()),
            "invalid args `taskId` for command `cancel_local_media_task`: command cancel_local_media_task missing "
            "required key taskId");
  EXPECT_TRUE(error_of("cancel_local_media_task", Json{{"taskId", 42}})
                  .starts_with("invalid args `taskId` for command `cancel_local_media_task`: "));
  EXPECT_EQ(error_of("process_local_video", Json::object()),
            "invalid args `payload` for command `process_local_video`: command process_local_video missing required "
            "key payload");
  const std::pair<Json, const char*> video_cases[] = {
      {Json("x"), "struct VideoProcessPayload"},
      {Json{{"taskId", "t"}, {"source", "asset:1"}}, "missing field `operation`"},
      {Json{{"taskId", "t"}, {"source", "asset:1"}, {"operation", "crop"}, {"cropX", 12.5}}, "u32"},
      {Json::array({"t", "asset:1", "trim"}), "invalid length 3, expected struct VideoProcessPayload with 13 elements"},
  };
  for (const auto& [payload, part] : video_cases) {
    const std::string text = error_of("process_local_video", Json{{"payload", payload}});
    EXPECT_TRUE(text.starts_with("invalid args `payload` for command `process_local_video`: ")) << text;
    EXPECT_NE(text.find(part), std::string::npos) << text;
  }
  Json eleven = Json::array({"t", "asset:1", nullptr, "trim", 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr});
  EXPECT_NE(error_of("process_local_audio", Json{{"payload", eleven}}).find("invalid length 11, expected fewer elements in array"),
            std::string::npos);
}

TEST(MediaBindings, BodiesAnswerTheirOwnTexts) {
  EXPECT_EQ(write_json(call("cancel_local_media_task", Json{{"taskId", "never"}}).value), "false");
  // An array payload with a whole-number start reads it as seconds; a blank id fails first.
  Json payload = Json::array({"  ", "asset:1", nullptr, "trim", 12, 20, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(error_of("process_local_audio", Json{{"payload", payload}}), "Media task id is required");
  EXPECT_EQ(error_of("probe_local_video", Json{{"source", "/tmp/x.mp4"}}), "Only registered asset: media sources are accepted");
}

struct MediaOverChannel : test::MediaEnv {};

TEST_F(MediaOverChannel, CancelStopsARunningTaskAndLeavesNothing) {
  // FFmpeg is a stand-in that waits; FFprobe is the real one.
  test::StandIns bin(home.path("bin"));
  const std::string marker = home.path("ffmpeg.pid");
  bin.add("ffmpeg", "echo $$ > '" + marker + "'; exec sleep 600");  // longer than any wait of the test
  bin.add("ffprobe", "exec /usr/bin/ffprobe \"$@\"");
  const std::string source = register_clip("av.mp4");
  test::HostProcess host({{"PATH", bin.folder() + ":/usr/bin:/bin"}});
  const std::string secret = host.session_secret();

  const Json payload{{"taskId", " cancel-me "}, {"source", source}, {"operation", "mute"}};
  auto pending = std::async(std::launch::async, [&] {
    test::HostProcess* h = &host;
    return h->invoke(secret, "process_local_video", Json{{"payload", payload}});
  });
  ASSERT_TRUE(test::eventually("FFmpeg to start", [&] { return fs::exists(marker) && !test::read_file(marker).empty(); }));
  const pid_t child = std::stoi(test::read_file(marker));
  const auto cancel = host.invoke(secret, "cancel_local_media_task", Json{{"taskId", "cancel-me"}});
  EXPECT_EQ(write_json(cancel.value), "true");
  const auto answer = pending.get();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.value, "MEDIA_TASK_CANCELLED");
  EXPECT_EQ(write_json(host.invoke(secret, "cancel_local_media_task", Json{{"taskId", "cancel-me"}}).value), "false");
  EXPECT_NE(::kill(child, 0), 0);  // killed and reaped
  EXPECT_TRUE(work_files().empty());
  EXPECT_FALSE(fs::exists(storage_root + "/videos") &&
               std::distance(fs::directory_iterator(storage_root + "/videos"), {}) > 1);
}

TEST_F(MediaOverChannel, NoFFmpegRunOutlivesTheHost) {
  test::StandIns bin(home.path("bin"));
  const std::string marker = home.path("ffmpeg.pid");
  bin.add("ffmpeg", "echo $$ > '" + marker + "'; exec sleep 600");  // longer than any wait of the test
  bin.add("ffprobe", "exec /usr/bin/ffprobe \"$@\"");
  const std::string source = register_clip("av.mp4");
  auto host = std::make_unique<test::HostProcess>(std::map<std::string, std::string>{{"PATH", bin.folder() + ":/usr/bin:/bin"}});
  const std::string secret = host->session_secret();
  auto pending = std::async(std::launch::async, [&, h = host.get()] {
    return h->invoke(secret, "process_local_video", Json{{"payload", {{"taskId", "t"}, {"source", source}, {"operation", "mute"}}}});
  });
  ASSERT_TRUE(test::eventually("FFmpeg to start", [&] { return fs::exists(marker) && !test::read_file(marker).empty(); }));
  const pid_t child = std::stoi(test::read_file(marker));
  host->terminate();  // SIGTERM: the orderly end of a run
  pending.wait();
  // The child is killed at once; a zombie waiting for whoever adopts it counts as gone.
  auto ended = [child] {
    if (::kill(child, 0) != 0) return true;
    const std::string stat = test::read_file("/proc/" + std::to_string(child) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
  };
  EXPECT_TRUE(test::eventually("FFmpeg to end with the host", ended, std::chrono::milliseconds(10)));
  host.reset();
}

}  // namespace
}  // namespace vz
