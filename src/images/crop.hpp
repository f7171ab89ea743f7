// Cutting a rectangle out of an image source: an explicit pixel rectangle, or
// the largest centred rectangle of an aspect ratio ("free" keeps the whole
// image). The result is stored as a PNG asset.
#pragma once

#include <optional>
#include <string>

#include "core/codec.hpp"
#include "platform/app_handle.hpp"

namespace vz {

struct CropImageSourcePayload {
  static constexpr std::string_view kName = "CropImageSourcePayload";
  std::string source;
  std::optional<std::string> aspect_ratio;
  std::optional<double> crop_x;
  std::optional<double> crop_y;
  std::optional<double> crop_width;
  std::optional<double> crop_height;
  static constexpr auto fields() {
    return std::tuple{field("source", &CropImageSourcePayload::source),
                      field("aspectRatio", &CropImageSourcePayload::aspect_ratio),
                      field("cropX", &CropImageSourcePayload::crop_x),
                      field("cropY", &CropImageSourcePayload::crop_y),
                      field("cropWidth", &CropImageSourcePayload::crop_width),
                      field("cropHeight", &CropImageSourcePayload::crop_height)};
  }
};

struct CropRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const CropRect&) const = default;
};

// A positive width-to-height ratio, or none ("free", empty, malformed, not positive).
[[nodiscard]] std::optional<double> parse_crop_aspect_ratio(std::string_view text);
// The whole-pixel rectangle the payload asks for on a width x height image.
[[nodiscard]] CropRect compute_crop_rect(uint32_t width, uint32_t height, const CropImageSourcePayload& payload);

[[nodiscard]] Result<std::string> crop_image_source(AppHandle& app, const CropImageSourcePayload& payload);

}  // namespace vz
