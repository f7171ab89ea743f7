// Names and writes a media file saved into a folder of the storage root: a
// readable, time-stamped name from the page's suggestion, or the MD5 of the
// bytes when no meaningful name was suggested (so the same unnamed content is
// kept once). A readable name is claimed by creating the file exclusively, so
// two saves in one second never share a file; a content-addressed file is
// written through a temporary file, and one left behind with the wrong size
// is written again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// A cleaned suggestion longer than this many UTF-8 bytes is cut...
inline constexpr size_t kMaxReadableStemBytes = 50;
// ...to at most this many, whole characters only, followed by "...".
inline constexpr size_t kCutReadableStemBytes = 47;

// Extensions are [a-z0-9]{1,10}; any other is refused.
inline constexpr size_t kMaxMediaExtensionLength = 10;

// Lower case, "jpeg" -> "jpg".
[[nodiscard]] std::string normalize_media_extension(std::string_view extension);
// The stem a suggestion gives, or none when the content name applies.
[[nodiscard]] std::optional<std::string> readable_stem(const std::optional<std::string>& suggested);

// Writes `bytes` into the existing `folder` and answers the file's path.
[[nodiscard]] Result<std::string> write_media_to_storage_folder(std::string_view bytes, std::string_view extension,
                                                                const std::string& folder,
                                                                const std::optional<std::string>& suggested);

}  // namespace vz
