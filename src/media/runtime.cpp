// Locating the media executables and checking their versions.
#include "media/runtime.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "core/text.hpp"
#include "platform/child_process.hpp"
#include "platform/updater.hpp"

namespace vz {
namespace {

bool is_existing_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

Result<MediaSearchPlaces> current_media_search_places() {
  auto exe = current_executable_path();
  if (!exe) return fail(exe.error());
  const char* path = std::getenv("PATH");
  return MediaSearchPlaces{folder_of(*exe), path ? path : ""};
}

Result<std::string> locate_media_executable_in(std::string_view name, const MediaSearchPlaces& places) {
  if (const std::string beside = join(places.executable_dir, name); is_existing_file(beside)) return beside;
  // Empty and relative entries would make the result depend on the working folder.
  for (std::string_view entry : split(places.path_list, ':')) {
    if (entry.empty() || entry.front() != '/') continue;
    if (const std::string candidate = join(std::string(entry), name); is_existing_file(candidate)) return candidate;
  }
  return fail("Bundled " + std::string(name) + " was not found");
}

Result<std::string> locate_media_executable(std::string_view name) {
  auto places = current_media_search_places();
  if (!places) return fail(places.error());
  return locate_media_executable_in(name, *places);
}

Result<std::string> probe_executable_version(const std::string& path) {
  auto run = run_child(path, {"-version"}, ChildOptions{.capture_stdout = true});
  if (!run) return fail("Failed to start " + path + ": " + run.error().text);
  if (!run->success()) return fail(utf8_lossy(run->stderr_text));
  const std::string out = utf8_lossy(run->stdout_text);
  std::string_view line = std::string_view(out).substr(0, out.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

MediaRuntimeStatus inspect_media_runtime_in(const MediaSearchPlaces& places) {
  MediaRuntimeStatus status;
  auto ffmpeg = locate_media_executable_in("ffmpeg", places);
  auto ffprobe = locate_media_executable_in("ffprobe", places);
  if (!ffmpeg || !ffprobe) {
    status.error = (ffmpeg ? std::string() : ffmpeg.error()) + "; " + (ffprobe ? std::string() : ffprobe.error());
    return status;
  }
  auto ffmpeg_version = probe_executable_version(*ffmpeg);
  auto ffprobe_version = probe_executable_version(*ffprobe);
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
    status.error = places.error() + "; " + places.error();
    return status;
  }
  return inspect_media_runtime_in(*places);
}

}  // namespace vz
