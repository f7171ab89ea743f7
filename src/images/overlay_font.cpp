// fontconfig look-up and FreeType rendering of the storyboard overlay font.
#include "images/overlay_font.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "images/common.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

// Tried in order; the first face that covers Chinese wins, else the first that loads.
constexpr const char* kFontPatterns[] = {"Noto Sans CJK SC", "sans-serif:lang=zh-cn", "sans-serif"};
// A common character that stands in for Chinese coverage as a whole; font_candidates looks for
// this one code point in a font's character set.
constexpr FcChar32 kChineseProbe = 0x4E2D;  // 中

// Decodes UTF-8 leniently, without an error result. The lead byte sets the length, and each
// following byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D. A stray byte that
// cannot lead a sequence becomes U+FFFD, and a sequence cut off by the end of the text keeps the
// bits it has.
std::vector<uint32_t> code_points(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    uint32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    out.push_back(length == 1 && b >= 0x80 ? 0xFFFD : cp);
    i += length;
  }
  return out;
}

// Owns the library and the face it is given. Both measure and draw hold the lock throughout,
// because each sets the face's scale and loads glyphs into its single glyph slot; a second thread
// in between would change the size or the bitmap.
class FreeTypeFont final : public OverlayFont {
 public:
  FreeTypeFont(FT_Library library, FT_Face face, std::string file) : library_(library), face_(face), file_(std::move(file)) {}
  ~FreeTypeFont() override {
    // The face belongs to the library, so it has to be released first.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }

  TextSize measure(std::string_view text, uint32_t px) const override {
    std::lock_guard lock(mutex_);
    set_scale(px);
    int64_t advance = 0;
    FT_UInt previous = 0;
    for (uint32_t cp : code_points(text)) {
      const FT_UInt glyph = FT_Get_Char_Index(face_, cp);
      advance += kerning(previous, glyph);
      // A glyph that fails to load adds no advance, just as draw skips it, so the measured width
      // matches what is drawn.
      if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) == 0) advance += face_->glyph->advance.x;
      previous = glyph;
    }
    // Advances are in 1/64 pixel and are rounded up, so that the last part of a pixel is counted:
    // 130 gives 3 pixels.
    return {static_cast<uint32_t>((advance + 63) / 64), line_height()};
  }

  void draw(RgbaImage& canvas, int64_t x, int64_t y, std::string_view text, uint32_t px,
            uint32_t rgba) const override {
    std::lock_guard lock(mutex_);
    set_scale(px);
    // FreeType places glyphs from the baseline, while the caller gives the top of the line, so the
    // ascent is added, rounded to a whole pixel.
    const int64_t baseline = y + (face_->size->metrics.ascender + 32) / 64;
    int64_t pen = x * 64;
    FT_UInt previous = 0;
    for (uint32_t cp : code_points(text)) {
      const FT_UInt glyph = FT_Get_Char_Index(face_, cp);
      pen += kerning(previous, glyph);
      previous = glyph;
      if (FT_Load_Glyph(face_, glyph, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = face_->glyph;
      // The pen keeps its 1/64 fractions and is rounded for placing alone, so rounding errors do
      // not add up along the line.
      blend_bitmap(canvas, slot->bitmap, (pen + 32) / 64 + slot->bitmap_left, baseline - slot->bitmap_top, rgba);
      pen += slot->advance.x;
    }
  }

  const std::string& file() const override { return file_; }

 private:
  // Scales so that ascent plus descent is `px` pixels, as a line of text is tall.
  void set_scale(uint32_t px) const {
    const double units = std::max<double>(face_->ascender - face_->descender, 1.0);
    // Solves for the em size that makes the whole line px tall. With 1000 units per em, ascender
    // 1160 and descender -288, 32 pixels need 32 * 64 * 1000 / 1448 = 1414, about 22 pixels of em.
    const auto em_26_6 = static_cast<FT_F26Dot6>(std::lround(px * 64.0 * face_->units_per_EM / units));
    // At 72 dpi one point is one pixel, so the size can be given in pixels. The floor of 64 keeps
    // the em at one pixel or more, even for px 0.
    FT_Set_Char_Size(face_, 0, std::max<FT_F26Dot6>(em_26_6, 64), 72, 72);
  }

  uint32_t line_height() const {
    return static_cast<uint32_t>((face_->size->metrics.ascender - face_->size->metrics.descender + 63) / 64);
  }

  int64_t kerning(FT_UInt previous, FT_UInt glyph) const {
    if (previous == 0 || !FT_HAS_KERNING(face_)) return 0;
    FT_Vector delta{};
    FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &delta);
    return delta.x;
  }

  static void blend_bitmap(RgbaImage& canvas, const FT_Bitmap& bitmap, int64_t left, int64_t top, uint32_t rgba) {
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const uint8_t color[4] = {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8),
                              static_cast<uint8_t>(rgba >> 16), static_cast<uint8_t>(rgba >> 24)};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int64_t cy = top + row;
      // Pixels beyond the canvas are skipped one by one, so text may start at negative positions
      // or run over an edge.
      if (cy < 0 || cy >= canvas.height) continue;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int64_t cx = left + col;
        if (cx < 0 || cx >= canvas.width) continue;
        const double coverage = bitmap.buffer[row * bitmap.pitch + col] / 255.0;
        if (coverage <= 0) continue;
        auto* pixel = reinterpret_cast<uint8_t*>(canvas.pixels.data()) + (cy * canvas.width + cx) * 4;
        for (int c = 0; c < 4; ++c) {
          // Alpha is mixed like the colours. At coverage 128/255 a value of 200 under a colour of
          // 0 becomes 100.
          pixel[c] = static_cast<uint8_t>(std::lround(pixel[c] * (1 - coverage) + color[c] * coverage));
        }
      }
    }
  }

  FT_Library library_;
  FT_Face face_;
  std::string file_;
  mutable std::mutex mutex_;  // a FreeType face serves one thread at a time
};

struct FontChoice {
  std::string file;
  int index = 0;
  bool covers_chinese = false;
};

// Asks fontconfig for its best match to each pattern. It answers with the closest font even when
// the named one is absent, so coverage is read from the match and not assumed from the name.
std::vector<FontChoice> font_candidates() {
  std::vector<FontChoice> out;
  if (FcInit() == FcFalse) return out;
  for (const char* name : kFontPatterns) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (pattern == nullptr) continue;
    // Both substitutions have to run before FcFontMatch, which expects a pattern completed with
    // the configuration and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) continue;
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      const bool chinese = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                           FcCharSetHasChar(charset, kChineseProbe);
      // The file name points into the match, so it is copied before the match is destroyed below.
      out.push_back({reinterpret_cast<const char*>(file), index, chinese});
    }
    FcPatternDestroy(match);
  }
  // The stable form keeps the pattern order within both groups, so preference still decides
  // between fonts of equal coverage.
  std::stable_partition(out.begin(), out.end(), [](const FontChoice& c) { return c.covers_chinese; });
  return out;
}

std::unique_ptr<OverlayFont> open_first_font() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  for (const FontChoice& choice : font_candidates()) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, choice.file.c_str(), choice.index, &face) == 0 && FT_IS_SCALABLE(face)) {
      // Library and face pass to the font object here; on the other paths this function releases
      // them itself.
      return std::make_unique<FreeTypeFont>(library, face, choice.file);
    }
    if (face != nullptr) FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return nullptr;
}

}  // namespace

const OverlayFont* load_overlay_font() {
  static std::once_flag once;
  static std::unique_ptr<OverlayFont> font;
  // A failed search is remembered too: a font installed later is not noticed until the process
  // restarts.
  std::call_once(once, [] {
    font = open_first_font();
    if (font) {
      log::info(kImageLogTarget, "Loaded storyboard overlay font from " + font->file());
    } else {
      log::info(kImageLogTarget, "No suitable system font found for storyboard text overlay");
    }
  });
  return font.get();
}

}  // namespace vz
