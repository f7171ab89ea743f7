// Composing storyboard frames into one grid image: frames fitted into cells on
// a coloured canvas scaled to a maximum side, thin dividers, and optional frame
// labels and one-line notes in the overlay font; stored as a PNG asset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "images/overlay_font.hpp"
#include "core/codec.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// Far beyond any storyboard (16 x 16); every cell's frame is read and fitted.
inline constexpr uint64_t kMaxMergeCells = 256;
inline constexpr uint32_t kMaxCellGap = 240;
inline constexpr uint32_t kMaxOuterPadding = 360;
inline constexpr uint32_t kMaxNoteHeight = 360;
inline constexpr uint32_t kMinFontSize = 10;
inline constexpr uint32_t kMaxFontSize = 240;
inline constexpr uint32_t kMinMergeDimension = 1024;
inline constexpr uint32_t kMaxMergeDimension = 8192;
inline constexpr uint32_t kFallbackColor = 0xFF15110F;  // RGBA(15, 17, 21, 255), red in the lowest byte

struct MergeStoryboardImagesPayload {
  static constexpr std::string_view kName = "MergeStoryboardImagesPayload";
  std::vector<std::string> frame_sources;
  uint32_t rows = 0;
  uint32_t cols = 0;
  uint32_t cell_gap = 0;
  uint32_t outer_padding = 0;
  uint32_t note_height = 0;
  uint32_t font_size = 0;
  std::string background_color;
  uint32_t max_dimension = 0;
  std::optional<bool> show_frame_index;
  std::optional<bool> show_frame_note;
  std::optional<std::string> note_placement;
  std::optional<std::string> image_fit;
  std::optional<std::string> frame_index_prefix;
  std::optional<std::string> text_color;
  std::optional<std::vector<std::string>> frame_notes;
  static constexpr auto fields() {
    using P = MergeStoryboardImagesPayload;
    return std::tuple{field("frameSources", &P::frame_sources),   field("rows", &P::rows),
                      field("cols", &P::cols),                    field("cellGap", &P::cell_gap),
                      field("outerPadding", &P::outer_padding),   field("noteHeight", &P::note_height),
                      field("fontSize", &P::font_size),           field("backgroundColor", &P::background_color),
                      field("maxDimension", &P::max_dimension),   field("showFrameIndex", &P::show_frame_index),
                      field("showFrameNote", &P::show_frame_note), field("notePlacement", &P::note_placement),
                      field("imageFit", &P::image_fit),           field("frameIndexPrefix", &P::frame_index_prefix),
                      field("textColor", &P::text_color),         field("frameNotes", &P::frame_notes)};
  }
};

struct MergedStoryboardImage {
  static constexpr std::string_view kName = "MergedStoryboardImage";
  std::string image_path;
  uint32_t zezaze_width = 0;
  uint32_t zezaze_height = 0;
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint32_t gap = 0;
  uint32_t padding = 0;
  uint32_t note_height = 0;
  uint32_t font_size = 0;
  bool text_overlay_applied = true;
  static constexpr auto fields() {
    using M = MergedStoryboardImage;
    return std::tuple{field("imagePath", &M::image_path),     field("zezazeWidth", &M::zezaze_width),
                      field("zezazeHeight", &M::zezaze_height), field("cellWidth", &M::cell_width),
                      field("cellHeight", &M::cell_height),   field("gap", &M::gap),
                      field("padding", &M::padding),          field("noteHeight", &M::note_height),
                      field("fontSize", &M::font_size),       field("textOverlayApplied", &M::text_overlay_applied)};
  }
};

// "#rrggbb" or "#rrggbbaa" (any number of leading "#"), else the fallback colour.
[[nodiscard]] uint32_t parse_hex_color(std::string_view text);
// Fills the on-canvas part of the rectangle, blending source-over in integers.
void fill_rect_rgba(RgbaImage& canvas, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t rgba);
// One line no wider than `max_width`, ending in "..." when cut.
[[nodiscard]] std::string fit_note_text(std::string_view note, const OverlayFont& font, uint32_t px,
                                        uint32_t max_width);

using OverlayFontSource = std::function<const OverlayFont*()>;

[[nodiscard]] Result<MergedStoryboardImage> merge_storyboard_images(
    AppHandle& app, const MergeStoryboardImagesPayload& payload, const OverlayFontSource& font_source);

}  // namespace vz
