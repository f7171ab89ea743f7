// Where FFmpeg and FFprobe are: beside the running executable first, else in
// the first absolute PATH entry that holds them; and FFprobe's JSON answer
// for a local file. Every domain that looks into media content uses these.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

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

// What FFmpeg and FFprobe may make of a user's media file: that one local file
// (the file protocol only), read as one of the containers the app takes in
// (MP4 and MOV with M4A, Matroska and WebM, AVI, WMV and WMA, FLV, Ogg, WAV,
// MP3, AAC, FLAC). A playlist, a list of files or any other demuxer that opens
// further files is refused before it reads anything.
inline constexpr std::string_view kUserMediaDemuxers = "mov,matroska,avi,asf,flv,ogg,wav,mp3,aac,flac";
// The input options that hold one input to that.
[[nodiscard]] std::vector<std::string> media_input_limits();
// An FFmpeg argument list with the limits before each of its "-i" inputs.
[[nodiscard]] std::vector<std::string> with_media_input_limits(const std::vector<std::string>& args);

// FFprobe's standard output for a local file, with the probes' fixed
// arguments (format and streams as JSON; the input limits above; blocking);
// a raised `stop` kills FFprobe and fails the run.
[[nodiscard]] Result<std::string> run_ffprobe(const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace vz
