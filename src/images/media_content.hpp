// Whether what is about to be stored is the kind it is stored as: an image
// must decode whole with a trusted decoder (a cut or damaged file fails), a
// video or audio file must show FFprobe a stream of its kind. Every command
// that stores or registers a user's file asks here before anything is written,
// so a refused file leaves nothing behind; the refusal names the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

enum class MediaKind { Image, Video, Audio };

// "image", "video", "audio" and "tts" (speech is audio), in any case; nothing for another text.
[[nodiscard]] std::optional<MediaKind> media_kind_of(std::string_view media_type);

// "Not a valid {image|video|audio} file: {name}", or without ": {name}" when
// the name is empty. The page recognises this form and shows its own text.
[[nodiscard]] std::string invalid_media_content_text(MediaKind kind, std::string_view file_name);

// What is about to be stored: its bytes when they are in memory, else the file at `path`.
struct MediaContent {
  std::string_view bytes;
  std::string path;
};

// ok, or the refusal above (the reason goes to the log); when the content
// cannot be looked at (no FFprobe, a temporary copy that cannot be written),
// that failure instead, since nothing is known to be wrong with the file. A
// picture too large for the image codec's budget fails with the codec's
// "Memory limit exceeded: ..." text, judged on its header.
[[nodiscard]] Status check_media_content(MediaKind kind, const MediaContent& content, std::string_view file_name);

// The file name a source text shows: the last part of a local path or a
// file:// URL, else nothing (data URLs, web addresses, references).
[[nodiscard]] std::string source_file_name(std::string_view source);

}  // namespace vz
