// process_local_audio and process_local_video: one sequence for both
// (validate, register, resolve, probe, run into a work file, check the
// output, store it, probe it, clean up), with each command's checks and
// argument lists. A probe whose answer the argument list does not need runs
// beside FFmpeg (speed's too, on a guess of its answer that a wrong guess
// undoes), the output is hashed as FFmpeg closes it, and the output's probe
// starts beside FFmpeg: the answers are those of the steps in turn.
#include "media/processing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "files/path_guard.hpp"
#include "images/media_persist.hpp"
#include "images/persist.hpp"
#include "media/local_files.hpp"
#include "media/runner.hpp"
#include "media/runtime.hpp"
#include "platform/app_handle.hpp"
#include "platform/closed_file_hash.hpp"
#include "platform/gated_file.hpp"
#include "platform/runtime.hpp"
#include "storage/config.hpp"
#include "storage/reference_keys.hpp"

namespace vz {
namespace {

constexpr double kMaxVolume = 4;
constexpr double kMinSpeed = 0.25;
constexpr double kMaxSpeed = 4;
// One atempo filter covers only this range; two chained cover the whole speed range.
constexpr double kMinTempo = 0.5;
constexpr double kMaxTempo = 2;
// Length of a UUID's text (8-4-4-4-12 hexadecimal digits with hyphens).
constexpr size_t kUuidTextLength = 36;
// Largest extracted frame read back into memory.
constexpr uint64_t kMaxFrameBytes = 256u << 20;

constexpr std::array kAudioFormats{"mp3", "wav", "aac", "ogg", "flac"};
constexpr std::array kVideoConvertFormats{"mp4", "webm"};
// Containers that take the MP4 encoder set (MPEG-4 video, AAC audio).
constexpr std::array kMp4SetContainers{"mp4", "mov", "mkv"};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<const char*, N>& list) {
  for (const char* item : list) {
    if (text == item) return true;
  }
  return false;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::string fixed8(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.8f", value);
  return buffer;
}

std::vector<std::string> mp4_set(bool with_audio) {
  std::vector<std::string> args{"-c:v", "mpeg4", "-q:v", "3"};
  if (with_audio) args.insert(args.end(), {"-c:a", "aac"});
  args.insert(args.end(), {"-movflags", "+faststart"});
  return args;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

std::vector<std::string> common_prefix() { return {"-hide_banner", "-loglevel", "error", "-y"}; }

// Fade filters; a zero length writes no filter, since afade reads a zero
// duration as "unset" and fades over its default second instead.
std::string fade_filter(double fade_in, double fade_out, double duration) {
  std::string filter;
  if (fade_in > 0) filter = "afade=t=in:st=0:d=" + format_seconds(fade_in);
  if (fade_out > 0) {
    if (!filter.empty()) filter += ",";
    filter += "afade=t=out:st=" + format_seconds(std::max(duration - fade_out, 0.0)) + ":d=" + format_seconds(fade_out);
  }
  return filter.empty() ? "anull" : filter;
}

std::string tempo_chain(double speed) {
  if (speed < kMinTempo) return "atempo=0.5,atempo=" + fixed8(speed * 2);
  if (speed > kMaxTempo) return "atempo=2.0,atempo=" + fixed8(speed / 2);
  return "atempo=" + fixed8(speed);
}

std::string concat_video_filter(size_t count, uint32_t width, uint32_t height, bool keep_audio) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  std::string chains;
  std::string labels;
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    chains += "[" + n + ":v]scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
              ":(ow-iw)/2:(oh-ih)/2,setsar=1[v" + n + "];";
    labels += keep_audio ? "[v" + n + "][" + n + ":a]" : "[v" + n + "]";
  }
  return chains + labels + "concat=n=" + std::to_string(count) + ":v=1:a=" + (keep_audio ? "1[vout][aout]" : "0[vout]");
}

// ---- the shared sequence --------------------------------------------------------

struct WorkFile {
  std::string path;
  ~WorkFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Result<std::string> work_folder() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  return *root + "/" + std::string(kMediaWorkFolder);
}

Result<std::string> work_file_path(std::string_view task_id, std::string_view extension) {
  auto work = work_folder();
  if (!work) return fail(work.error());
  const std::string& folder = *work;
  if (auto made = create_folders(folder); !made) return fail(made.error());
  return folder + "/" + work_file_name(task_id, new_uuid_v4(), extension);
}

// A missing or empty work file means FFmpeg wrote nothing worth keeping (a
// trim past the end, a frame after the last one).
Status check_output_exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return fail(std::string(kNoOutputText));
  return ok();
}

Result<std::string> read_work_file(const std::string& path) {
  auto opened = open_regular_file_at(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (!opened) return fail(opened.error());
  auto bytes = read_descriptor_capped(*opened, kMaxFrameBytes);
  ::close(*opened);
  return bytes;
}

// Most of an FFprobe run is its own start-up. The output's probe pays it
// beside FFmpeg: FFprobe is started on a gated file, where it waits in its
// open() until the finished output has been copied in. Where that cannot
// stand for a probe of the output (no gate, an output too large to copy
// cheaply, FFprobe failing, the gate opening by itself), the output is
// probed in turn as before.
class EarlyOutputProbe {
 public:
  [[nodiscard]] static std::unique_ptr<EarlyOutputProbe> start(const std::string& work_path) {
    const size_t dot = work_path.rfind('.');
    auto gate = GatedFile::create(work_path.substr(0, dot) + ".probe" + work_path.substr(dot));
    if (!gate) return nullptr;
    auto early = std::unique_ptr<EarlyOutputProbe>(new EarlyOutputProbe(std::move(*gate)));
    try {
      early->json_ = std::async(std::launch::async,
                                [path = early->gate_.path(), stop = early->stop_] { return run_ffprobe(path, stop.get()); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return early;
  }

  EarlyOutputProbe(const EarlyOutputProbe&) = delete;
  EarlyOutputProbe& operator=(const EarlyOutputProbe&) = delete;
  // A FFprobe still waiting at the gate is stopped before the gate goes; the
  // open gate lets it end at once on what the file holds, rather than at the
  // runner's next look at the stop flag.
  ~EarlyOutputProbe() {
    stop_->store(true, std::memory_order_relaxed);
    (void)gate_.open_gate();
    if (json_.valid()) json_.wait();
  }

  // Copies the finished work file (read through `fd`) into the gate and lets
  // FFprobe through; false when this run cannot stand for a probe of it.
  [[nodiscard]] bool fill(int fd) {
    struct stat st {};
    const bool small = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= kMaxEarlyProbeCopyBytes;
    // The copy's pages then go with FFprobe's descriptor, beside the hashing,
    // instead of in an unlink once the output is stored.
    gate_.remove_name_if_waited_on();
    opened_ = small && gate_.fill_from(fd, static_cast<uint64_t>(st.st_size)) && gate_.open_gate();
    return opened_;
  }

  // FFprobe's output for the filled copy, or nothing.
  [[nodiscard]] std::optional<std::string> answer() {
    if (!opened_) return std::nullopt;
    auto json = json_.get();
    if (!json) return std::nullopt;
    return std::move(*json);
  }

 private:
  explicit EarlyOutputProbe(GatedFile gate) : gate_(std::move(gate)) {}
  // The copy is a second page-cache copy of the output; past this size it may
  // push the output itself out of the cache.
  static constexpr uint64_t kMaxEarlyProbeCopyBytes = uint64_t{1} << 30;
  GatedFile gate_;
  MediaTaskFlag stop_ = new_media_task_flag();
  std::future<Result<std::string>> json_;
  bool opened_ = false;
};

// What watched the output while FFmpeg wrote it: its early probe, and its
// hash when that stands for the finished file.
struct OutputWatch {
  EarlyOutputProbe* probe = nullptr;
  std::optional<FileDigest> digest;
};

// Stores a video or audio work file once a probe of its own kind confirms
// it; that probe is the result's metadata (the stored copy has the same bytes).
// The probe runs beside the hashing of the file, unless its hash was taken
// as FFmpeg closed it.
template <class Probe, class Reader>
Result<MediaProcessResult> store_media_output(const std::string& work_path, const std::string& task_id,
                                              const std::string& media_type, const OutputWatch& watch, Probe probe,
                                              Reader reader) {
  EarlyOutputProbe* early = watch.probe;
  if (auto exists = check_output_exists(work_path); !exists) return fail(exists.error());
  Json metadata;
  auto stored = adopt_media_work_file(work_path, media_type, std::string("processed"), [&]() -> Status {
    const std::optional<std::string> early_json = early ? early->answer() : std::nullopt;
    auto probed = early_json ? reader(*early_json) : probe(work_path);
    if (!probed) return fail(probed.error());
    metadata = encode_json(*probed);
    return ok();
  }, watch.digest);
  if (!stored) return fail(stored.error());
  return MediaProcessResult{task_id, *stored, media_type, std::move(metadata)};
}

// Work handed to the blocking pool without waiting; the future answers it.
// When the pool cannot take it, it runs here and now.
template <class F>
auto start_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto future = task->get_future();
  if (!spawn_blocking([task] { (*task)(); })) (*task)();
  return future;
}

// A probe of the input that runs beside FFmpeg when the argument list does not
// depend on it. Its failure is still the command's answer, ahead of anything
// that failed after the point where it would have run in turn, and it stops
// FFmpeg (whose output is then of no use).
class InputCheck {
 public:
  InputCheck() = default;
  template <class Probe>
  InputCheck(const MediaTaskFlag& stop, Probe probe)
      : future_(start_blocking([stop, probe]() -> Status {
          auto probed = probe();
          if (probed) return ok();
          stop->store(true, std::memory_order_relaxed);
          return fail(probed.error());
        })) {}

  // The probe's failure, else `then`.
  Status before(Status then) {
    if (future_.valid()) {
      if (Status checked = future_.get(); !checked) return checked;
    }
    return then;
  }

 private:
  std::future<Status> future_;
};

// FFmpeg's argument list with an empty last item for the output, and the
// probe of the input still running beside it, if any. `settle`, when set,
// answers (once that probe has ended) the list the run should have had
// where the one given was built on a guess of the probe's answer.
struct PreparedRun {
  std::vector<std::string> args;
  InputCheck input_check;
  std::function<std::vector<std::string>()> settle;
};

// `prepare` resolves and probes the inputs and builds the run; `store` keeps
// the finished work file. A video or audio output (`media_output`) is
// watched while FFmpeg writes it.
struct MediaTaskSteps {
  std::function<Result<PreparedRun>(const MediaTaskFlag& stop)> prepare;
  std::function<Result<MediaProcessResult>(const std::string& work_path, const OutputWatch& watch)> store;
  bool media_output = true;
};

// The work file, made empty before FFmpeg opens it in place so it can be
// watched; nothing when it cannot be (the output is then hashed after FFmpeg).
std::unique_ptr<ClosedFileHash> watch_work_file(const std::string& path, ClosedFileHash::CloseHook on_close) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  ::close(fd);
  auto watch = ClosedFileHash::watch(path, std::move(on_close));
  return watch ? std::move(*watch) : nullptr;
}

// The early probe's gate, filled from the work file as FFmpeg closes it
// (beside that close's hash, while FFmpeg is still ending) or, without a
// watched close, once FFmpeg has ended. Waits for its copy when it goes.
class GateFill {
 public:
  GateFill(EarlyOutputProbe* probe, MediaTaskFlag stop) : probe_(probe), stop_(std::move(stop)) {}
  GateFill(const GateFill&) = delete;
  GateFill& operator=(const GateFill&) = delete;
  ~GateFill() {
    if (copy_.valid()) copy_.wait();
  }

  // On the watching thread: the first watched close starts the copy (not
  // the close of a stopped run).
  void on_close(int fd, uint64_t hash_number) {
    if (copy_.valid() || stop_->load(std::memory_order_relaxed)) return;
    hash_number_ = hash_number;
    copy_ = start_blocking([probe = probe_, fd] { return probe->fill(fd); });
  }

  // Once FFmpeg has ended and the watch (if any) is finished: a fill that no
  // watched close started begins now.
  void start_if_not_started(const ClosedFileHash* hash, const std::string& work_path) {
    if (copy_.valid()) return;
    copy_ = start_blocking([probe = probe_, hash, &work_path] {
      if (hash) return probe->fill(hash->descriptor());
      auto opened = open_regular_file_at(AT_FDCWD, work_path, O_RDONLY | O_CLOEXEC);
      if (!opened) return false;
      const bool filled = probe->fill(*opened);
      ::close(*opened);
      return filled;
    });
  }

  // Whether the gate holds the finished file, once the hash (if any) is
  // finished: a copy made at a close stands only for that close's hash.
  [[nodiscard]] bool holds_output(const ClosedFileHash* hash) {
    const bool filled = copy_.get();
    return filled && (hash_number_ == 0 || (hash != nullptr && hash->hash_number() == hash_number_));
  }

 private:
  EarlyOutputProbe* probe_;
  MediaTaskFlag stop_;
  std::future<bool> copy_;
  // The hash whose close started the copy; 0 when it started after FFmpeg.
  uint64_t hash_number_ = 0;
};

Result<MediaProcessResult> run_media_task(const std::string& task_id, const std::string& extension,
                                          const MediaTaskSteps& steps) {
  // Registered before any slow step, so a cancel sent while the inputs are
  // probed is not lost: the runner looks at the flag before it starts FFmpeg.
  auto registered = MediaTaskRegistration::register_task(task_id);
  if (!registered) return fail(registered.error());
  std::optional<MediaTaskRegistration> registration(std::move(*registered));
  const MediaTaskFlag flag = registration->flag();
  auto prepared = steps.prepare(flag);
  if (!prepared) return fail(prepared.error());
  InputCheck& input_check = prepared->input_check;
  auto ffmpeg = locate_media_executable("ffmpeg");
  if (!ffmpeg) return fail(input_check.before(fail(ffmpeg.error())).error());
  auto path = work_file_path(task_id, extension);
  if (!path) return fail(input_check.before(fail(path.error())).error());
  WorkFile work{*path};
  prepared->args.back() = work.path;
  const auto early = steps.media_output ? EarlyOutputProbe::start(work.path) : nullptr;
  std::optional<GateFill> gate;
  if (early) gate.emplace(early.get(), flag);
  ClosedFileHash::CloseHook on_close;
  if (gate) on_close = [&gate](int fd, uint64_t hash_number) { gate->on_close(fd, hash_number); };
  // Declared after the gate, so its watching thread has ended before the gate's copy is waited for.
  auto hash = steps.media_output ? watch_work_file(work.path, std::move(on_close)) : nullptr;
  const Stopwatch ffmpeg_run;
  Status run = run_media_process(*ffmpeg, with_media_input_limits(prepared->args), flag);
  if (prepared->settle) {
    // A run on a wrong guess (which mostly fails at once) is made again with
    // the list the probe calls for, whatever its outcome.
    if (Status probed = input_check.before(ok()); !probed) return fail(probed.error());
    std::vector<std::string> settled = prepared->settle();
    settled.back() = work.path;
    if (settled != prepared->args && !flag->load(std::memory_order_relaxed)) {
      run = run_media_process(*ffmpeg, with_media_input_limits(settled), flag);
    }
  }
  const int64_t ffmpeg_ms = ffmpeg_run.elapsed_ms();
  const Stopwatch after_ffmpeg;
  // The entry goes as soon as FFmpeg has ended, whatever the outcome.
  registration.reset();
  if (auto checked = input_check.before(std::move(run)); !checked) return fail(checked.error());
  if (flag->load(std::memory_order_relaxed)) return fail(std::string(kMediaTaskCancelled));
  // The gate is filled through the watch's own descriptor (its reads void
  // nothing); the store step opens the file only after the hash is taken,
  // since an open voids it.
  OutputWatch watch{early.get(), hash ? hash->finish() : std::nullopt};
  if (gate) gate->start_if_not_started(hash.get(), work.path);
  // Without a standing hash the path may no longer name the file the gate copied.
  if (gate && (!gate->holds_output(hash.get()) || (hash && !watch.digest))) watch.probe = nullptr;
  auto stored = steps.store(work.path, watch);
  // Where a slow task's time went: FFmpeg's own run, and what the host added after it (hash, probe, store).
  log::info(kMediaLogTarget, "media task ran",
            {log::quoted("task_id", task_id), log::number("ffmpeg_ms", ffmpeg_ms),
             log::number("after_ffmpeg_ms", after_ffmpeg.elapsed_ms()), log::text("stored", stored ? "yes" : "no")});
  return stored;
}

// One probe per distinct input, side by side; the first failure in input
// order is the answer.
Result<std::vector<VideoProbeResult>> probe_video_inputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> distinct;
  for (const auto& input : inputs) {
    if (std::find(distinct.begin(), distinct.end(), input) == distinct.end()) distinct.push_back(input);
  }
  std::vector<std::future<Result<VideoProbeResult>>> running;
  for (const auto& input : distinct) running.push_back(start_blocking([input] { return probe_video_file(input); }));
  std::vector<Result<VideoProbeResult>> results;
  for (auto& probe : running) results.push_back(probe.get());
  std::vector<VideoProbeResult> probes;
  for (const auto& input : inputs) {
    const auto& result = results[std::find(distinct.begin(), distinct.end(), input) - distinct.begin()];
    if (!result) return fail(result.error());
    probes.push_back(*result);
  }
  return probes;
}

Result<std::vector<std::string>> resolve_all(const std::vector<std::string>& sources) {
  std::vector<std::string> paths;
  paths.reserve(sources.size());
  for (const auto& source : sources) {
    auto path = resolve_media_source(source);
    if (!path) return fail(path.error());
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

// ---- checks ----------------------------------------------------------------------

Status validate_audio_operation(const AudioProcessPayload& p) {
  if (is_blank(p.task_id)) return fail("Media task id is required");
  const std::string& op = p.operation;
  if (op == "trim") {
    const double s = p.start_seconds.value_or(-1);
    const double e = p.end_seconds.value_or(-1);
    if (s < 0 || !(s < e)) return fail("Audio trim range is invalid");
  } else if (op == "fade") {
    if ((p.fade_in_seconds && *p.fade_in_seconds < 0) || (p.fade_out_seconds && *p.fade_out_seconds < 0)) {
      return fail("Audio fade duration cannot be negative");
    }
  } else if (op == "volume") {
    const double v = p.volume.value_or(-1);
    if (!(v >= 0 && v <= kMaxVolume)) return fail("Audio volume must be between 0 and 4");
  } else if (op == "normalize") {
  } else if (op == "concat") {
    if (!p.sources || p.sources->size() < 2) return fail("At least two audio sources are required");
  } else if (op == "convert") {
    if (!p.format || !is_one_of(*p.format, kAudioFormats)) return fail("Unsupported audio output format");
  } else {
    return fail("Unsupported local audio operation: " + op);
  }
  return ok();
}

Status validate_video_operation(const VideoProcessPayload& p) {
  if (is_blank(p.task_id)) return fail("Media task id is required");
  const std::string& op = p.operation;
  if (op == "trim") {
    const double s = p.start_seconds.value_or(-1);
    const double e = p.end_seconds.value_or(-1);
    if (s < 0 || !(s < e)) return fail("Trim range is invalid");
  } else if (op == "mute") {
  } else if (op == "crop") {
    if (!p.crop_width || !p.crop_height || *p.crop_width == 0 || *p.crop_height == 0) {
      return fail("Video crop width and height are required");
    }
  } else if (op == "speed") {
    const double s = p.speed.value_or(0);
    if (!(s >= kMinSpeed && s <= kMaxSpeed)) return fail("Video speed must be between 0.25 and 4");
  } else if (op == "concat") {
    if (!p.sources || p.sources->size() < 2) return fail("At least two video sources are required");
  } else if (op == "convert") {
    if (!p.format || !is_one_of(*p.format, kVideoConvertFormats)) return fail("Video format must be mp4 or webm");
  } else if (op == "extract-frame") {
    if (!p.timestamp_seconds || *p.timestamp_seconds < 0) return fail("Frame timestamp must be zero or greater");
  } else {
    return fail("Unsupported local video operation: " + op);
  }
  return ok();
}

// ---- argument lists ----------------------------------------------------------------

std::string format_seconds(double value) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fixed8(value);
  return std::string(buffer, end);
}

namespace {

std::vector<std::string> audio_encoder_args(std::string_view extension) {
  if (extension == "flac") return {"-c:a", "flac"};
  if (extension == "wav") return {"-c:a", "pcm_s16le"};
  if (extension == "aac") return {"-c:a", "aac", "-b:a", "192k"};
  if (extension == "ogg") return {"-c:a", "libvorbis", "-q:a", "5"};
  return {"-c:a", "libmp3lame", "-q:a", "2"};
}

}  // namespace

std::string audio_output_extension(const AudioProcessPayload& payload) {
  if (payload.format && is_one_of(*payload.format, kAudioFormats)) return *payload.format;
  return "mp3";
}

std::string video_output_extension(const VideoProcessPayload& payload) {
  if (payload.operation == "extract-frame") return "png";
  if (!payload.format) return "mp4";
  if (payload.operation == "convert") return is_one_of(*payload.format, kVideoConvertFormats) ? *payload.format : "mp4";
  return is_one_of(*payload.format, kMp4SetContainers) ? *payload.format : "mp4";
}

std::string work_file_name(std::string_view task_id, std::string_view uuid, std::string_view extension) {
  std::string name;
  name.reserve(task_id.size() + uuid.size() + extension.size() + 2);
  for (char c : task_id) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += keep ? c : '_';
  }
  name += "-";
  name += uuid;
  name += ".";
  name += extension;
  return name;
}

bool is_media_work_file_name(std::string_view name) {
  // "{task}-{uuid}.{ext}", or the early probe's gate "{task}-{uuid}.probe.{ext}".
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot < kUuidTextLength + 2) return false;
  std::string_view extension = name.substr(dot + 1);
  if (extension.starts_with("probe.")) extension.remove_prefix(6);
  const bool known = is_one_of(extension, kAudioFormats) || is_one_of(extension, kVideoConvertFormats) ||
                     is_one_of(extension, kMp4SetContainers) || extension == "png";
  const std::string_view task = name.substr(0, dot - kUuidTextLength - 1);
  const std::string_view uuid = name.substr(dot - kUuidTextLength, kUuidTextLength);
  if (!known || name[task.size()] != '-') return false;
  for (char c : task) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return false;
    }
  }
  // A version-4 UUID in lower-case hexadecimal, as new_uuid_v4 writes it.
  for (size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return uuid[14] == '4' && std::string_view("89ab").find(uuid[19]) != std::string_view::npos;
}

size_t remove_leftover_media_work_files() {
  auto folder = work_folder();
  if (!folder) return 0;
  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    struct stat st {};
    // Only plain files of the work-file form: never a link, a folder or anything the host did not name.
    if (!is_media_work_file_name(name) || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Result<std::vector<std::string>> audio_command_args(const AudioProcessPayload& p, const std::vector<std::string>& inputs,
                                                    double duration, const std::string& output) {
  std::vector<std::string> args = common_prefix();
  const std::string& in = inputs.front();
  const std::string& op = p.operation;
  if (op == "trim") {
    const double s = *p.start_seconds;
    append(args, {"-ss", format_seconds(s), "-t", format_seconds(*p.end_seconds - s), "-i", in});
  } else if (op == "fade") {
    const double fade_out = p.fade_out_seconds.value_or(0);
    // Without a known length the fade-out would land at 0 and silence the start.
    if (fade_out > 0 && !(duration > 0)) return fail("Audio duration is unknown, so the fade-out cannot be placed");
    append(args, {"-i", in, "-af", fade_filter(p.fade_in_seconds.value_or(0), fade_out, duration)});
  } else if (op == "volume") {
    append(args, {"-i", in, "-af", "volume=" + format_seconds(*p.volume)});
  } else if (op == "normalize") {
    append(args, {"-i", in, "-af", "loudnorm=I=-16:TP=-1.5:LRA=11"});
  } else if (op == "concat") {
    std::string labels;
    for (size_t i = 0; i < inputs.size(); ++i) {
      append(args, {"-i", inputs[i]});
      labels += "[" + std::to_string(i) + ":a]";
    }
    append(args, {"-filter_complex", labels + "concat=n=" + std::to_string(inputs.size()) + ":v=0:a=1[out]", "-map",
                  "[out]"});
  } else {
    append(args, {"-i", in});
  }
  append(args, audio_encoder_args(audio_output_extension(p)));
  args.push_back(output);
  return args;
}

std::vector<std::string> video_command_args(const VideoProcessPayload& p, const std::vector<std::string>& inputs,
                                            const std::vector<VideoProbeResult>& probes, const std::string& output) {
  std::vector<std::string> args = common_prefix();
  const std::string& in = inputs.front();
  const VideoProbeResult& primary = probes.front();
  const std::string& op = p.operation;
  if (op == "trim") {
    const double s = *p.start_seconds;
    append(args, {"-ss", format_seconds(s), "-t", format_seconds(*p.end_seconds - s), "-i", in, "-map", "0:v:0", "-map",
                  "0:a?"});
    append(args, mp4_set(true));
  } else if (op == "mute") {
    append(args, {"-i", in, "-map", "0:v:0", "-c:v", "mpeg4", "-q:v", "3", "-an", "-movflags", "+faststart"});
  } else if (op == "crop") {
    const std::string filter = "crop=" + std::to_string(*p.crop_width) + ":" + std::to_string(*p.crop_height) + ":" +
                               std::to_string(p.crop_x.value_or(0)) + ":" + std::to_string(p.crop_y.value_or(0));
    append(args, {"-i", in, "-filter:v", filter, "-map", "0:v:0", "-map", "0:a?"});
    append(args, mp4_set(true));
  } else if (op == "speed") {
    const double s = *p.speed;
    const std::string setpts = "setpts=" + fixed8(1 / s) + "*PTS";
    if (primary.has_audio) {
      append(args, {"-i", in, "-filter_complex", "[0:v]" + setpts + "[v];[0:a]" + tempo_chain(s) + "[a]", "-map", "[v]",
                    "-map", "[a]"});
      append(args, mp4_set(true));
    } else {
      append(args, {"-i", in, "-filter:v", setpts});
      append(args, mp4_set(false));
    }
  } else if (op == "concat") {
    bool keep_audio = true;
    for (const auto& probe : probes) keep_audio = keep_audio && probe.has_audio;
    for (const auto& input : inputs) append(args, {"-i", input});
    append(args, {"-filter_complex", concat_video_filter(inputs.size(), primary.width, primary.height, keep_audio), "-map",
                  "[vout]"});
    if (keep_audio) append(args, {"-map", "[aout]"});
    append(args, mp4_set(keep_audio));
  } else if (op == "convert") {
    append(args, {"-i", in});
    if (*p.format == "webm") {
      append(args, {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-c:a", "libopus"});
    } else {
      append(args, mp4_set(true));
    }
  } else {
    append(args, {"-ss", format_seconds(*p.timestamp_seconds), "-i", in, "-frames:v", "1", "-an"});
  }
  args.push_back(output);
  return args;
}

// ---- the commands ----------------------------------------------------------------------

Result<MediaProcessResult> process_local_audio(AppHandle& /*app*/, const AudioProcessPayload& payload) {
  if (auto valid = validate_audio_operation(payload); !valid) return fail(valid.error());
  MediaTaskSteps steps;
  steps.prepare = [&](const MediaTaskFlag& stop) -> Result<PreparedRun> {
    auto source = resolve_media_source(payload.source);
    if (!source) return fail(source.error());
    PreparedRun run;
    double duration = 0;
    if (payload.operation == "fade") {
      // Only the fade-out's place depends on the probe.
      auto probe = run_blocking([&] { return probe_audio_file(*source); });
      if (!probe) return fail(probe.error());
      duration = probe->duration;
    } else {
      run.input_check = InputCheck(stop, [path = *source] { return probe_audio_file(path); });
    }
    std::vector<std::string> inputs{*source};
    if (payload.operation == "concat") {
      auto all = resolve_all(*payload.sources);
      if (!all) return fail(run.input_check.before(fail(all.error())).error());
      inputs = std::move(*all);
    }
    auto args = audio_command_args(payload, inputs, duration, std::string());
    if (!args) return fail(args.error());
    run.args = std::move(*args);
    return run;
  };
  steps.store = [&](const std::string& work_path, const OutputWatch& watch) {
    return store_media_output(work_path, payload.task_id, "audio", watch, probe_audio_file, read_audio_probe);
  };
  return run_media_task(payload.task_id, audio_output_extension(payload), steps);
}

Result<MediaProcessResult> process_local_video(AppHandle& /*app*/, const VideoProcessPayload& payload) {
  if (auto valid = validate_video_operation(payload); !valid) return fail(valid.error());
  const bool frame = payload.operation == "extract-frame";
  MediaTaskSteps steps;
  steps.prepare = [&](const MediaTaskFlag& stop) -> Result<PreparedRun> {
    auto source = resolve_media_source(payload.source);
    if (!source) return fail(source.error());
    std::vector<std::string> inputs{*source};
    if (payload.operation == "concat") {
      auto all = resolve_all(*payload.sources);
      if (!all) return fail(all.error());
      inputs = std::move(*all);
    }
    PreparedRun run;
    // Concat reads every input's size and audio; speed reads the input's
    // audio, which most clips have, so FFmpeg starts on that guess beside the
    // probe. The other argument lists do not depend on a probe.
    if (payload.operation == "concat") {
      auto probes = probe_video_inputs(inputs);
      if (!probes) return fail(probes.error());
      run.args = video_command_args(payload, inputs, *probes, std::string());
    } else if (payload.operation == "speed") {
      // Written before the check's future is ready, read after it has been waited for.
      auto probed = std::make_shared<VideoProbeResult>();
      run.input_check = InputCheck(stop, [path = inputs.front(), probed]() -> Result<VideoProbeResult> {
        auto probe = probe_video_file(path);
        if (probe) *probed = *probe;
        return probe;
      });
      VideoProbeResult guess;
      guess.has_audio = true;
      run.args = video_command_args(payload, inputs, {guess}, std::string());
      run.settle = [&payload, inputs, probed] { return video_command_args(payload, inputs, {*probed}, std::string()); };
    } else {
      run.input_check = InputCheck(stop, [path = inputs.front()] { return probe_video_file(path); });
      run.args = video_command_args(payload, inputs, {VideoProbeResult{}}, std::string());
    }
    return run;
  };
  steps.media_output = !frame;
  steps.store = [&](const std::string& work_path, const OutputWatch& watch) -> Result<MediaProcessResult> {
    if (!frame) return store_media_output(work_path, payload.task_id, "video", watch, probe_video_file, read_video_probe);
    if (auto exists = check_output_exists(work_path); !exists) return fail(exists.error());
    auto bytes = read_work_file(work_path);
    if (!bytes) return fail(bytes.error());
    auto stored = persist_image_bytes(*bytes, "png", std::string("video-frames"), kToolOutputHint);
    if (!stored) return fail(stored.error());
    return MediaProcessResult{payload.task_id, *stored, "image", Json(nullptr)};
  };
  return run_media_task(payload.task_id, video_output_extension(payload), steps);
}

}  // namespace vz
