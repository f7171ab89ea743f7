// Video, audio and speech sources as "asset:" references: copied into the media
// folders of the storage root under the MD5 of their content (a local file is
// hashed and copied in a stream, never held whole), or registered where they are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_digest.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// Block size of the streaming hash and copy of a local file.
inline constexpr size_t kMediaCopyBlockBytes = 65'536;

[[nodiscard]] bool is_video_extension(std::string_view extension);
[[nodiscard]] bool is_audio_extension(std::string_view extension);
// "mp4" for video, "mp3" for audio and tts.
[[nodiscard]] std::string default_media_extension(std::string_view media_type);
// From the first 12 bytes: mp4 (also for short input), webm for Ogg, mkv, avi.
[[nodiscard]] std::string sniff_video_extension(std::string_view bytes);
[[nodiscard]] std::string media_mime_type(std::string_view extension, std::string_view media_type);
// videos, music or tts under the storage root; assets/videos or assets/audios for "uploaded".
[[nodiscard]] Result<std::string> ensure_media_folder(std::string_view media_type,
                                                      const std::optional<std::string>& category);

// Registers a stored media file (storage-relative where it lies below the root); answers the asset id.
[[nodiscard]] Result<std::string> register_media_asset(std::string_view file_path, const std::string& md5,
                                                       uint64_t size, const std::string& mime,
                                                       std::string_view media_type, std::string_view original_path);

[[nodiscard]] Result<std::string> persist_media_source(AppHandle& app, const std::string& source,
                                                       const std::string& media_type,
                                                       std::optional<bool> copy_to_storage,
                                                       const std::optional<std::string>& category,
                                                       const std::optional<std::string>& selected_dir);

// Stores a file the host itself wrote under the storage root (a media tool's
// work file) as an asset of `media_type`, registered with the tool output's
// source hint (kToolOutputHint): hashed in a stream and renamed into
// its media folder instead of copied (copied only across file systems). The
// work file is gone afterwards in every successful case. `check`, when given,
// runs on a thread of its own beside the hashing (a probe that confirms the
// file, say); nothing is stored when it fails, and its failure comes first.
// `digest`, when given, is the file's hash already taken (as its writer closed
// it), used while the file's length still matches it.
[[nodiscard]] Result<std::string> adopt_media_work_file(const std::string& path, const std::string& media_type,
                                                        const std::optional<std::string>& category,
                                                        const std::function<Status()>& check = {},
                                                        const std::optional<FileDigest>& digest = std::nullopt);

}  // namespace vz
