// Checking the media executables and their versions.
#include "media/runtime.hpp"

#include "core/text.hpp"
#include "platform/child_process.hpp"

namespace vz {

namespace {

// The first line of "{path} -version", or the failure text.
Result<std::string> probe_executable_version(const std::string& path) {
  auto run = run_child(path, {"-version"}, ChildOptions{.capture_stdout = true});
  if (!run) return fail("Failed to start " + path + ": " + run.error().text);
  if (!run->success()) return fail(utf8_lossy(run->stderr_text));
  const std::string out = utf8_lossy(run->stdout_text);
  // Without a newline, find gives npos and substr keeps the whole output. For "v7\r\nbuilt" the
  // line is "v7\r", and the next step drops the carriage return.
  std::string_view line = std::string_view(out).substr(0, out.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

MediaRuntimeStatus inspect_media_runtime_in(const MediaSearchPlaces& places) {
  MediaRuntimeStatus status;
  auto ffmpeg = locate_media_executable_in("ffmpeg", places);
  auto ffprobe = locate_media_executable_in("ffprobe", places);
  // Both lookups run before this test, so one error can report both executables. The separator
  // stays when only one is missing: a lost ffprobe alone gives "; " and its text.
  if (!ffmpeg || !ffprobe) {
    status.error = (ffmpeg ? std::string() : ffmpeg.error()) + "; " + (ffprobe ? std::string() : ffprobe.error());
    return status;
  }
  auto ffmpeg_version = probe_executable_version(*ffmpeg);
  auto ffprobe_version = probe_executable_version(*ffprobe);
  // A version that was read is kept even if the other probe failed, while available stays false.
  // The probe's own failure text is not passed on.
  if (ffmpeg_version) status.ffmpeg_version = *ffmpeg_version;
  if (ffprobe_version) status.ffprobe_version = *ffprobe_version;
  if (!ffmpeg_version || !ffprobe_version) {
    status.error = "Bundled media runtime failed its version check";
    return status;
  }
  status.available = true;
  return status;
}

MediaRuntimeStatus inspect_media_runtime() {
  auto places = current_media_search_places();
  if (!places) {
    MediaRuntimeStatus status;
    // One lookup failure stands for both executables, so its text fills both halves of the
    // "ffmpeg; ffprobe" error form.
    status.error = places.error() + "; " + places.error();
    return status;
  }
  return inspect_media_runtime_in(*places);
}

}  // namespace vz
