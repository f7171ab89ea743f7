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

// "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and a bare "app" gives ".".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds a slash only where the folder lacks one, so "/" and "ffprobe" give "/ffprobe", not
// "//ffprobe".
std::string join(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

Result<MediaSearchPlaces> current_media_search_places() {
  auto exe = current_executable_path();
  if (!exe) return fail(exe.error());
  const char* path = std::getenv("PATH");
  // An unset PATH becomes an empty list, which leaves only the executable's folder to search.
  return MediaSearchPlaces{folder_of(*exe), path ? path : ""};
}

Result<std::string> locate_media_executable_in(std::string_view name, const MediaSearchPlaces& places) {
  // Checked before PATH, so a copy beside the executable wins over one installed on the system.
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

std::vector<std::string> media_input_limits() {
  return {"-protocol_whitelist", "file", "-format_whitelist", std::string(kUserMediaDemuxers)};
}

// FFmpeg applies input options to the next input only, so the limits are repeated for each one.
// The four arguments "-i a -i b" become twelve, with four limit strings ahead of both "-i"
// entries. The order of the given arguments stays as it was.
std::vector<std::string> with_media_input_limits(const std::vector<std::string>& args) {
  const std::vector<std::string> limits = media_input_limits();
  std::vector<std::string> limited;
  limited.reserve(args.size() + limits.size());
  for (const auto& arg : args) {
    if (arg == "-i") limited.insert(limited.end(), limits.begin(), limits.end());
    limited.push_back(arg);
  }
  return limited;
}

Result<std::string> run_ffprobe(const std::string& path, const std::atomic<bool>* stop) {
  auto ffprobe = locate_media_executable("ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  std::vector<std::string> args{"-v", "error"};
  // The path is added last as a plain argument without "-i", so with_media_input_limits would find
  // nothing to limit here; the limits are put in directly and must come before the path.
  for (auto& limit : media_input_limits()) args.push_back(std::move(limit));
  for (const char* arg : {"-print_format", "json", "-show_format", "-show_streams"}) args.emplace_back(arg);
  args.push_back(path);
  auto run = run_child(*ffprobe, args, ChildOptions{.capture_stdout = true, .stop = stop});
  if (!run) {
    if (run.error().kind == ChildFailureKind::Stopped) return fail(std::string("ffprobe was stopped"));
    return fail("Failed to start ffprobe: " + run.error().text);
  }
  // With "-v error" FFprobe's standard error holds just its error messages, which become the
  // failure text. They may quote bytes that are not UTF-8, hence the lossy conversion.
  if (!run->success()) return fail(utf8_lossy(run->stderr_text));
  return std::move(run->stdout_text);
}

}  // namespace vz
