// The storyboard merge: frame loading and fitting, layout, drawing on an 8-bit
// RGBA canvas, encoding and storing.
#include "images/storyboard_merge.hpp"

#include <cmath>
#include <limits>

#include "images/common.hpp"
#include "images/persist.hpp"
#include "storage/reference_keys.hpp"
#include "images/transform.hpp"
#include "images/vips.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Colours here are packed with red in the lowest byte and alpha in the highest, the layout
// set_pixel unpacks, so 0x5A000000 is black at alpha 0x5A = 90. Writing one as RRGGBBAA would swap
// its channels.
constexpr uint32_t kCellFill = 0x5A000000;      // RGBA(0, 0, 0, 90)
constexpr uint32_t kDividerColor = 0x38FFFFFF;  // RGBA(255, 255, 255, 56)
constexpr uint32_t kLabelFill = 0xA6000000;     // RGBA(0, 0, 0, 166)
constexpr uint32_t kNoteFill = 0x99000000;      // RGBA(0, 0, 0, 153)
constexpr uint32_t kDefaultTextColor = 0xFFFCFAF8;  // "#f8fafc"
constexpr uint32_t kLabelInset = 6;
// Floors applied after scaling, so a grid with many cells still gets cells of 8 pixels a side and
// text of 9 pixels, even where the scaled values would round to less.
constexpr uint32_t kMinCellSide = 8;
constexpr uint32_t kMinScaledFont = 9;

// Clamps before the cast because converting a double outside the target's range is undefined in
// C++; -3.0 becomes 0 and 5e9 becomes 4294967295.
uint32_t saturate(double value) {
  return static_cast<uint32_t>(std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}
uint32_t saturate(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }
uint32_t round_u32(double value) { return saturate(std::round(value)); }
uint32_t round_f32(float value) { return saturate(static_cast<double>(std::round(value))); }

// Does no bounds check, so callers must clip to the canvas first. The 64-bit coordinates keep y *
// width from wrapping at 32 bits.
uint8_t* pixel_at(RgbaImage& canvas, uint64_t x, uint64_t y) {
  return reinterpret_cast<uint8_t*>(canvas.pixels.data()) + (y * canvas.width + x) * 4;
}

void set_pixel(uint8_t* p, uint32_t rgba) {
  p[0] = static_cast<uint8_t>(rgba);
  p[1] = static_cast<uint8_t>(rgba >> 8);
  p[2] = static_cast<uint8_t>(rgba >> 16);
  p[3] = static_cast<uint8_t>(rgba >> 24);
}

// Standard source-over of `src` onto `dst` (both straight RGBA).
void over(const uint8_t* src, uint8_t* dst) {
  // An opaque source replaces the target outright, which gives the same result as the blend below
  // without its arithmetic.
  if (src[3] == 255) {
    std::copy(src, src + 4, dst);
    return;
  }
  // Besides saving work, this return keeps the division below defined: with both alphas at 0, oa
  // would be 0.
  if (src[3] == 0) return;
  // White at alpha 128 over the black cell tile at alpha 90 gives oa = 0.502 + 0.353 * 0.498 =
  // 0.678, so the stored alpha is 173 and each colour channel 189. Dividing by oa keeps the result
  // straight, not premultiplied.
  const double sa = src[3] / 255.0;
  const double da = dst[3] / 255.0;
  const double oa = sa + da * (1 - sa);
  for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(std::lround((src[c] * sa + dst[c] * da * (1 - sa)) / oa));
  dst[3] = static_cast<uint8_t>(std::lround(oa * 255));
}

// Sizes in canvas pixels after scaling. The fitting and drawing steps share this one result, so
// frames, dividers and text agree on where a cell lies.
struct Layout {
  uint32_t cell_w = 0, cell_h = 0, gap = 0, pad = 0, note = 0, px = 0, width = 0, height = 0;
};

// A frame fitted to its cell: pixels of rw x rh, placed at (ox, oy) inside the cell.
struct FittedFrame {
  std::string pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  // Negative when the frame is larger than the cell, as in cover mode; draw_frame then skips that
  // many columns or rows of the frame.
  int64_t ox = 0;
  int64_t oy = 0;
};

// Scales one cell size plus spacing down to the allowed side, then adds the rounded parts up
// again. Four 1000-wide columns with gap 16 and padding 24 need 4096 pixels; a limit of 2048 gives
// scale 0.5, cells of 500, gap 8, padding 12 and a width of 2048. Both rows and cols must be at
// least 1, or the gap count wraps.
Layout compute_layout(uint32_t rows, uint32_t cols, uint32_t cw, uint32_t ch, const MergeStoryboardImagesPayload& p) {
  // The limits apply to the unscaled request, before the scale is derived from it. A font size or
  // maximum dimension of 0 is raised to its minimum here too.
  const uint64_t gap = std::min(p.cell_gap, kMaxCellGap);
  const uint64_t pad = std::min(p.outer_padding, kMaxOuterPadding);
  const uint64_t note = std::min(p.note_height, kMaxNoteHeight);
  const uint32_t font = std::clamp(p.font_size, kMinFontSize, kMaxFontSize);
  const uint32_t max_dim = std::clamp(p.max_dimension, kMinMergeDimension, kMaxMergeDimension);
  const uint64_t unscaled_w = 2 * pad + uint64_t{cols} * cw + (cols - 1) * gap;
  const uint64_t unscaled_h = 2 * pad + uint64_t{rows} * (ch + note) + (rows - 1) * gap;
  // The canvas is never enlarged.
  const double scale = std::min(1.0, static_cast<double>(max_dim) / static_cast<double>(std::max(unscaled_w, unscaled_h)));
  Layout l;
  l.cell_w = std::max(kMinCellSide, round_u32(cw * scale));
  l.cell_h = std::max(kMinCellSide, round_u32(ch * scale));
  l.gap = round_u32(gap * scale);
  l.pad = round_u32(pad * scale);
  l.note = round_u32(note * scale);
  l.px = std::max(kMinScaledFont, round_u32(font * scale));
  // The size is summed from the rounded parts, not taken from the limit, so that the cells tile
  // the canvas exactly. Rounding and the cell floor can therefore move it away from max_dim.
  l.width = std::max<uint32_t>(
      saturate(uint64_t{cols} * l.cell_w + uint64_t{cols - 1} * l.gap + 2 * uint64_t{l.pad}), 1);
  l.height = std::max<uint32_t>(
      saturate(uint64_t{rows} * (uint64_t{l.cell_h} + l.note) + uint64_t{rows - 1} * l.gap + 2 * uint64_t{l.pad}), 1);
  return l;
}

// Scales the frame by one factor for both sides, so its proportions hold. For a 1000x500 frame in
// a 400x300 cell, cover takes 0.6, giving 600x300 at ox = -100; contain takes 0.4, giving 400x200
// at oy = 50.
Result<FittedFrame> fit_frame(const VImage& frame, const Layout& layout, bool contain) {
  const double fw = std::max(frame.width(), 1);
  const double fh = std::max(frame.height(), 1);
  const double sx = layout.cell_w / fw;
  const double sy = layout.cell_h / fh;
  const double s = contain ? std::min(sx, sy) : std::max(sx, sy);
  const uint32_t rw = std::max<uint32_t>(1, round_u32(fw * s));
  const uint32_t rh = std::max<uint32_t>(1, round_u32(fh * s));
  // Checked before resizing because cover can inflate a thin frame: 1x1000 in a 400x300 cell would
  // become 400x400000.
  if (auto bounded = check_image_dimensions(rw, rh); !bounded) return fail(bounded.error());
  Result<VImage> fitted = (rw == static_cast<uint32_t>(frame.width()) && rh == static_cast<uint32_t>(frame.height()))
                              ? to_rgba8(frame)
                              : fast_resize_rgba(frame, rw, rh);
  // The second resizer is the fallback for a failure of either path above, including the plain
  // conversion of a frame that already has the right size.
  if (!fitted) fitted = fit_resize_rgba(frame, rw, rh);
  if (!fitted) return fail(fitted.error());
  auto pixels = image_pixels(*fitted);
  if (!pixels) return fail(pixels.error());
  // Offsets use the size the resizer actually returned, not the requested rw and rh, so the pixel
  // stride and the centring match the buffer.
  return FittedFrame{std::move(*pixels), static_cast<uint32_t>(fitted->width()),
                     static_cast<uint32_t>(fitted->height()),
                     (static_cast<int64_t>(layout.cell_w) - fitted->width()) / 2,
                     (static_cast<int64_t>(layout.cell_h) - fitted->height()) / 2};
}

// The cell as a translucent tile with the frame over it, composited onto the canvas.
void draw_frame(RgbaImage& canvas, const FittedFrame& frame, uint32_t x, uint32_t y, const Layout& layout) {
  uint8_t cell_fill[4];
  set_pixel(cell_fill, kCellFill);
  const uint64_t right = std::min<uint64_t>(uint64_t{x} + layout.cell_w, canvas.width);
  const uint64_t bottom = std::min<uint64_t>(uint64_t{y} + layout.cell_h, canvas.height);
  for (uint64_t cy = y; cy < bottom; ++cy) {
    // Maps a canvas row to a frame row. With oy = 50 the cell's first 50 rows come out negative
    // and show the bare tile; with ox = -100 the first cell column reads frame column 100.
    const int64_t fy = static_cast<int64_t>(cy - y) - frame.oy;
    for (uint64_t cx = x; cx < right; ++cx) {
      const int64_t fx = static_cast<int64_t>(cx - x) - frame.ox;
      // The tile starts afresh for each pixel, so transparent parts of a frame show the cell tint
      // and not the previous pixel's blend.
      uint8_t tile[4] = {cell_fill[0], cell_fill[1], cell_fill[2], cell_fill[3]};
      if (fx >= 0 && fy >= 0 && fx < frame.width && fy < frame.height) {
        over(reinterpret_cast<const uint8_t*>(frame.pixels.data()) + (fy * frame.width + fx) * 4, tile);
      }
      over(tile, pixel_at(canvas, cx, cy));
    }
  }
}

// Overwrites pixels, alpha included, instead of blending; fill_rect_rgba is the blending
// counterpart. A rectangle that starts beyond the canvas draws nothing, because the clipped end
// lies before its start.
void set_rect(RgbaImage& canvas, uint64_t x, uint64_t y, uint64_t right, uint64_t bottom, uint32_t rgba) {
  right = std::min<uint64_t>(right, canvas.width);
  bottom = std::min<uint64_t>(bottom, canvas.height);
  for (uint64_t cy = y; cy < bottom; ++cy) {
    for (uint64_t cx = x; cx < right; ++cx) set_pixel(pixel_at(canvas, cx, cy), rgba);
  }
}

// Content that does not fit starts at the edge instead of at a negative offset; a room of 30 and a
// size of 20 give 5.
int64_t centred(int64_t room, int64_t size) { return room > size ? (room - size) / 2 : 0; }

// Splits at runs of white space and joins with single blanks.
std::string collapse_white_space(std::string_view note) {
  std::string out;
  bool pending_space = false;
  size_t i = 0;
  while (i < note.size()) {
    const auto b = static_cast<unsigned char>(note[i]);
    // Takes the UTF-8 length from the lead byte and treats a stray byte as one character. A
    // sequence cut off at the end is harmless, since substr stops at the end of the text.
    const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    const std::string_view cp = note.substr(i, length);
    if (trim_unicode(cp).empty()) {
      // The blank is held back until another visible character arrives, which drops leading and
      // trailing white space: " a \t b " becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(cp);
    }
    i += length;
  }
  return out;
}

void drop_last_character(std::string& text) {
  size_t at = text.size();
  while (at > 0) {
    --at;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the walk back stops at its lead
    // byte and the cut does not split a character.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) break;
  }
  text.resize(at);
}

size_t character_count(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

uint32_t parse_hex_color(std::string_view text) {
  std::string_view digits = trim_unicode(text);
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Only six or eight digits count; short forms such as "#abc" fall back. With six digits the
  // alpha stays at its preset 255.
  if (digits.size() != 6 && digits.size() != 8) return kFallbackColor;
  uint32_t channels[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < digits.size() / 2; ++i) {
    uint32_t value = 0;
    for (char c : digits.substr(i * 2, 2)) {
      const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                            : -1;
      if (v < 0) return kFallbackColor;
      value = value * 16 + static_cast<uint32_t>(v);
    }
    channels[i] = value;
  }
  // Packs red lowest: "#f8fafc80" gives 0x80FCFAF8. One bad digit anywhere rejects the whole
  // colour, not just its channel.
  return channels[0] | (channels[1] << 8) | (channels[2] << 16) | (channels[3] << 24);
}

void fill_rect_rgba(RgbaImage& canvas, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t rgba) {
  if (width == 0 || height == 0) return;
  const uint32_t a = rgba >> 24;
  if (a == 0) return;
  const uint64_t right = std::min<uint64_t>(uint64_t{x} + width, canvas.width);
  const uint64_t bottom = std::min<uint64_t>(uint64_t{y} + height, canvas.height);
  if (a == 255) {
    set_rect(canvas, x, y, right, bottom, rgba);
    return;
  }
  const uint32_t t = 255 - a;
  for (uint64_t cy = y; cy < bottom; ++cy) {
    for (uint64_t cx = x; cx < right; ++cx) {
      uint8_t* p = pixel_at(canvas, cx, cy);
      const uint32_t d = p[3];
      // Here a is 1 to 254, so out_a is at least 1 and can divide. Black at alpha 153 over opaque
      // white has t = 102, so out_a = 153 + 102 = 255 and each channel becomes 102. The added 127
      // and out_a / 2 round to nearest.
      const uint32_t out_a = a + (t * d + 127) / 255;
      for (int c = 0; c < 3; ++c) {
        const uint32_t s = (rgba >> (8 * c)) & 0xFF;
        const uint32_t value = (s * a + (p[c] * d * t + 127) / 255 + out_a / 2) / out_a;
        p[c] = static_cast<uint8_t>(std::min<uint32_t>(value, 255));
      }
      p[3] = static_cast<uint8_t>(out_a);
    }
  }
}

std::string fit_note_text(std::string_view note, const OverlayFont& font, uint32_t px, uint32_t max_width) {
  std::string text = collapse_white_space(note);
  if (text.empty() || font.measure(text, px).width <= max_width) return text;
  // Drops one character per round and measures with the dots included, so "abcd" tries "abc...",
  // "ab..." and "a...". At one character left it returns bare dots without measuring them, which
  // ends the loop even for a max_width of 0.
  for (;;) {
    if (character_count(text) < 2) return "...";
    drop_last_character(text);
    const std::string candidate = text + "...";
    if (font.measure(candidate, px).width <= max_width) return candidate;
  }
}

Result<MergedStoryboardImage> merge_storyboard_images(AppHandle& app, const MergeStoryboardImagesPayload& payload,
                                                      const OverlayFontSource& font_source) {
  const Stopwatch total;
  // Zero rows or columns count as one, which compute_layout and the modulo by cols rely on. The
  // product is formed in 64 bits so that the limit check sees its true value.
  const uint32_t rows = std::max<uint32_t>(payload.rows, 1);
  const uint32_t cols = std::max<uint32_t>(payload.cols, 1);
  const uint64_t cells = uint64_t{rows} * cols;
  if (cells > kMaxMergeCells) {
    return fail("Too many storyboard cells: " + std::to_string(cells) + " (at most " +
                std::to_string(kMaxMergeCells) + ")");
  }
  const bool contain = ascii_lower(payload.image_fit.value_or("cover")) == "contain";

  // Frames are read one after the other; the first that loads fixes the cell
  // size, and each is fitted to its cell at once so only fitted frames stay in memory.
  std::vector<std::optional<FittedFrame>> frames(cells);
  std::optional<Layout> layout;
  // Sources beyond the grid are ignored. A blank or unreadable source leaves its cell empty
  // without shifting later frames, so labels and notes keep their positions.
  for (uint64_t i = 0; i < cells && i < payload.frame_sources.size(); ++i) {
    const std::string_view source = trim_unicode(payload.frame_sources[i]);
    if (source.empty()) continue;
    auto frame = decode_image_source(app, source);
    if (!frame) continue;
    if (!layout) {
      layout = compute_layout(rows, cols, std::max(frame->width(), 1), std::max(frame->height(), 1), payload);
      if (auto bounded = check_image_dimensions(layout->width, layout->height); !bounded) {
        return fail("Failed to create merged storyboard canvas: " + bounded.error());
      }
    }
    // A frame that cannot be fitted is also left out, but the layout it may have set stays in
    // force.
    if (auto fitted = fit_frame(*frame, *layout, contain)) frames[i] = std::move(*fitted);
  }
  const int64_t load_ms = total.elapsed_ms();
  if (!layout) return fail("没有可导出的图片");
  const Layout& l = *layout;

  const bool show_index = payload.show_frame_index.value_or(false);
  const bool show_note = payload.show_frame_note.value_or(false);
  // The font is requested only when labels or notes are wanted. A null result does not fail the
  // merge: text is skipped and the returned flag reports it.
  const OverlayFont* font = (show_index || show_note) ? font_source() : nullptr;
  // A blank prefix falls back to "S"; otherwise it is used as given, with surrounding blanks kept.
  const std::string prefix = payload.frame_index_prefix && !trim_unicode(*payload.frame_index_prefix).empty()
                                 ? *payload.frame_index_prefix
                                 : "S";
  const uint32_t text_color = payload.text_color ? parse_hex_color(*payload.text_color) : kDefaultTextColor;
  // When the scaled note row rounds to 0 there is no space below the cell, so notes go onto the
  // frame's lower edge instead.
  const bool bottom_notes = ascii_lower(payload.note_placement.value_or("overlay")) == "bottom" && l.note > 0;
  const float px = static_cast<float>(l.px);
  // At 24 pixels these give a label padding of 8, a label height of 28 and a strip height of 32;
  // at 9 pixels the minimums 6, 18 and 18 take over.
  const uint32_t label_pad = std::max<uint32_t>(6, round_f32(0.35f * px));
  const uint32_t label_h = std::max<uint32_t>(18, round_f32(1.15f * px));
  const uint32_t strip_h = std::max<uint32_t>(18, round_f32(1.35f * px));
  // Leaves 7 pixels on both sides of an overlay note. The test keeps the unsigned subtraction from
  // wrapping for cells narrower than 14.
  const uint32_t note_w = l.cell_w >= 14 ? l.cell_w - 14 : 0;

  RgbaImage canvas{l.width, l.height, std::string()};
  canvas.pixels.resize(static_cast<size_t>(l.width) * l.height * 4);
  const uint32_t background = parse_hex_color(payload.background_color);
  for (size_t p = 0; p < static_cast<size_t>(l.width) * l.height; ++p) {
    set_pixel(reinterpret_cast<uint8_t*>(canvas.pixels.data()) + p * 4, background);
  }

  for (uint64_t i = 0; i < cells; ++i) {
    const uint64_t c = i % cols;
    const uint64_t r = i / cols;
    // With four columns, cell 5 is column 1, row 1; cells of 500, gap 8 and padding 12 put its
    // left edge at 520. The row step also includes the note height, whether or not notes are
    // drawn.
    const uint32_t x = saturate(c * (uint64_t{l.cell_w} + l.gap) + l.pad);
    const uint32_t y = saturate(r * (uint64_t{l.cell_h} + l.note + l.gap) + l.pad);
    // The order matters: tint, frame, dividers, then text, so that later layers stay visible. The
    // tint replaces the background colour, so an empty cell keeps alpha 90 in the PNG.
    set_rect(canvas, x, y, uint64_t{x} + l.cell_w, uint64_t{y} + l.cell_h, kCellFill);
    if (frames[i]) draw_frame(canvas, *frames[i], x, y, l);
    // The divider takes the cell's own last pixel column, not the gap, and the last column has
    // none. It must follow draw_frame, which would paint over it.
    if (c + 1 < cols && uint64_t{x} + l.cell_w - 1 < l.width) {
      const uint64_t column = uint64_t{x} + l.cell_w - 1;
      set_rect(canvas, column, y, column + 1, uint64_t{y} + l.cell_h, kDividerColor);
    }
    if (r + 1 < rows && uint64_t{y} + l.cell_h - 1 < l.height) {
      const uint64_t row = uint64_t{y} + l.cell_h - 1;
      set_rect(canvas, x, row, uint64_t{x} + l.cell_w, row + 1, kDividerColor);
    }
    if (font != nullptr && show_index) {
      const std::string label = prefix + std::to_string(i + 1);
      const TextSize size = font->measure(label, l.px);
      fill_rect_rgba(canvas, x + kLabelInset, y + kLabelInset, size.width + 2 * label_pad, label_h, kLabelFill);
      font->draw(canvas, int64_t{x} + kLabelInset + label_pad, int64_t{y} + kLabelInset + centred(label_h, size.height),
                 label, l.px, text_color);
    }
    if (font != nullptr && show_note && payload.frame_notes && i < payload.frame_notes->size()) {
      const std::string_view note = trim_unicode((*payload.frame_notes)[i]);
      // Skipping to the next cell is fine here because the note is the last thing drawn for a
      // cell; a step added below would be skipped too.
      if (note.empty()) continue;
      const std::string text = fit_note_text(note, *font, l.px, note_w);
      if (text.empty()) continue;
      const TextSize size = font->measure(text, l.px);
      if (bottom_notes) {
        font->draw(canvas, int64_t{x} + 4, int64_t{y} + l.cell_h + centred(l.note, size.height), text, l.px,
                   text_color);
      } else {
        // The strip can be taller than a small cell: height 8 and strip 18 at y = 0 give -10,
        // which must become 0 before the cast to unsigned.
        const int64_t top = std::max<int64_t>(int64_t{y} + l.cell_h - strip_h, 0);
        fill_rect_rgba(canvas, x, static_cast<uint32_t>(top), l.cell_w, strip_h, kNoteFill);
        font->draw(canvas, int64_t{x} + 7, top + centred(strip_h, size.height), text, l.px, text_color);
      }
    }
  }

  auto image = image_from_rgba(canvas.pixels, canvas.width, canvas.height);
  auto png = image ? encode_png(*image) : Result<std::string>(fail(image.error()));
  if (!png) return fail("Failed to encode merged storyboard image: " + png.error());
  auto reference = persist_image_bytes(*png, "png", std::string("assets"), kToolOutputHint);
  if (!reference) return fail(reference.error());
  // Also true when no text was asked for; it is false only if text was wanted and no font came
  // back.
  const bool overlay_applied = !(show_index || show_note) || font != nullptr;
  log::info(kImageLogTarget, "merge_storyboard_images done: " + std::to_string(cells) + " cells, load=" +
                                 std::to_string(load_ms) + "ms, total=" + std::to_string(total.elapsed_ms()) +
                                 "ms, text_overlay_applied=" + bool_text(overlay_applied));
  return MergedStoryboardImage{*reference, l.width, l.height, l.cell_w, l.cell_h, l.gap, l.pad, l.note, l.px,
                               overlay_applied};
}

}  // namespace vz
