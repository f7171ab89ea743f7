// Running FFprobe and reading its JSON into the probe documents.
#include "media/probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "assets/image_registry.hpp"
#include "core/text.hpp"
#include "files/path_guard.hpp"
#include "platform/media_executables.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

// Takes a media reference to a filled probe record: the commands resolve it to a local file,
// FFprobe runs on the blocking pool, and a reader turns its JSON output into the result. Both
// readers share probe_parts to find the wanted stream and the container's data, then take each
// value through small field helpers. A helper answers nothing for a missing or mistyped value, and
// the reader puts the default in its place. The readers run no process themselves, so
// processing.cpp can also feed them output it already has.
std::optional<uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "48000" passes, while "48000x", "-1", an empty text or a
  // value beyond 64 bits gives nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Accepts any JSON value, so callers need not check for an object first. The pointer lives only as
// long as `object`, and a key holding JSON null still gives a pointer, which the callers' type
// checks turn away.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_field(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> decimal_text_field(const Json& object, const char* key) {
  auto text = text_field(object, key);
  return text ? parse_decimal(*text) : std::nullopt;
}

// For numbers FFprobe writes as strings, such as size and bit_rate; unsigned_number_field reads
// those written as plain JSON numbers, such as width. Swapping the two would turn real values into
// defaults.
std::optional<uint64_t> unsigned_text_field(const Json& object, const char* key) {
  auto text = text_field(object, key);
  return text ? parse_unsigned(*text) : std::nullopt;
}

std::optional<uint64_t> unsigned_number_field(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (v == nullptr) return std::nullopt;
  // Tested before the signed branch, because a value above the int64_t range would not survive
  // being read as signed.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

// Pointers into a parsed FFprobe document that the caller keeps.
struct ProbeParts {
  // After probe_parts succeeds none of these is null, so the readers dereference them unchecked.
  const Json* streams = nullptr;
  const Json* stream = nullptr;  // first stream of the wanted kind
  const Json* format = nullptr;
};

// One shared object that is never freed, so a ProbeParts may point at it for any length of time.
const Json& empty_object() {
  static const Json* empty = new Json(Json::object());
  return *empty;
}

// Document order decides between several streams of one kind; an entry without a text codec_type
// is passed over.
const Json* first_stream_of(const Json& streams, std::string_view kind) {
  for (const auto& stream : streams) {
    if (auto type = text_field(stream, "codec_type"); type && *type == kind) return &stream;
  }
  return nullptr;
}

Result<Json> parse_probe_json(std::string_view json) {
  auto parsed = parse_json(json);
  if (!parsed) return fail("Invalid ffprobe output: " + parsed.error());
  return std::move(*parsed);
}

Result<ProbeParts> probe_parts(const Json& document, std::string_view kind, std::string_view missing) {
  ProbeParts parts;
  parts.streams = member(document, "streams");
  if (parts.streams == nullptr || !parts.streams->is_array()) return fail("ffprobe returned no streams");
  parts.stream = first_stream_of(*parts.streams, kind);
  if (parts.stream == nullptr) return fail(std::string(missing));
  parts.format = member(document, "format");
  // A document without container data still gives a result: lookups in the empty object find
  // nothing and the defaults apply.
  if (parts.format == nullptr) parts.format = &empty_object();
  return parts;
}

// The container's duration comes first and the stream's stands in only if that does not parse, as
// with "N/A". A result of 0 also means unknown, and audio_command_args refuses to place a fade-out
// on it.
double duration_of(const Json& format, const Json& stream) {
  if (auto d = decimal_text_field(format, "duration")) return *d;
  if (auto d = decimal_text_field(stream, "duration")) return *d;
  return 0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars takes no leading plus sign, so it is removed here.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "30000/1001" gives about 29.97, "25" gives 25, and "0/0" gives 0 instead of a division by zero.
// Reading pieces[0] relies on split answering at least one piece, even for an empty text.
double parse_frame_rate(std::string_view text) {
  const auto pieces = split(text, '/');
  const double numerator = parse_decimal(pieces[0]).value_or(0);
  const double denominator = pieces.size() > 1 ? parse_decimal(pieces[1]).value_or(1) : 1;
  return denominator == 0 ? 0 : numerator / denominator;
}

Result<VideoProbeResult> read_video_probe(std::string_view ffprobe_json) {
  auto document = parse_probe_json(ffprobe_json);
  if (!document) return fail(document.error());
  auto probe = probe_parts(*document, "video", "Video stream is missing");
  if (!probe) return fail(probe.error());
  const Json& video = *probe->stream;
  const Json& format = *probe->format;
  // Searched for separately because a video without sound is valid; a null here only clears
  // has_audio.
  const Json* audio = first_stream_of(*probe->streams, "audio");
  VideoProbeResult r;
  r.duration = duration_of(format, video);
  r.width = static_cast<uint32_t>(unsigned_number_field(video, "width").value_or(0));
  r.height = static_cast<uint32_t>(unsigned_number_field(video, "height").value_or(0));
  r.fps = parse_frame_rate(text_field(video, "avg_frame_rate").value_or("0/1"));
  r.video_codec = text_field(video, "codec_name").value_or("unknown");
  // Stays empty both without an audio stream and when that stream names no codec, so has_audio is
  // the field that tells whether there is sound.
  r.audio_codec = audio ? text_field(*audio, "codec_name") : std::nullopt;
  r.format_name = text_field(format, "format_name").value_or("unknown");
  r.byte_size = unsigned_text_field(format, "size").value_or(0);
  r.has_audio = audio != nullptr;
  return r;
}

Result<AudioProbeResult> read_audio_probe(std::string_view ffprobe_json) {
  auto document = parse_probe_json(ffprobe_json);
  if (!document) return fail(document.error());
  auto probe = probe_parts(*document, "audio", "Audio stream is missing");
  if (!probe) return fail(probe.error());
  const Json& audio = *probe->stream;
  const Json& format = *probe->format;
  AudioProbeResult r;
  r.duration = duration_of(format, audio);
  r.audio_codec = text_field(audio, "codec_name").value_or("unknown");
  r.sample_rate = static_cast<uint32_t>(unsigned_text_field(audio, "sample_rate").value_or(0));
  r.channels = static_cast<uint32_t>(unsigned_number_field(audio, "channels").value_or(0));
  // The larger of the stream's and the container's rate, so one missing value does not hide the
  // other: none and "128000" give 128000, and 0 means neither was readable.
  r.bit_rate = std::max(unsigned_text_field(audio, "bit_rate").value_or(0), unsigned_text_field(format, "bit_rate").value_or(0));
  r.format_name = text_field(format, "format_name").value_or("unknown");
  r.byte_size = unsigned_text_field(format, "size").value_or(0);
  return r;
}

Result<VideoProbeResult> probe_video_file(const std::string& path) {
  auto out = run_ffprobe(path);
  if (!out) return fail(out.error());
  return read_video_probe(*out);
}

Result<AudioProbeResult> probe_audio_file(const std::string& path) {
  auto out = run_ffprobe(path);
  if (!out) return fail(out.error());
  return read_audio_probe(*out);
}

Result<std::string> resolve_media_source(std::string_view source) {
  auto path = resolve_asset_reference_path(source);
  if (!path) return fail(path.error());
  // Opened only as a check and closed again; the caller gets the path, and FFprobe or FFmpeg opens
  // the file by itself later.
  auto opened = open_regular_file_at(AT_FDCWD, *path, O_RDONLY | O_CLOEXEC);
  if (!opened) return fail("Media source is not readable: " + opened.error());
  ::close(*opened);
  return path;
}

Result<VideoProbeResult> probe_local_video(const std::string& source) {
  auto path = resolve_media_source(source);
  if (!path) return fail(path.error());
  // The lambda holds `path` by reference, which works because run_blocking hands back the finished
  // result before this function returns.
  return run_blocking([&] { return probe_video_file(*path); });
}

Result<AudioProbeResult> probe_local_audio(const std::string& source) {
  auto path = resolve_media_source(source);
  if (!path) return fail(path.error());
  return run_blocking([&] { return probe_audio_file(*path); });
}

}  // namespace vz
