// Where FFmpeg and FFprobe are and whether they work: beside the running
// executable first, else in the first absolute PATH entry that holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/binding.hpp"

namespace vz {

struct MediaRuntimeStatus {
  static constexpr std::string_view kName = "MediaRuntimeStatus";
  bool available = false;
  std::optional<std::string> ffmpeg_version;
  std::optional<std::string> ffprobe_version;
  std::string source = "bundled";
  std::optional<std::string> error;
  static constexpr auto fields() {
    using S = MediaRuntimeStatus;
    return std::tuple{field("available", &S::available), field("ffmpegVersion", &S::ffmpeg_version),
                      field("ffprobeVersion", &S::ffprobe_version), field("source", &S::source),
                      field("error", &S::error)};
  }
};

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

// The first line of "{path} -version", or the failure text.
[[nodiscard]] Result<std::string> probe_executable_version(const std::string& path);

[[nodiscard]] MediaRuntimeStatus inspect_media_runtime_in(const MediaSearchPlaces& places);
[[nodiscard]] MediaRuntimeStatus inspect_media_runtime();

}  // namespace vz
