// Locating the media executables and running FFprobe.
#include "platform/media_executables.hpp"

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

Result<std::string> run_ffprobe(const std::string& path, const std::atomic<bool>* stop) {
  auto ffprobe = locate_media_executable("ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  auto run = run_child(*ffprobe, {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path},
                       ChildOptions{.capture_stdout = true, .stop = stop});
  if (!run) {
    if (run.error().kind == ChildFailureKind::Stopped) return fail(std::string("ffprobe was stopped"));
    return fail("Failed to start ffprobe: " + run.error().text);
  }
  if (!run->success()) return fail(utf8_lossy(run->stderr_text));
  return std::move(run->stdout_text);
}

}  // namespace vz
