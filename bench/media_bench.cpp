// The media processing commands against bare FFmpeg with the same argument
// lists, in one run: trim, speed, crop and concat of a 90 s 1080p clip with
// audio, normalize and flac of a 10-minute track, and a trim of a 5 s clip
// (where the host's fixed cost shows). `media_bench [task words] [rounds] [aa]`
// keeps the tasks whose name holds the words; with "aa" both sides are bare
// FFmpeg (into two files), in the same rounds and turns, which shows how far
// two identical sides differ here. Ours run the real command bodies under
// a temporary HOME (registered inputs, probes, work file, stored asset, probe
// of the result); bare FFmpeg writes a plain file. The two run in turn,
// round by round; medians of 3. Beside the wall times it reports the CPU time
// of the children (FFmpeg, and ours' FFprobe runs) and of the host's own
// threads, which hold under load where wall times swing, and ours' own part:
// its wall time less its FFmpeg run (from the task's log line), which FFmpeg's
// own swings between runs leave out.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "images/media_persist.hpp"
#include "media/probe.hpp"
#include "media/processing.hpp"
#include "media/runtime.hpp"
#include "platform/app_handle.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "projects/store.hpp"
#include "assets/image_registry.hpp"
#include "assets/store.hpp"
#include "storage/config.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int kRounds = 3;
// Bare FFmpeg on both sides.
bool kSameSides = false;
constexpr const char* kLongTrim = "video trim 10-70 s of 90 s 1080p";
constexpr const char* kSpeed = "video speed 1.5x, 90 s 1080p";
constexpr const char* kCrop = "video crop to 1280x720, 90 s 1080p";
constexpr const char* kConcat = "video concat 2 x 90 s 1080p";
constexpr const char* kNormalize = "audio normalize, 10 min";
constexpr const char* kFlac = "audio convert to flac, 10 min";
constexpr const char* kShortTrim = "video trim 1-4 s of 5 s 720p";

// The FFmpeg the commands run, so bare runs the same executable.
std::string ffmpeg_path() {
  static const std::string path = [] {
    auto located = locate_media_executable("ffmpeg");
    if (!located) {
      std::fprintf(stderr, "%s\n", located.error().c_str());
      std::exit(1);
    }
    return *located;
  }();
  return path;
}

void make_clip(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(path);
  auto run = run_child(ffmpeg_path(), all);
  if (!run || !run->success()) {
    std::fprintf(stderr, "making %s failed: %s\n", path.c_str(), run ? run->stderr_text.c_str() : run.error().text.c_str());
    std::exit(1);
  }
}

double cpu_seconds(int who) {
  rusage usage {};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One run: wall time, CPU time of the children it waited for, CPU time of
// this process (its threads), and for ours the wall time of its FFmpeg run.
struct Cost {
  double wall = 0;
  double children_cpu = 0;
  double host_cpu = 0;
  double ffmpeg = 0;
};

// Keeps the last "media task ran" line of the log, which says how long the task's FFmpeg ran.
class TaskLog final : public log::Writer {
 public:
  void submit(std::chrono::system_clock::time_point /*at*/, std::string line) override {
    if (line.find("media task ran") == std::string::npos) return;
    std::lock_guard lock(mutex_);
    last_ = std::move(line);
  }
  void flush() override {}
  // The FFmpeg run of the task logged last, s, or 0 when none was logged since the last call.
  double take_ffmpeg_seconds() {
    std::lock_guard lock(mutex_);
    const size_t at = last_.find("ffmpeg_ms=");
    const double seconds = at == std::string::npos ? 0 : std::atof(last_.c_str() + at + 10) / 1000;
    last_.clear();
    return seconds;
  }

 private:
  std::mutex mutex_;
  std::string last_;
};

TaskLog* g_task_log = nullptr;

Cost cost_of(const std::function<void()>& once) {
  const double children = cpu_seconds(RUSAGE_CHILDREN);
  const double host = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  once();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(RUSAGE_CHILDREN) - children,
          cpu_seconds(RUSAGE_SELF) - host};
}

double median_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Each figure's own median over the rounds.
Cost median_cost(const std::vector<Cost>& costs) {
  auto median_by = [&](double Cost::*field) {
    std::vector<double> values;
    for (const auto& c : costs) values.push_back(c.*field);
    return median_of(values);
  };
  return {median_by(&Cost::wall), median_by(&Cost::children_cpu), median_by(&Cost::host_cpu), median_by(&Cost::ffmpeg)};
}

Cost median_cost_of(const std::function<void()>& once) {
  std::vector<Cost> costs;
  for (int i = 0; i < kRounds; ++i) costs.push_back(cost_of(once));
  return median_cost(costs);
}

// Ours and bare FFmpeg in turn, round by round, so a change of the machine's
// load reaches both sides alike; the side that goes first changes every
// round, as the run after another one is slowed by its leftovers. `ours`
// answers the stored file's path. Before each run, outside its time, the
// side's output of the round before is removed (the same bytes again would
// otherwise cost ours an unlink of its new file, the stored copy being kept,
// and bare FFmpeg a truncation of the old one, which a new output never pays)
// and the file system's dirty pages are written out, so neither run pays the
// write-back of the other's output.
// Both sides' medians, and every round's costs, which show how far the runs swing.
struct Paired {
  Cost ours;
  Cost bare;
  std::vector<Cost> ours_rounds;
  std::vector<Cost> bare_rounds;
};

Paired paired_medians(const std::function<std::string()>& ours, const std::function<void()>& bare,
                      const std::string& bare_output) {
  std::vector<Cost> ours_costs;
  std::vector<Cost> bare_costs;
  std::string stored;
  auto run_ours = [&] {
    if (!stored.empty()) fs::remove(stored);
    ::sync();
    (void)g_task_log->take_ffmpeg_seconds();
    ours_costs.push_back(cost_of([&] { stored = ours(); }));
    ours_costs.back().ffmpeg = g_task_log->take_ffmpeg_seconds();
  };
  auto run_bare = [&] {
    fs::remove(bare_output);
    ::sync();
    bare_costs.push_back(cost_of(bare));
  };
  for (int i = 0; i < kRounds; ++i) {
    if (i % 2 == 0) {
      run_ours();
      run_bare();
    } else {
      run_bare();
      run_ours();
    }
  }
  return {median_cost(ours_costs), median_cost(bare_costs), ours_costs, bare_costs};
}

// The file a processing command stored, or nothing when it failed.
std::string stored_path(const Result<MediaProcessResult>& result, const std::string& task) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", task.c_str(), result.error().c_str());
    return {};
  }
  return resolve_asset_reference_path(result->source).value_or("");
}

struct Row {
  std::string task;
  Paired costs;
};

// Bare FFmpeg in ours' place, writing a file of its own beside `output`.
std::function<std::string()> bare_as_ours(std::vector<std::string> args, const std::string& output) {
  const size_t dot = output.rfind('.');
  std::string own = output.substr(0, dot) + "-a" + output.substr(dot);
  args.back() = own;
  return [args = std::move(args), own] {
    (void)run_child(ffmpeg_path(), args);
    return own;
  };
}

}  // namespace
}  // namespace vz

int main(int argc, char** argv) {
  using namespace vz;
  // An optional word keeps only the tasks whose name holds it ("5 s" for the short trim).
  const std::string only = argc > 1 ? argv[1] : "";
  // And an optional number of rounds (3 unless given).
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  kSameSides = argc > 3 && std::string(argv[3]) == "aa";
  const char* ours_name = kSameSides ? "bare A" : "ours";
  const char* bare_name = kSameSides ? "bare B" : "bare FFmpeg";
  auto wanted = [&](const std::string& task) { return only.empty() || task.find(only) != std::string::npos; };
  auto task_log = std::make_unique<TaskLog>();
  g_task_log = task_log.get();
  log::install({*log::Filter::parse("info"), false}, std::move(task_log));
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
  // Bare FFmpeg reads the files the commands resolve, so the two lists differ only in the output.
  auto registered_path = [](const std::string& ref) {
    auto path = resolve_asset_reference_path(ref);
    if (!path) {
      std::fprintf(stderr, "%s\n", path.error().c_str());
      std::exit(1);
    }
    return *path;
  };
  auto video_row = [&](const std::string& task, VideoProcessPayload p) {
    if (!wanted(task)) return;
    p.task_id = "bench";
    const std::string input = registered_path(p.source);
    std::vector<std::string> inputs{input};
    if (p.sources) inputs = {input, input};
    std::vector<VideoProbeResult> probes;
    for (const auto& i : inputs) probes.push_back(*probe_video_file(i));
    const std::string output = bare_out + ".mp4";
    auto args = video_command_args(p, inputs, probes, output);
    Row row{task};
    auto ours = [&] { return stored_path(process_local_video(app, p), task); };
    row.costs = paired_medians(kSameSides ? bare_as_ours(args, output) : ours,
                               [&] { (void)run_child(ffmpeg_path(), args); }, output);
    rows.push_back(row);
    std::printf("%s done\n", task.c_str());
  };
  auto audio_row = [&](const std::string& task, AudioProcessPayload p) {
    if (!wanted(task)) return;
    p.task_id = "bench";
    p.source = track_ref;
    const std::string output = bare_out + "." + audio_output_extension(p);
    const std::string input = registered_path(track_ref);
    auto args = *audio_command_args(p, {input}, probe_audio_file(input)->duration, output);
    Row row{task};
    auto ours = [&] { return stored_path(process_local_audio(app, p), task); };
    row.costs = paired_medians(kSameSides ? bare_as_ours(args, output) : ours,
                               [&] { (void)run_child(ffmpeg_path(), args); }, output);
    rows.push_back(row);
    std::printf("%s done\n", task.c_str());
  };

  VideoProcessPayload trim;
  trim.source = long_ref;
  trim.operation = "trim";
  trim.start_seconds = 10;
  trim.end_seconds = 70;
  video_row(kLongTrim, trim);
  VideoProcessPayload speed;
  speed.source = long_ref;
  speed.operation = "speed";
  speed.speed = 1.5;
  video_row(kSpeed, speed);
  VideoProcessPayload crop;
  crop.source = long_ref;
  crop.operation = "crop";
  crop.crop_width = 1280;
  crop.crop_height = 720;
  crop.crop_x = 320;
  crop.crop_y = 180;
  video_row(kCrop, crop);
  VideoProcessPayload concat;
  concat.source = long_ref;
  concat.operation = "concat";
  concat.sources = std::vector<std::string>{long_ref, long_ref};
  video_row(kConcat, concat);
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
  video_row(kShortTrim, short_trim);

  // The median of each round's own ratio as well: a step in the machine's load
  // between rounds moves both medians, not the pairs of one round.
  std::printf("\n| task | %s s | %s s | over %s | rounds' median ratio |\n|---|---:|---:|---:|---:|\n", ours_name,
              bare_name, bare_name);
  for (const auto& r : rows) {
    const Cost& ours = r.costs.ours;
    const Cost& bare = r.costs.bare;
    std::vector<double> ratios;
    for (size_t i = 0; i < r.costs.ours_rounds.size(); ++i) {
      ratios.push_back(r.costs.ours_rounds[i].wall / r.costs.bare_rounds[i].wall);
    }
    std::printf("| %s | %.2f | %.2f | %+.0f ms (%+.1f%%) | %+.1f%% |\n", r.task.c_str(), ours.wall, bare.wall,
                (ours.wall - bare.wall) * 1000, (ours.wall / bare.wall - 1) * 100, (median_of(ratios) - 1) * 100);
  }
  if (!kSameSides) {
    // What ours adds to its FFmpeg run, round by round: FFmpeg's own swings between runs stay out of it.
    std::printf("\nOurs' own part, medians of the rounds: wall less its FFmpeg run (probes, hash and store that FFmpeg "
                "does not hide), against bare FFmpeg's wall; and its FFmpeg run beside bare FFmpeg\n");
    std::printf("\n| task | own s | of bare FFmpeg | its FFmpeg s | bare FFmpeg s |\n|---|---:|---:|---:|---:|\n");
    for (const auto& r : rows) {
      std::vector<double> own;
      for (const auto& c : r.costs.ours_rounds) own.push_back(c.wall - c.ffmpeg);
      const double own_median = median_of(own);
      std::printf("| %s | %.3f | %+.1f%% | %.2f | %.2f |\n", r.task.c_str(), own_median,
                  own_median / r.costs.bare.wall * 100, r.costs.ours.ffmpeg, r.costs.bare.wall);
    }
  }
  std::printf("\nCPU time, medians, s: children (FFmpeg, and ours' FFprobe runs) and the host's own threads\n");
  std::printf("\n| task | %s children | %s | children over %s | %s host |\n|---|---:|---:|---:|---:|\n", ours_name,
              bare_name, bare_name, ours_name);
  for (const auto& r : rows) {
    const Cost& ours = r.costs.ours;
    const Cost& bare = r.costs.bare;
    std::printf("| %s | %.2f | %.2f | %+.0f ms | %.3f |\n", r.task.c_str(), ours.children_cpu, bare.children_cpu,
                (ours.children_cpu - bare.children_cpu) * 1000, ours.host_cpu);
  }
  std::printf("\nEvery round, %s / %s: wall s (children CPU s)\n\n", ours_name, bare_name);
  for (const auto& r : rows) {
    std::printf("%s:", r.task.c_str());
    for (size_t i = 0; i < r.costs.ours_rounds.size(); ++i) {
      const Cost& ours = r.costs.ours_rounds[i];
      const Cost& bare = r.costs.bare_rounds[i];
      std::printf("  %.2f (%.2f) / %.2f (%.2f)", ours.wall, ours.children_cpu, bare.wall, bare.children_cpu);
    }
    std::printf("\n");
  }
  // One FFprobe run on its own, the unit of the host's fixed cost.
  const Cost probe = median_cost_of([&] { (void)probe_video_file(short_clip); });
  std::printf("\none FFprobe run (5 s clip): %.0f ms, %.0f ms CPU\n", probe.wall * 1000, probe.children_cpu * 1000);
  return 0;
}
