/*
 * Turns the reference entries of a request into a list of URLs, one per entry and in the same
 * order. Web URLs are copied over; other entries are uploaded, images as data URLs to the media
 * host and video or audio as bytes with a content type worked out here. The first entry that fails
 * ends the whole list with an error, so a caller never gets a shortened one. The two kinds of
 * media share one path and differ in their texts, name prefix and content types.
 */
#include "generation/reference_media.hpp"

#include "ai/provider.hpp"
#include "generation/reference_source.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "cloud/media_host.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";

// The texts that differ between the two kinds of reference media.
struct KindTexts {
  std::string_view object_name_prefix;
  std::string_view png_warning;  // "{}" is the position
  std::string_view read_failure_log;
  std::string_view read_failure_error;
  std::string_view uploaded_log;
  std::string_view upload_failure_log;
  std::string_view upload_failure_error;
};

const KindTexts& texts_of(ReferenceMediaKind kind) {
  // Both tables are static because the function returns a reference, which has to outlive the
  // call.
  static const KindTexts video{"video_ref_",
                               "Reference video/audio {} has unexpected .png extension, detecting real format...",
                               "Failed to read video/audio file {}: {}",
                               "读取参考视频/音频{}失败: {}",
                               "Video/Audio {} uploaded to R2: {}",
                               "Failed to upload video/audio {} to R2: {}",
                               "上传参考视频/音频{}失败: {}"};
  static const KindTexts audio{"audio_ref_",
                               "Reference audio {} has unexpected .png extension, detecting real format...",
                               "Failed to read audio file {}: {}",
                               "读取参考音频{}失败: {}",
                               "Audio {} uploaded to R2: {}",
                               "Failed to upload audio {} to R2: {}",
                               "上传参考音频{}失败: {}"};
  return kind == ReferenceMediaKind::Video ? video : audio;
}

// Fills the "{}" placeholders of `pattern` in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // An inserted value is not scanned again, so a "{}" inside an error text stays as it is. Once
    // the values run out, further "{}" pairs are copied literally. The order of the values
    // therefore has to match the pattern: position first, then error or URL.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

bool bytes_at(std::string_view bytes, size_t at, std::string_view expected) {
  // The length is tested first because substr throws when the offset lies past the end.
  return bytes.size() >= at + expected.size() && bytes.substr(at, expected.size()) == expected;
}

bool is_web_url(std::string_view entry) {
  return (entry.size() >= 7 && starts_with(entry, "http://")) || (entry.size() >= 8 && starts_with(entry, "https://"));
}

}  // namespace

Result<std::vector<std::string>> prepare_reference_images(const std::vector<std::string>& entries) {
  log::info(kTarget, "Processing " + std::to_string(entries.size()) + " reference images for video generation");
  // One client serves the whole list, so it has to live until the last upload is done.
  const TimedHttpClient client = build_long_request_client();
  std::vector<std::string> urls;
  for (size_t p = 0; p < entries.size(); ++p) {
    const std::string& entry = entries[p];
    // Logs and object names count from 0, while the error texts shown to the user count from 1:
    // the first image is "0" in the log and "图片1" in the message.
    const std::string index = std::to_string(p);
    if (is_web_url(entry)) {
      log::info(kTarget, "Image " + index + " is already a URL, using directly");
      urls.push_back(entry);
      continue;
    }
    // What is neither a web URL nor a data URL is refused here; local paths are not read for
    // images, unlike in prepare_reference_media.
    if (entry.size() < 5 || !starts_with(entry, "data:")) {
      return fail("不支持的图片格式（图片" + std::to_string(p + 1) + "）");
    }
    log::info(kTarget, "Uploading image " + index + " to image host...");
    auto url = media_host_upload(*client.client, entry, "video_ref_" + index + ".jpg");
    if (!url) {
      log::error(kTarget, "Failed to upload image " + index + ": " + url.error());
      // The upload goes to the object store, so that is what the hint names.
      return fail("上传参考图片" + std::to_string(p + 1) + "失败: " + url.error() +
                  "。请确保已在设置中配置 Cloudflare R2（开发者模式）。");
    }
    log::info(kTarget, "Image " + index + " uploaded successfully: " + *url);
    urls.push_back(std::move(*url));
  }
  log::info(kTarget, "Successfully processed " + std::to_string(entries.size()) + " images, got " +
                         std::to_string(urls.size()) + " URLs");
  return urls;
}

namespace {

// The content type for an extension the reader reported (lower case, no dot).
std::string reference_content_type(std::string_view extension, std::string_view bytes, ReferenceMediaKind kind) {
  // The kind matters only for the video containers: an mp4 given as audio reference is stored as
  // application/octet-stream, while a wav is audio/wav under either kind.
  const bool video = kind == ReferenceMediaKind::Video;
  if (extension == "mp4" || extension == "mov") return video ? "video/mp4" : "application/octet-stream";
  if (extension == "webm") return video ? "video/webm" : "application/octet-stream";
  if (extension == "avi") return video ? "video/avi" : "application/octet-stream";
  if (extension == "wav") return "audio/wav";
  if (extension == "mp3") return "audio/mpeg";
  if (extension == "ogg") return "audio/ogg";
  if (extension == "aac") return "audio/aac";
  if (extension == "flac") return "audio/flac";
  // The reader reports "png" also when it can't tell an extension, so here the bytes decide
  // instead of the name.
  if (extension == "png") return sniff_media_content_type(bytes);
  return "application/octet-stream";
}

}  // namespace

Result<std::vector<std::string>> prepare_reference_media(const AppHandle& app, const std::vector<std::string>& entries,
                                                         ReferenceMediaKind kind) {
  const KindTexts& texts = texts_of(kind);
  R2ClientSlot slot;  // one client for this list only
  std::vector<std::string> urls;
  for (size_t p = 0; p < entries.size(); ++p) {
    const std::string& entry = entries[p];
    const std::string index = std::to_string(p);
    const std::string number = std::to_string(p + 1);
    if (is_web_url(entry)) {
      urls.push_back(entry);
      continue;
    }
    // The source error is already a finished text; it is only set into the log and error patterns
    // below.
    auto source = read_image_source_for_upload(app, entry);
    if (!source) {
      log::error(kTarget, fill(texts.read_failure_log, {index, source.error()}));
      return fail(fill(texts.read_failure_error, {number, source.error()}));
    }
    if (source->extension == "png") log::warn(kTarget, fill(texts.png_warning, {index}));
    const std::string content_type = reference_content_type(source->extension, source->bytes, kind);
    // The position keeps names within one list apart: the first two mp4 videos become
    // "video_ref_0.mp4" and "video_ref_1.mp4".
    const std::string object_name = std::string(texts.object_name_prefix) + index + "." + source->extension;
    auto url = upload_with_r2_config(slot, source->bytes, content_type, object_name);
    if (!url) {
      log::error(kTarget, fill(texts.upload_failure_log, {index, url.error()}));
      return fail(fill(texts.upload_failure_error, {number, url.error()}));
    }
    log::info(kTarget, fill(texts.uploaded_log, {index, *url}));
    urls.push_back(std::move(*url));
  }
  return urls;
}

std::string sniff_media_content_type(std::string_view bytes) {
  // Twelve bytes cover the furthest check below, four bytes at offset 8, so the direct reads of
  // bytes[0] and bytes[1] stay in range as well. Shorter data is left unnamed.
  if (bytes.size() < 12) return "application/octet-stream";
  // The marker sits at offset 4 because an MP4 file opens with a four-byte box size.
  if (bytes_at(bytes, 4, "ftyp")) return "video/mp4";
  // RIFF is a shared container, so the form name at offset 8 has to be looked at: "AVI " with its
  // trailing space is video, any other form is taken as WAV.
  if (bytes_at(bytes, 0, "RIFF")) return bytes_at(bytes, 8, "AVI ") ? "video/avi" : "audio/wav";
  if (bytes_at(bytes, 0, "OggS") || bytes_at(bytes, 0, "OGGS")) return "video/webm";
  if (bytes_at(bytes, 0, "\x1A\x45\xDF\xA3")) return "video/x-matroska";
  if (bytes_at(bytes, 0, "ID3")) return "audio/mpeg";
  if (bytes_at(bytes, 0, "fLaC")) return "audio/flac";
  // Where char is signed, the byte 0xFF reads as -1 and would not equal 0xFF without the cast.
  if (static_cast<unsigned char>(bytes[0]) == 0xFF) {
    return (static_cast<unsigned char>(bytes[1]) & 0xF0) == 0xF0 ? "audio/aac" : "application/octet-stream";
  }
  return "application/octet-stream";
}

}  // namespace vz
