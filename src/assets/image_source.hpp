// The image source reader: the one place where the text by which the page names
// an image (an "asset:" reference, a data URL, a display URL of the channel's
// asset route, an http(s) URL, a file URL or a local path) becomes bytes and an
// extension. Local paths pass the path guard; registry paths are trusted.
// Nothing here looks into the bytes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/path_guard.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

struct ImageSourceBytes {
  std::string bytes;
  std::string extension;  // lower case, no dot; "png" when nothing better is known
};

enum class ImageSourceKind { AssetReference, DataUrl, DisplayUrl, WebUrl, FileUrl, BrowserBlob, LocalPath };

// Time limit of one download, and how long it may go without receiving a byte.
inline constexpr auto kRemoteImageTimeout = std::chrono::seconds(180);
inline constexpr auto kRemoteImageStallTimeout = std::chrono::seconds(30);
// Largest body a download may have: sources are held whole in memory, and the
// largest media a generation answers (a video) is far below this.
inline constexpr size_t kMaxRemoteSourceBytes = size_t{1} << 30;

// The decode error of a source with no bytes at all.
inline constexpr std::string_view kEmptyImageSourceText = "Failed to decode image source: the content is empty (0 bytes)";

// Recognised by the text exactly as given (no trimming), in the order of the enum.
[[nodiscard]] ImageSourceKind classify_image_source(const AppHandle& app, std::string_view source);
// The bytes of a source; empty content is refused with kEmptyImageSourceText.
[[nodiscard]] Result<ImageSourceBytes> read_image_source_bytes(const AppHandle& app, std::string_view source);
// The same, empty content included (media name their own refusal of it).
[[nodiscard]] Result<ImageSourceBytes> read_source_bytes_allow_empty(const AppHandle& app, std::string_view source);

// GET of a web URL (the reader's web kind), the body capped at `max_body_bytes`.
[[nodiscard]] Result<ImageSourceBytes> download_image_source(std::string_view url,
                                                             size_t max_body_bytes = kMaxRemoteSourceBytes);

// The reader's roots: the storage root in force, the application data folder, the temporary folder.
[[nodiscard]] Result<std::vector<AllowedRoot>> image_source_allowed_roots();

// "file://" removed (repeatedly), percent-decoded when that gives UTF-8, and a
// "/C:" drive form turned into "C:".
[[nodiscard]] std::string file_url_to_path(std::string_view text);
// The existing file behind a registry path (relative paths lie under the storage root).
[[nodiscard]] Result<std::string> check_asset_file_exists(std::string_view stored_path);

[[nodiscard]] std::string extension_from_content_type(std::string_view content_type);
// Trimmed, leading dots removed, ASCII lower case, "jpeg" -> "jpg", empty -> "png".
[[nodiscard]] std::string normalize_image_extension(std::string_view extension);
// The raw extension of a path's final component, if it has one.
[[nodiscard]] std::optional<std::string> raw_path_extension(std::string_view path);
// The normalised extension of a path, "png" when it has none.
[[nodiscard]] std::string path_image_extension(std::string_view path);
[[nodiscard]] std::optional<std::string> extension_from_url(std::string_view url);

// What a log line may show of a source: scheme and host of a URL, the media
// type of a data URL, an asset reference or a local path as it is.
[[nodiscard]] std::string describe_source_for_log(std::string_view source);

}  // namespace vz
