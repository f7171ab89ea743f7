// Preparation of a node image: the received bytes stored unchanged as an
// "asset:" reference, a PNG preview in the storage root's cache folder when the
// image is too large to serve as its own preview, and the reduced aspect ratio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec.hpp"

namespace vz {

struct PreparedNodeImage {
  static constexpr std::string_view kName = "PreparedNodeImage";
  std::string image_path;
  std::string preview_image_path;
  std::string aspect_ratio;
  std::optional<std::string> user_storage_path;
  static constexpr auto fields() {
    return std::tuple{field("imagePath", &PreparedNodeImage::image_path),
                      field("previewImagePath", &PreparedNodeImage::preview_image_path),
                      field("aspectRatio", &PreparedNodeImage::aspect_ratio),
                      field("userStoragePath", &PreparedNodeImage::user_storage_path)};
  }
};

// An image small enough on both counts serves as its own preview.
inline constexpr uint64_t kPreviewBypassMaxBytes = 2'000'000;
inline constexpr uint32_t kPreviewBypassMaxSide = 2048;
// The origin label whose images go to the "director3d" folder.
inline constexpr std::string_view kDirector3dLabel = "director3d";

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// "w:h" reduced by the greatest common divisor; zero sides count as 1.
[[nodiscard]] std::string aspect_ratio_string(uint32_t width, uint32_t height);
// The size whose longer side is `max_dimension`, proportions kept, sides at least 1.
[[nodiscard]] PixelSize preview_target_size(uint32_t width, uint32_t height, uint32_t max_dimension);

// Bytes that are not a whole image are refused before anything is stored
// (images/media_content.hpp; `file_name` names them in the refusal). With
// `stored_as`, the bytes are that reference's file already: nothing is stored.
[[nodiscard]] Result<PreparedNodeImage> prepare_node_image(std::string_view bytes, std::string_view extension,
                                                           uint32_t max_preview_dimension, std::string_view label,
                                                           const std::optional<std::string>& sub_dir,
                                                           std::string_view file_name,
                                                           const std::optional<std::string>& stored_as = std::nullopt);

}  // namespace vz
