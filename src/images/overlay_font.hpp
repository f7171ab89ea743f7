// The system font that draws frame labels and notes on merged storyboards,
// found through fontconfig (a face that covers Chinese first) and read with
// FreeType once per process; later merges share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/png.hpp"

namespace vz {

struct TextSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

class OverlayFont {
 public:
  virtual ~OverlayFont() = default;
  // One line at a scale where the font's ascent plus descent is `px` pixels.
  [[nodiscard]] virtual TextSize measure(std::string_view text, uint32_t px) const = 0;
  // Draws with the top-left at (x, y); each glyph pixel mixes the canvas
  // colour and `rgba` (red in the lowest byte) by the glyph's coverage.
  virtual void draw(RgbaImage& canvas, int64_t x, int64_t y, std::string_view text, uint32_t px,
                    uint32_t rgba) const = 0;
  [[nodiscard]] virtual const std::string& file() const = 0;
};

// The process's overlay font, or null when no usable font exists; decided on
// the first call, which logs the outcome once.
[[nodiscard]] const OverlayFont* load_overlay_font();

}  // namespace vz
