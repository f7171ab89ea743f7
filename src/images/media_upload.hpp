// Images, video and audio a page sends in pieces: a file dropped without a path
// is too large for one message. The pieces are hashed and written as they
// arrive, in order, into a hidden file beside their final place; finishing
// moves the file under its MD5 and registers it like any persisted media, once
// its content is known to be of its kind (images/media_content.hpp; an image
// is then stored like any persisted image).
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace vz {

// Largest file per kind; the page refuses larger drops before sending anything.
inline constexpr uint64_t kMaxImageUploadBytes = 200ull * 1024 * 1024;
inline constexpr uint64_t kMaxVideoUploadBytes = 2048ull * 1024 * 1024;
inline constexpr uint64_t kMaxAudioUploadBytes = 500ull * 1024 * 1024;
// Largest decoded piece one append takes.
inline constexpr uint64_t kMaxUploadPieceBytes = 16ull * 1024 * 1024;
// Uploads open at one time; a page that never finishes cannot pile up files.
inline constexpr size_t kMaxOpenUploads = 4;

// Answers the upload's id; `size` is the whole file's length in bytes.
[[nodiscard]] Result<std::string> begin_media_upload(const std::string& media_type, const std::string& file_name,
                                                     uint64_t size);
// Appends one base64 piece at `offset` (the bytes received so far); answers the new count.
[[nodiscard]] Result<uint64_t> append_media_upload(const std::string& upload_id, uint64_t offset,
                                                   const std::string& piece_base64);
// Answers "asset:<id>" once every byte has arrived; the upload ends either way.
[[nodiscard]] Result<std::string> finish_media_upload(const std::string& upload_id);
// Ends the upload and removes what it wrote; an unknown id is not an error.
[[nodiscard]] Status cancel_media_upload(const std::string& upload_id);

}  // namespace vz
