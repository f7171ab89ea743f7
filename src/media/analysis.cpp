// Reading silencedetect and ebur128 output into an AudioAnalysisResult.
#include "media/analysis.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "media/runtime.hpp"
#include "platform/child_process.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

// Silence is anything quieter than -50 dB lasting at least a quarter second.
constexpr std::string_view kAnalysisFilters = "silencedetect=noise=-50dB:d=0.25,ebur128=peak=true";
// A silence this close to either end counts as leading or trailing.
constexpr double kEdgeToleranceSeconds = 0.05;
// A true peak at or above this sets near_clipping: -0.5 does, -1.5 does not.
constexpr double kNearClippingDbfs = -1.0;
constexpr double kMostlySilentRatio = 0.9;

// Visits each line without its "\n" or "\r\n". A last line without a newline is visited too, a
// trailing newline adds no empty line, and an empty log visits nothing. The lines are views into
// `log`.
template <class F>
void for_each_line(std::string_view log, F&& visit) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = log.substr(start, last ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    if (last) break;
    start = end + 1;
  }
}

// An infinite or NaN reading becomes none, so later comparisons see a real number or nothing.
std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace

// Finds the marker anywhere in the line and reads up to the next whitespace: "silence_end: 3.5 |
// silence_duration: 1.2" with "silence_end:" gives 3.5. Without whitespace the whole rest is
// parsed.
std::optional<double> parse_silence_marker(std::string_view line, std::string_view marker) {
  const size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_unicode(line.substr(at + marker.size()));
  const size_t space = rest.find_first_of(" \t\r\n\f\v");
  return parse_decimal(rest.substr(0, space));
}

namespace {

// The first "prefix number suffix" line of the log (lines trimmed), as a number.
std::optional<double> find_summary_value(std::string_view log, std::string_view prefix, std::string_view suffix) {
  // The visitor cannot stop the loop, so it ignores lines once a value is found. The prefix must
  // open the trimmed line, which passes over ebur128's progress lines, where "I:" stands further
  // in. "I: -16.2 LUFS" gives -16.2.
  std::optional<double> found;
  for_each_line(log, [&](std::string_view raw) {
    if (found) return;
    std::string_view line = trim_unicode(raw);
    if (!line.starts_with(prefix)) return;
    std::string_view rest = trim_unicode(line.substr(prefix.size()));
    if (!rest.ends_with(suffix)) return;
    found = parse_decimal(trim_unicode(rest.substr(0, rest.size() - suffix.size())));
  });
  return found;
}

}  // namespace

// With a duration of 10, a start at -0.01, an end at 1.5 and a start at 9.2 that never ends give
// {0, 1.5} and {9.2, 10}. The ratio is 2.3 / 10 = 0.23, leading silence 1.5 and trailing 0.8.
AudioAnalysisResult read_audio_analysis(std::string_view log, const AudioProbeResult& metadata) {
  AudioAnalysisResult r;
  r.metadata = metadata;
  const double d = metadata.duration;
  // std::clamp needs its lower bound not above its upper one, so a negative duration must become 0
  // here.
  const double limit = std::max(d, 0.0);
  double pending = 0;
  bool open = false;
  for_each_line(log, [&](std::string_view line) {
    if (auto s = parse_silence_marker(line, "silence_start:")) {
      pending = std::max(*s, 0.0);
      open = true;
    }
    if (auto e = parse_silence_marker(line, "silence_end:")) {
      const double end = std::clamp(*e, 0.0, limit);
      // An end without a start gives an interval of zero length at that point.
      const double start = std::clamp(open ? pending : end, 0.0, end);
      r.silence_intervals.push_back({start, end, end - start});
      open = false;
    }
  });
  // Silence that lasts to the end of the file may have no end line, so the duration closes it. The
  // max keeps the length from going negative when the start lies past the duration.
  if (open) {
    const double end = std::max(d, pending);
    r.silence_intervals.push_back({pending, end, end - pending});
  }
  double total = 0;
  for (const auto& interval : r.silence_intervals) total += interval.duration_seconds;
  r.silence_ratio = d > 0 ? std::clamp(total / d, 0.0, 1.0) : 0;
  if (!r.silence_intervals.empty()) {
    const auto& first = r.silence_intervals.front();
    const auto& last = r.silence_intervals.back();
    // Leading silence is measured from 0, not from the interval's start. A single interval over
    // the whole file counts as both leading and trailing.
    if (first.start_seconds <= kEdgeToleranceSeconds) r.leading_silence_seconds = first.end_seconds;
    if (last.end_seconds >= d - kEdgeToleranceSeconds) r.trailing_silence_seconds = last.duration_seconds;
  }
  r.true_peak_dbfs = finite(find_summary_value(log, "Peak:", "dBFS"));
  r.integrated_loudness_lufs = finite(find_summary_value(log, "I:", "LUFS"));
  r.loudness_range_lu = finite(find_summary_value(log, "LRA:", "LU"));
  r.near_clipping = r.true_peak_dbfs && *r.true_peak_dbfs >= kNearClippingDbfs;
  r.mostly_silent = r.silence_ratio >= kMostlySilentRatio;
  return r;
}

namespace {

// The probe runs first because the log reader needs its duration. Both filters report through
// ffmpeg's log on stderr, so lowering the log level would empty the result; the null output
// discards the decoded audio. When ffmpeg exits with a failure, its whole log becomes the error
// text.
Result<AudioAnalysisResult> analyze_audio_file(const std::string& path) {
  auto probe = probe_audio_file(path);
  if (!probe) return fail(probe.error());
  auto ffmpeg = locate_media_executable("ffmpeg");
  if (!ffmpeg) return fail(ffmpeg.error());
  auto run = run_child(*ffmpeg, with_media_input_limits({"-hide_banner", "-nostats", "-i", path, "-vn", "-af",
                                                         std::string(kAnalysisFilters), "-f", "null", "-"}));
  if (!run) return fail("Failed to start ffmpeg audio analysis: " + run.error().text);
  const std::string log = utf8_lossy(run->stderr_text);
  if (!run->success()) return fail(log);
  return read_audio_analysis(log, *probe);
}

}  // namespace

Result<AudioAnalysisResult> analyze_local_audio(const std::string& source) {
  auto path = resolve_media_source(source);
  if (!path) return fail(path.error());
  // The lambda borrows `path`, so run_blocking must finish the work before it returns.
  return run_blocking([&] { return analyze_audio_file(*path); });
}

}  // namespace vz
