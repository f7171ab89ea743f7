// The media processing commands against bare FFmpeg with the same argument
// lists, in one run: trim, speed, crop and concat of a 90 s 1080p clip with
// audio, normalize and flac of a 10-minute track, and a trim of a 5 s clip
// (where the host's fixed cost shows). `media_bench [task words] [rounds]`
// keeps the tasks whose name holds the words. Ours run the real command bodies under
// a temporary HOME (registered inputs, probes, work file, stored asset, probe
// of the result); bare FFmpeg writes a plain file. The two run in turn,
// round by round; medians of 3.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "images/media_persist.hpp"
#include "media/probe.hpp"
#include "media/processing.hpp"
#include "platform/app_handle.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "projects/store.hpp"
#include "assets/store.hpp"
#include "storage/config.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int kRounds = 3;
constexpr const char* kLongTrim = "video trim 10-70 s of 90 s 1080p";
constexpr const char* kSpeed = "video speed 1.5x, 90 s 1080p";
constexpr const char* kCrop = "video crop to 1280x720, 90 s 1080p";
constexpr const char* kConcat = "video concat 2 x 90 s 1080p";
constexpr const char* kNormalize = "audio normalize, 10 min";
constexpr const char* kFlac = "audio convert to flac, 10 min";
constexpr const char* kShortTrim = "video trim 1-4 s of 5 s 720p";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

void make_clip(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(path);
  auto run = run_child(kFfmpeg, all);
  if (!run || !run->success()) {
    std::fprintf(stderr, "making %s failed: %s\n", path.c_str(), run ? run->stderr_text.c_str() : run.error().text.c_str());
    std::exit(1);
  }
}

double seconds_of(const std::function<void()>& once) {
  const auto start = Clock::now();
  once();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double median_seconds(const std::function<void()>& once) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) times.push_back(seconds_of(once));
  return median_of(times);
}

// Ours and bare FFmpeg in turn, round by round, so a change of the machine's
// load reaches both sides alike.
std::pair<double, double> paired_medians(const std::function<void()>& ours, const std::function<void()>& bare) {
  std::vector<double> ours_times;
  std::vector<double> bare_times;
  for (int i = 0; i < kRounds; ++i) {
    ours_times.push_back(seconds_of(ours));
    bare_times.push_back(seconds_of(bare));
  }
  return {median_of(ours_times), median_of(bare_times)};
}

struct Row {
  std::string task;
  double ours = 0;
  double bare = 0;
};

}  // namespace
}  // namespace vz

int main(int argc, char** argv) {
  using namespace vz;
  // An optional word keeps only the tasks whose name holds it ("5 s" for the short trim).
  const std::string only = argc > 1 ? argv[1] : "";
  // And an optional number of rounds (3 unless given).
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  auto wanted = [&](const std::string& task) { return only.empty() || task.find(only) != std::string::npos; };
  test::TempHome home;
  const std::string root = *effective_storage_root();
  fs::create_directories(root + "/incoming");
  fs::create_directories(*app_data_dir());
  (void)open_project_store();
  (void)open_asset_store();
  (void)open_project_store();
  AppHandle app;

  std::printf("making inputs...\n");
  const std::string long_clip = root + "/incoming/long.mp4";
  const std::string short_clip = root + "/incoming/short.mp4";
  const std::string track = root + "/incoming/track.wav";
  const bool long_needed = wanted(kLongTrim) || wanted(kSpeed) || wanted(kCrop) || wanted(kConcat);
  const bool track_needed = wanted(kNormalize) || wanted(kFlac);
  if (long_needed) make_clip(long_clip, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=90", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=90", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac", "-shortest"});
  make_clip(short_clip, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=5", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=5", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
  if (track_needed) make_clip(track, {"-f", "lavfi", "-i", "sine=frequency=300:duration=600", "-c:a", "pcm_s16le"});
  auto reg = [&](const std::string& path, const char* type) {
    auto stored = persist_media_source(app, path, type, true, std::nullopt, std::nullopt);
    if (!stored) {
      std::fprintf(stderr, "%s\n", stored.error().c_str());
      std::exit(1);
    }
    return *stored;
  };
  const std::string long_ref = long_needed ? reg(long_clip, "video") : "";
  const std::string short_ref = reg(short_clip, "video");
  const std::string track_ref = track_needed ? reg(track, "audio") : "";
  const std::string bare_out = home.path("tmp") + "/bare";

  std::vector<Row> rows;
  auto video_row = [&](const std::string& task, VideoProcessPayload p, const std::string& input) {
    if (!wanted(task)) return;
    p.task_id = "bench";
    std::vector<std::string> inputs{input};
    if (p.sources) inputs = {input, input};
    std::vector<VideoProbeResult> probes;
    for (const auto& i : inputs) probes.push_back(*probe_video_file(i));
    auto args = video_command_args(p, inputs, probes, bare_out + ".mp4");
    Row row{task};
    std::tie(row.ours, row.bare) = paired_medians(
        [&] {
          auto r = process_local_video(app, p);
          if (!r) std::fprintf(stderr, "%s: %s\n", task.c_str(), r.error().c_str());
        },
        [&] { (void)run_child(kFfmpeg, args); });
    rows.push_back(row);
    std::printf("%s done\n", task.c_str());
  };
  auto audio_row = [&](const std::string& task, AudioProcessPayload p) {
    if (!wanted(task)) return;
    p.task_id = "bench";
    p.source = track_ref;
    auto args = *audio_command_args(p, {track}, probe_audio_file(track)->duration,
                                    bare_out + "." + audio_output_extension(p));
    Row row{task};
    std::tie(row.ours, row.bare) = paired_medians(
        [&] {
          auto r = process_local_audio(app, p);
          if (!r) std::fprintf(stderr, "%s: %s\n", task.c_str(), r.error().c_str());
        },
        [&] { (void)run_child(kFfmpeg, args); });
    rows.push_back(row);
    std::printf("%s done\n", task.c_str());
  };

  VideoProcessPayload trim;
  trim.source = long_ref;
  trim.operation = "trim";
  trim.start_seconds = 10;
  trim.end_seconds = 70;
  video_row(kLongTrim, trim, long_clip);
  VideoProcessPayload speed;
  speed.source = long_ref;
  speed.operation = "speed";
  speed.speed = 1.5;
  video_row(kSpeed, speed, long_clip);
  VideoProcessPayload crop;
  crop.source = long_ref;
  crop.operation = "crop";
  crop.crop_width = 1280;
  crop.crop_height = 720;
  crop.crop_x = 320;
  crop.crop_y = 180;
  video_row(kCrop, crop, long_clip);
  VideoProcessPayload concat;
  concat.source = long_ref;
  concat.operation = "concat";
  concat.sources = std::vector<std::string>{long_ref, long_ref};
  video_row(kConcat, concat, long_clip);
  AudioProcessPayload normalize;
  normalize.operation = "normalize";
  audio_row(kNormalize, normalize);
  AudioProcessPayload flac;
  flac.operation = "convert";
  flac.format = "flac";
  audio_row(kFlac, flac);
  VideoProcessPayload short_trim;
  short_trim.source = short_ref;
  short_trim.operation = "trim";
  short_trim.start_seconds = 1;
  short_trim.end_seconds = 4;
  video_row(kShortTrim, short_trim, short_clip);

  std::printf("\n| task | ours s | bare FFmpeg s | over bare |\n|---|---:|---:|---:|\n");
  for (const auto& r : rows) {
    std::printf("| %s | %.2f | %.2f | %+.0f ms (%+.1f%%) |\n", r.task.c_str(), r.ours, r.bare, (r.ours - r.bare) * 1000,
                (r.ours / r.bare - 1) * 100);
  }
  // One FFprobe run on its own, the unit of the host's fixed cost.
  const double probe = median_seconds([&] { (void)probe_video_file(short_clip); });
  std::printf("\none FFprobe run (5 s clip): %.0f ms\n", probe * 1000);
  return 0;
}
