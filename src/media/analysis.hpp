// One FFmpeg pass over an audio file: silences (silencedetect), integrated
// loudness and loudness range (ebur128) and true peak, with the verdicts the
// agent's review uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/probe.hpp"

namespace vz {

struct SilenceInterval {
  static constexpr std::string_view kName = "SilenceInterval";
  double start_seconds = 0;
  double end_seconds = 0;
  double duration_seconds = 0;
  static constexpr auto fields() {
    using R = SilenceInterval;
    return std::tuple{field("startSeconds", &R::start_seconds), field("endSeconds", &R::end_seconds),
                      field("durationSeconds", &R::duration_seconds)};
  }
};

struct AudioAnalysisResult {
  static constexpr std::string_view kName = "AudioAnalysisResult";
  AudioProbeResult metadata;
  std::optional<double> integrated_loudness_lufs;
  std::optional<double> loudness_range_lu;
  std::optional<double> true_peak_dbfs;
  std::vector<SilenceInterval> silence_intervals;
  double silence_ratio = 0;
  double leading_silence_seconds = 0;
  double trailing_silence_seconds = 0;
  bool near_clipping = false;
  bool mostly_silent = false;
  static constexpr auto fields() {
    using R = AudioAnalysisResult;
    return std::tuple{field("metadata", &R::metadata),
                      field("integratedLoudnessLufs", &R::integrated_loudness_lufs),
                      field("loudnessRangeLu", &R::loudness_range_lu),
                      field("truePeakDbfs", &R::true_peak_dbfs),
                      field("silenceIntervals", &R::silence_intervals),
                      field("silenceRatio", &R::silence_ratio),
                      field("leadingSilenceSeconds", &R::leading_silence_seconds),
                      field("trailingSilenceSeconds", &R::trailing_silence_seconds),
                      field("nearClipping", &R::near_clipping),
                      field("mostlySilent", &R::mostly_silent)};
  }
};

// The number after `marker` ("silence_start:" / "silence_end:") in one log line.
[[nodiscard]] std::optional<double> parse_silence_marker(std::string_view line, std::string_view marker);
// Everything but `metadata` from FFmpeg's log and the probed duration.
[[nodiscard]] AudioAnalysisResult read_audio_analysis(std::string_view log, const AudioProbeResult& metadata);

[[nodiscard]] Result<AudioAnalysisResult> analyze_local_audio(const std::string& source);

}  // namespace vz
