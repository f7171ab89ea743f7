// The content check: the image codec for images, FFprobe's streams for video
// and audio (bytes held in memory are probed from a private temporary file).
#include "images/media_content.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "images/codec.hpp"
#include "images/common.hpp"
#include "platform/folders.hpp"
#include "platform/media_executables.hpp"

namespace vz {
namespace {

std::string_view kind_word(MediaKind kind) {
  switch (kind) {
    case MediaKind::Image: return "image";
    case MediaKind::Video: return "video";
    case MediaKind::Audio: return "audio";
  }
  return "media";
}

// FFmpeg's demuxers of single pictures: a still image is no video.
bool is_picture_demuxer(std::string_view format_name) {
  return format_name == "image2" || format_name.ends_with("_pipe");
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// FFprobe's document holds a stream of `kind` that is not a cover picture.
Status has_stream_of(MediaKind kind, std::string_view ffprobe_json) {
  auto document = parse_json(ffprobe_json);
  if (!document) return fail("unreadable ffprobe output");
  const std::string wanted(kind_word(kind));
  if (const Json* format = member(*document, "format"); kind == MediaKind::Video && format != nullptr) {
    const Json* name = member(*format, "format_name");
    if (name != nullptr && name->is_string() && is_picture_demuxer(name->get<std::string>())) {
      return fail("a still picture");
    }
  }
  const Json* streams = member(*document, "streams");
  if (streams == nullptr || !streams->is_array()) return fail("no streams");
  for (const auto& stream : *streams) {
    const Json* type = member(stream, "codec_type");
    if (type == nullptr || !type->is_string() || type->get<std::string>() != wanted) continue;
    const Json* disposition = member(stream, "disposition");
    const Json* cover = disposition != nullptr ? member(*disposition, "attached_pic") : nullptr;
    if (cover == nullptr || !cover->is_number_integer() || cover->get<int64_t>() != 1) return ok();
  }
  return fail("no " + wanted + " stream");
}

// A temporary file of the process's own holding `bytes`, removed when it goes.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(std::string_view bytes) {
    std::string pattern = temp_dir() + "/.vz-media-check-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return;
    path_ = pattern;
    written_ = static_cast<bool>(write_all(fd, bytes));
    ::close(fd);
  }
  ~TemporaryCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  [[nodiscard]] const std::string* path() const { return written_ ? &path_ : nullptr; }

 private:
  std::string path_;
  bool written_ = false;
};

// The verdict on the content, or (as the outer failure) why it could not be
// looked at: without a working FFprobe nothing is refused as invalid.
using Verdict = Result<Status>;
Verdict verdict(Status on_content) { return Verdict(tl::in_place, std::move(on_content)); }

Verdict probe_media_file(MediaKind kind, const std::string& path) {
  auto ffprobe = locate_media_executable("ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  auto json = run_ffprobe(path);
  if (!json) {
    if (json.error().starts_with("Failed to start ffprobe")) return fail(json.error());
    return verdict(fail(json.error()));
  }
  return verdict(has_stream_of(kind, *json));
}

// A picture is stored only when every command can open it: one that the
// codec's budget refuses (judged on its header) is refused here too, as that
// failure, before any of its rows is read.
Verdict check_image_content(std::string_view bytes) {
  if (auto header = probe_image_header(bytes)) {
    if (auto fits = check_decoded_size(*header); !fits) return fail(fits.error());
  }
  return verdict(check_image_decodes(bytes));
}

Verdict check_content(MediaKind kind, const MediaContent& content) {
  if (kind == MediaKind::Image) {
    if (!content.bytes.empty() || content.path.empty()) return check_image_content(content.bytes);
    std::ifstream in(content.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return check_image_content(bytes);
  }
  if (content.bytes.empty()) {
    if (content.path.empty() || !is_regular_file(content.path)) return verdict(fail("the file is empty"));
    return probe_media_file(kind, content.path);
  }
  const TemporaryCopy copy(content.bytes);
  if (copy.path() == nullptr) return fail("Failed to write a temporary copy of the media to check it");
  return probe_media_file(kind, *copy.path());
}

}  // namespace

std::optional<MediaKind> media_kind_of(std::string_view media_type) {
  const std::string type = ascii_lower(trim_unicode(media_type));
  if (type == "image") return MediaKind::Image;
  if (type == "video") return MediaKind::Video;
  if (type == "audio" || type == "tts") return MediaKind::Audio;
  return std::nullopt;
}

std::string invalid_media_content_text(MediaKind kind, std::string_view file_name) {
  std::string text = "Not a valid " + std::string(kind_word(kind)) + " file";
  if (!file_name.empty()) text += ": " + std::string(file_name);
  return text;
}

Status check_media_content(MediaKind kind, const MediaContent& content, std::string_view file_name) {
  Verdict verdict = check_content(kind, content);
  if (!verdict) return fail(verdict.error());
  const Status& checked = *verdict;
  if (checked) return ok();
  log::info(kImageLogTarget, "refused media content",
            {log::text("kind", kind_word(kind)), log::quoted("file", file_name), log::text("reason", checked.error())});
  return fail(invalid_media_content_text(kind, file_name));
}

std::string source_file_name(std::string_view source) {
  std::string_view text = trim_unicode(source);
  if (starts_with(text, "file://")) {
    text.remove_prefix(7);
  } else if (text.empty() || text.front() != '/') {
    return "";
  }
  const size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace vz
