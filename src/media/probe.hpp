// What a video or audio file holds, read from FFprobe's JSON: duration,
// codecs, frame size and rate, sample rate, channels, bit rate, container and
// size. Missing or mistyped fields take defaults; only a missing stream of
// the wanted kind fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/binding.hpp"
#include "platform/media_executables.hpp"  // run_ffprobe

namespace vz {

struct AppHandle;

struct VideoProbeResult {
  static constexpr std::string_view kName = "VideoProbeResult";
  double duration = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  std::string video_codec = "unknown";
  std::optional<std::string> audio_codec;
  std::string format_name = "unknown";
  uint64_t byte_size = 0;
  bool has_audio = false;
  static constexpr auto fields() {
    using R = VideoProbeResult;
    return std::tuple{field("duration", &R::duration),       field("width", &R::width),
                      field("height", &R::height),           field("fps", &R::fps),
                      field("videoCodec", &R::video_codec),  field("audioCodec", &R::audio_codec),
                      field("formatName", &R::format_name),  field("byteSize", &R::byte_size),
                      field("hasAudio", &R::has_audio)};
  }
};

struct AudioProbeResult {
  static constexpr std::string_view kName = "AudioProbeResult";
  double duration = 0;
  std::string audio_codec = "unknown";
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint64_t bit_rate = 0;
  std::string format_name = "unknown";
  uint64_t byte_size = 0;
  static constexpr auto fields() {
    using R = AudioProbeResult;
    return std::tuple{field("duration", &R::duration),         field("audioCodec", &R::audio_codec),
                      field("sampleRate", &R::sample_rate),    field("channels", &R::channels),
                      field("bitRate", &R::bit_rate),          field("formatName", &R::format_name),
                      field("byteSize", &R::byte_size)};
  }
};

// A whole text as a decimal floating-point number ("+" allowed, "inf" and
// "nan" read as such); nothing when any of it does not parse.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

// "num/den" as frames per second: an unparsable numerator is 0, a missing or
// unparsable denominator 1, a zero denominator gives 0.
[[nodiscard]] double parse_frame_rate(std::string_view text);

// The result documents from FFprobe's standard output.
[[nodiscard]] Result<VideoProbeResult> read_video_probe(std::string_view ffprobe_json);
[[nodiscard]] Result<AudioProbeResult> read_audio_probe(std::string_view ffprobe_json);

// Runs FFprobe on a local file (blocking).
[[nodiscard]] Result<VideoProbeResult> probe_video_file(const std::string& path);
[[nodiscard]] Result<AudioProbeResult> probe_audio_file(const std::string& path);

// The local file of a registered "asset:" reference, checked to be a regular
// file so that a FIFO or device never stalls a run.
[[nodiscard]] Result<std::string> resolve_media_source(std::string_view source);

// The commands: resolve the reference, probe on the blocking pool.
[[nodiscard]] Result<VideoProbeResult> probe_local_video(const std::string& source);
[[nodiscard]] Result<AudioProbeResult> probe_local_audio(const std::string& source);

}  // namespace vz
