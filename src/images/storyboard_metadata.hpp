// A storyboard grid's layout (rows, columns, frame notes) carried inside its PNG
// file: one uncompressed iTXt chunk with the keyword "StoryboardKestrinMetadata"
// right after IHDR, in a freshly written RGBA PNG that holds no other ancillary
// chunk. Reading parses the chunks up to the first IDAT and never decodes pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.hpp"
#include "core/png.hpp"
#include "platform/app_handle.hpp"

namespace vz {

inline constexpr std::string_view kStoryboardMetadataKeyword = "StoryboardKestrinMetadata";
// Chunks larger than this are refused while the file is parsed.
inline constexpr uint32_t kMaxPngChunkBytes = 64u << 20;
// A compressed metadata text may inflate to at most this much (documents are a few kilobytes).
inline constexpr size_t kMaxInflatedMetadataBytes = 1u << 20;

struct StoryboardImageMetadata {
  static constexpr std::string_view kName = "StoryboardImageMetadata";
  uint32_t grid_rows = 0;
  uint32_t grid_cols = 0;
  std::vector<std::string> frame_notes;
  static constexpr auto fields() {
    return std::tuple{field("gridRows", &StoryboardImageMetadata::grid_rows),
                      field("gridCols", &StoryboardImageMetadata::grid_cols),
                      field("frameNotes", &StoryboardImageMetadata::frame_notes)};
  }
};

// Compact JSON, keys in declaration order, non-ASCII as plain UTF-8.
[[nodiscard]] std::string write_storyboard_metadata(const StoryboardImageMetadata& metadata);
// Signature, IHDR (8-bit RGBA), the metadata chunk, IDAT (Sub filter, fast deflate), IEND.
[[nodiscard]] Result<std::string> encode_storyboard_png(const RgbaImage& image,
                                                        const StoryboardImageMetadata& metadata);
// The document of the first chunk with the keyword (tEXt, then iTXt, then zTXt), or none.
[[nodiscard]] Result<std::optional<StoryboardImageMetadata>> read_storyboard_png_metadata(std::string_view png);
// Whether an embedded copy belongs in the storage root's "images" folder.
[[nodiscard]] bool is_storage_image_source(std::string_view source);

[[nodiscard]] Result<std::string> embed_storyboard_image_metadata(AppHandle& app, const std::string& source,
                                                                  const StoryboardImageMetadata& metadata);
[[nodiscard]] Result<std::optional<StoryboardImageMetadata>> read_storyboard_image_metadata(
    AppHandle& app, const std::string& source);

}  // namespace vz
