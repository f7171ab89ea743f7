// Inspecting an image source (size, format, alpha, ratio) and transforming it
// (rotate by quarter turns, flip, resize with Lanczos3 within the size limits,
// re-encode as PNG, JPEG or WebP) into a new asset; the source never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec.hpp"
#include "images/codec.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// Largest side, and largest pixel count, an image may have here.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = 100'000'000;
inline constexpr uint8_t kDefaultTransformQuality = 90;

struct LocalImageInfo {
  static constexpr std::string_view kName = "LocalImageInfo";
  uint32_t width = 0;
  uint32_t height = 0;
  std::string format;
  std::string mime_type;
  uint64_t byte_size = 0;
  bool has_alpha = false;
  double aspect_ratio = 0;
  static constexpr auto fields() {
    return std::tuple{field("width", &LocalImageInfo::width),         field("height", &LocalImageInfo::height),
                      field("format", &LocalImageInfo::format),       field("mimeType", &LocalImageInfo::mime_type),
                      field("byteSize", &LocalImageInfo::byte_size),  field("hasAlpha", &LocalImageInfo::has_alpha),
                      field("aspectRatio", &LocalImageInfo::aspect_ratio)};
  }
};

struct LocalImageTransformPayload {
  static constexpr std::string_view kName = "LocalImageTransformPayload";
  std::string source;
  std::optional<uint16_t> rotation;
  std::optional<bool> flip_horizontal;
  std::optional<bool> flip_vertical;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<bool> preserve_aspect_ratio;
  std::optional<uint32_t> max_dimension;
  std::optional<std::string> format;
  std::optional<uint8_t> quality;
  static constexpr auto fields() {
    using P = LocalImageTransformPayload;
    return std::tuple{field("source", &P::source),
                      field("rotation", &P::rotation),
                      field("flipHorizontal", &P::flip_horizontal),
                      field("flipVertical", &P::flip_vertical),
                      field("width", &P::width),
                      field("height", &P::height),
                      field("preserveAspectRatio", &P::preserve_aspect_ratio),
                      field("maxDimension", &P::max_dimension),
                      field("format", &P::format),
                      field("quality", &P::quality)};
  }
};

struct LocalImageTransformResult {
  static constexpr std::string_view kName = "LocalImageTransformResult";
  std::string source;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string format;
  std::string mime_type;
  uint64_t byte_size = 0;
  static constexpr auto fields() {
    using R = LocalImageTransformResult;
    return std::tuple{field("source", &R::source), field("width", &R::width),
                      field("height", &R::height), field("format", &R::format),
                      field("mimeType", &R::mime_type), field("byteSize", &R::byte_size)};
  }
};

[[nodiscard]] Status check_image_dimensions(uint32_t width, uint32_t height);
[[nodiscard]] std::string mime_type_for_format(std::string_view format);
// "png", "jpg" or "webp" for a requested format, or the refusal.
[[nodiscard]] Result<std::string> normalize_output_format(std::string_view requested);
[[nodiscard]] std::string default_output_format(std::string_view source_extension);

struct TargetSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const TargetSize&) const = default;
};
// The size a payload asks for, from the size after rotation.
[[nodiscard]] TargetSize transform_target_size(uint32_t width, uint32_t height,
                                               const LocalImageTransformPayload& payload);

// The header the output of `payload` in `format` ("png", "jpg", "webp") would have when it is opened again,
// from the source's header: its size after the turn and the resize, and the layout the format keeps (PNG the
// decoded source's, JPEG RGB, WebP RGB or RGBA).
[[nodiscard]] ImageHeader transform_output_header(const ImageHeader& source, const LocalImageTransformPayload& payload,
                                                  std::string_view format);

[[nodiscard]] Result<LocalImageInfo> inspect_local_image(AppHandle& app, const std::string& source);
[[nodiscard]] Result<LocalImageTransformResult> transform_local_image(AppHandle& app,
                                                                      const LocalImageTransformPayload& payload);

}  // namespace vz
