// Silence, loudness and peak from FFmpeg's log: recorded log lines for the
// rules, and one real pass over a clip with known silences.
#include "media/analysis.hpp"

#include "media/media_fixture.hpp"

namespace vz {
namespace {

AudioAnalysisResult analyse(const std::string& log, double duration) {
  AudioProbeResult probe;
  probe.duration = duration;
  return read_audio_analysis(log, probe);
}

std::string intervals(const AudioAnalysisResult& r) { return write_json(encode_json(r.silence_intervals)); }

TEST(AudioAnalysisLog, SilenceIntervalsAtTheEdges) {
  struct Case {
    const char* log;
    double duration;
    const char* intervals;
    double leading, trailing, ratio;
  } cases[] = {
      {"[silencedetect @ 0x1] silence_start: -0.01\n[silencedetect @ 0x1] silence_end: 1.2 | silence_duration: 1.21\n",
       10, R"([{"startSeconds":0.0,"endSeconds":1.2,"durationSeconds":1.2}])", 1.2, 0, 0.12},
      {"silence_start: 0.04\r\nsilence_end: 1\r\n", 10, R"([{"startSeconds":0.04,"endSeconds":1.0,"durationSeconds":0.96}])",
       1, 0, 0.096},
      {"silence_start: 0.06\nsilence_end: 1\n", 10, R"([{"startSeconds":0.06,"endSeconds":1.0,"durationSeconds":0.94}])",
       0, 0, 0.094},
      // An open start closes at the end of the file.
      {"silence_start: 8.0\n", 10, R"([{"startSeconds":8.0,"endSeconds":10.0,"durationSeconds":2.0}])", 0, 2, 0.2},
      // An end past the duration is cut to it; an end without a start is a zero-length stretch.
      {"silence_start: 9\nsilence_end: 11.0\nsilence_end: 5\n", 10,
       R"([{"startSeconds":9.0,"endSeconds":10.0,"durationSeconds":1.0},{"startSeconds":5.0,"endSeconds":5.0,"durationSeconds":0.0}])",
       0, 0, 0.1},
      // Within 0.05 s of the end counts as trailing (binary-exact figures).
      {"silence_start: 2\nsilence_end: 10.21875\n", 10.25,
       R"([{"startSeconds":2.0,"endSeconds":10.21875,"durationSeconds":8.21875}])", 0, 8.21875, 8.21875 / 10.25},
      // No duration: every end is cut to 0 and nothing counts as silent.
      {"silence_start: 1\nsilence_end: 3\n", 0, R"([{"startSeconds":0.0,"endSeconds":0.0,"durationSeconds":0.0}])", 0, 0, 0},
      {"no markers here\nsilence_start: x\n", 10, "[]", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const AudioAnalysisResult r = analyse(c.log, c.duration);
    EXPECT_EQ(intervals(r), c.intervals) << c.log;
    EXPECT_NEAR(r.leading_silence_seconds, c.leading, 1e-9) << c.log;
    EXPECT_NEAR(r.trailing_silence_seconds, c.trailing, 1e-9) << c.log;
    EXPECT_NEAR(r.silence_ratio, c.ratio, 1e-9) << c.log;
  }
  EXPECT_TRUE(analyse("silence_start: 0\nsilence_end: 9.5\n", 10).mostly_silent);
  EXPECT_FALSE(analyse("silence_start: 0\nsilence_end: 8.9\n", 10).mostly_silent);
}

TEST(AudioAnalysisLog, SummaryValuesAndVerdicts) {
  const std::string summary =
      "[Parsed_ebur128_1 @ 0x1] t: 1.0 TARGET:-23 LUFS M: -20.0 S:-120.7 I: -19.0 LUFS LRA: 0.0 LU\n"
      "  Integrated loudness:\n    I:         -18.3 LUFS\n    Threshold: -28.4 LUFS\n"
      "  Loudness range:\n    LRA:         5.2 LU\n    LRA low:   -22.1 LUFS\n"
      "  True peak:\n    Peak:       PEAK dBFS\n";
  auto with_peak = [&](const char* peak) {
    std::string log = summary;
    log.replace(log.find("PEAK"), 4, peak);
    return analyse(log, 10);
  };
  const AudioAnalysisResult r = with_peak("-1.0");
  EXPECT_EQ(r.integrated_loudness_lufs, -18.3);
  EXPECT_EQ(r.loudness_range_lu, 5.2);
  EXPECT_EQ(r.true_peak_dbfs, -1.0);
  EXPECT_TRUE(r.near_clipping);
  EXPECT_FALSE(with_peak("-1.01").near_clipping);
  const AudioAnalysisResult silent = with_peak("-inf");
  EXPECT_EQ(silent.true_peak_dbfs, std::nullopt);
  EXPECT_FALSE(silent.near_clipping);
  EXPECT_EQ(analyse("nothing", 10).integrated_loudness_lufs, std::nullopt);
  EXPECT_EQ(parse_silence_marker("x silence_end: 1.25 | silence_duration: 1", "silence_end:"), 1.25);
  EXPECT_EQ(parse_silence_marker("silence_end:", "silence_end:"), std::nullopt);
}

struct AudioAnalysis : test::MediaEnv {};

TEST_F(AudioAnalysis, MeasuresARealClip) {
  auto r = analyze_local_audio(register_clip("gaps.wav"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->silence_intervals.size(), 2u) << write_json(encode_json(*r));
  EXPECT_NEAR(r->leading_silence_seconds, 1, 0.05);
  EXPECT_NEAR(r->trailing_silence_seconds, 1, 0.05);
  EXPECT_NEAR(r->silence_ratio, 0.5, 0.03);
  ASSERT_TRUE(r->integrated_loudness_lufs);
  ASSERT_TRUE(r->true_peak_dbfs);
  EXPECT_NEAR(*r->true_peak_dbfs, -6, 0.5);
  EXPECT_FALSE(r->near_clipping);
  EXPECT_EQ(r->metadata.sample_rate, 44100u);
  // Video with a track is analysed like audio; video without audio is refused.
  EXPECT_TRUE(analyze_local_audio(register_clip("av.mp4")));
  EXPECT_EQ(analyze_local_audio(register_clip("silent.mp4")).error(), "Audio stream is missing");
}

}  // namespace
}  // namespace vz
