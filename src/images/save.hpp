// Saving an image source's bytes unchanged outside the storage tree: into a
// chosen folder under a free name, to an exact chosen path, into Downloads, or
// into a debug folder of the application data folder. Every target passes the
// path guard (or is a folder the host resolved itself), only image extensions
// are written (the two receipt roads also take video and audio whose bytes
// match their extension), and files are created without following links.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/path_guard.hpp"
#include "core/codec.hpp"
#include "platform/app_handle.hpp"

namespace vz {

struct SaveReceipt {
  static constexpr std::string_view kName = "SaveReceipt";
  std::string path;
  uint64_t byte_length = 0;
  static constexpr auto fields() {
    return std::tuple{field("path", &SaveReceipt::path), field("byteLength", &SaveReceipt::byte_length)};
  }
};

// In this order, which is also the order of the refusal's list.
inline constexpr std::array<std::string_view, 8> kAllowedSaveExtensions{"png", "jpg",  "jpeg", "webp",
                                                                        "gif", "bmp", "tiff", "tif"};
// What the receipt roads write besides images, in the order of their refusal's list.
inline constexpr std::array<std::string_view, 12> kAllowedMediaSaveExtensions{
    "mp4", "mov", "avi", "ogv", "mkv", "webm", "mp3", "wav", "ogg", "aac", "m4a", "flac"};
inline constexpr std::string_view kEmptyNameMarker = "storyboard-image";
// Numbered names "stem-1" .. "stem-9999" are tried after the plain one.
inline constexpr int kMaxNumberedNames = 9999;

// The reader's roots, then the user's Downloads, Desktop, Documents and Pictures folders.
[[nodiscard]] Result<std::vector<AllowedRoot>> save_allowed_roots();
// A non-empty file-name stem: characters that file names cannot hold dropped.
[[nodiscard]] std::string sanitize_suggested_file_name(std::string_view name);

[[nodiscard]] Result<std::string> save_image_source_to_directory(AppHandle& app, const std::string& source,
                                                                 const std::string& target_dir,
                                                                 const std::optional<std::string>& suggested_name);
[[nodiscard]] Result<SaveReceipt> save_image_source_to_directory_with_receipt(
    AppHandle& app, const std::string& source, const std::string& target_dir,
    const std::optional<std::string>& suggested_name);
[[nodiscard]] Result<std::string> save_image_source_to_path(AppHandle& app, const std::string& source,
                                                            const std::string& target_path);
[[nodiscard]] Result<SaveReceipt> save_image_source_to_path_with_receipt(AppHandle& app, const std::string& source,
                                                                         const std::string& target_path);
[[nodiscard]] Result<std::string> save_image_source_to_downloads(AppHandle& app, const std::string& source,
                                                                 const std::optional<std::string>& suggested_name);
[[nodiscard]] Result<std::string> save_image_source_to_app_debug_dir(AppHandle& app, const std::string& source,
                                                                     const std::optional<std::string>& category,
                                                                     const std::optional<std::string>& suggested_name);

}  // namespace vz
