// Where FFmpeg and FFprobe are: beside the running executable first, else in
// the first absolute PATH entry that holds them; and FFprobe's JSON answer
// for a local file. Every domain that looks into media content uses these.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// The places searched: the executable's folder, then each absolute entry of the PATH text.
struct MediaSearchPlaces {
  std::string executable_dir;
  std::string path_list;
};

// The running executable's folder and the PATH of this process.
[[nodiscard]] Result<MediaSearchPlaces> current_media_search_places();

// Full path of `name` ("ffmpeg" or "ffprobe"): an existing file (links
// followed, folders skipped), or "Bundled {name} was not found".
[[nodiscard]] Result<std::string> locate_media_executable_in(std::string_view name, const MediaSearchPlaces& places);
[[nodiscard]] Result<std::string> locate_media_executable(std::string_view name);

// FFprobe's standard output for a local file, with the probes' fixed
// arguments (format and streams as JSON; blocking); a raised `stop` kills
// FFprobe and fails the run.
[[nodiscard]] Result<std::string> run_ffprobe(const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace vz
