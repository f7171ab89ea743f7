// Whether FFmpeg and FFprobe work (where they are: platform/media_executables).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/binding.hpp"
#include "platform/media_executables.hpp"

namespace vz {

// Starts as unavailable. The inspect functions set available only after both versions were read,
// and on every other path they fill error; a single version may then still be present.
struct MediaRuntimeStatus {
  static constexpr std::string_view kName = "MediaRuntimeStatus";
  bool available = false;
  std::optional<std::string> ffmpeg_version;
  std::optional<std::string> ffprobe_version;
  std::string source = "bundled";
  std::optional<std::string> error;
  // Pairs each member with its outside name, such as ffmpeg_version with "ffmpegVersion"; a new
  // member needs an entry here to be listed.
  static constexpr auto fields() {
    using S = MediaRuntimeStatus;
    return std::tuple{field("available", &S::available), field("ffmpegVersion", &S::ffmpeg_version),
                      field("ffprobeVersion", &S::ffprobe_version), field("source", &S::source),
                      field("error", &S::error)};
  }
};

[[nodiscard]] MediaRuntimeStatus inspect_media_runtime_in(const MediaSearchPlaces& places);
[[nodiscard]] MediaRuntimeStatus inspect_media_runtime();

}  // namespace vz
