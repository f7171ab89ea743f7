// The split grid and the two split commands.
#include "images/storyboard_split.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "images/common.hpp"
#include "images/persist.hpp"
#include "storage/reference_keys.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Cuts a grid image into its tiles and encodes each one as PNG. Both commands take the same path:
// decode the image, let compute_split_grid place the tiles, then have encode_tiles cut them. One
// then persists the tiles and returns their references, the other returns them inline as data
// URLs. The grid depends only on the image size and the requested numbers, and the first error on
// the way ends the command with no partial answer.
constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// Takes a 64-bit sum, so a value past the 32-bit range is pinned to the maximum instead of
// wrapping round to a small offset.
uint32_t saturate(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, kMaxU32)); }

// The largest gap that leaves every part of one direction at least a pixel.
uint32_t gap_bound(uint32_t size, uint32_t parts, uint32_t thickness) {
  // One part has no dividing line, so this direction must not narrow the other; the early return
  // also keeps parts - 1 from being a zero divisor below.
  if (parts == 1) return thickness;
  // One pixel per part is set aside and the rest is shared among the gaps: 10 pixels in 3 parts
  // leave 7 spare, so the bound is 7 / 2 = 3. A side no longer than its number of parts gets a
  // bound of 0.
  const uint32_t spare = size > parts ? size - parts : 0;
  return spare / (parts - 1);
}

uint32_t available(uint32_t size, uint32_t parts, uint32_t gap) {
  // The product is taken in 64 bits because gap times parts can exceed 32; the subtraction then
  // runs only when it cannot go below zero.
  const uint64_t gaps = static_cast<uint64_t>(gap) * (parts - 1);
  return gaps > size ? 0 : static_cast<uint32_t>(size - gaps);
}

std::vector<uint32_t> offsets(const std::vector<uint32_t>& sizes, uint32_t gap) {
  std::vector<uint32_t> out(sizes.size(), 0);
  // A tile starts one gap after the end of the previous one: sizes 2, 1, 1 with a gap of 3 start
  // at 0, 5 and 9.
  for (size_t i = 1; i < sizes.size(); ++i) out[i] = saturate(uint64_t{out[i - 1]} + sizes[i - 1] + gap);
  return out;
}

std::string grid_text(uint32_t rows, uint32_t cols, uint32_t thickness) {
  return std::to_string(std::max<uint32_t>(rows, 1)) + "x" + std::to_string(std::max<uint32_t>(cols, 1)) +
         ", line thickness=" + std::to_string(thickness);
}

// Every tile cut out and encoded as PNG in the image's own layout; the
// encodes run side by side, the answer keeps tile order.
Result<std::vector<std::string>> encode_tiles(const VImage& image, const SplitGrid& grid) {
  const size_t cols = grid.xs.size();
  const size_t count = cols * grid.ys.size();
  // Each slot starts out as a failure and is filled through its own index, so the workers share no
  // element and need no lock, and the order in which they finish does not matter.
  std::vector<Result<std::string>> tiles(count, fail(std::string()));
  auto encoding = parallel_for(count, std::thread::hardware_concurrency(), [&](size_t k) {
    // Row-major index: with 3 columns, tile 5 is row 1, column 2.
    const size_t r = k / cols;
    const size_t c = k % cols;
    tiles[k] = encode_png_area(image, grid.xs[c], grid.ys[r], grid.widths[c], grid.heights[r]);
  });
  if (!encoding) return fail(encoding.error());
  std::vector<std::string> out;
  out.reserve(count);
  // The first failed tile in grid order decides the error, and the tiles that did encode are
  // dropped with it.
  for (auto& tile : tiles) {
    if (!tile) return fail(tile.error());
    out.push_back(std::move(*tile));
  }
  return out;
}

}  // namespace

std::vector<uint32_t> distribute_pixels(uint32_t n, uint32_t k) {
  const uint32_t parts = std::max<uint32_t>(k, 1);
  const uint32_t base = n / parts;
  const uint32_t rest = n % parts;
  std::vector<uint32_t> out(parts, base);
  // The remainder goes out one pixel at a time from the front: 10 over 4 gives base 2 and rest 2,
  // so 3, 3, 2, 2.
  for (uint32_t i = 0; i < rest; ++i) ++out[i];
  return out;
}

Result<SplitGrid> compute_split_grid(uint32_t width, uint32_t height, uint32_t rows, uint32_t cols,
                                     uint32_t line_thickness) {
  const uint32_t r = std::max<uint32_t>(rows, 1);
  const uint32_t c = std::max<uint32_t>(cols, 1);
  // A line too thick to fit is narrowed, and both directions use the narrower bound.
  const uint32_t gap = line_thickness == 0 ? 0
                                           : std::min({line_thickness, gap_bound(width, c, line_thickness),
                                                       gap_bound(height, r, line_thickness)});
  // For a width of 100, 3 columns, 1 row and a thickness of 60, the gap narrows to 97 / 2 = 48.
  // That leaves 4 pixels, so the widths are 2, 1, 1 at x = 0, 50, 99.
  const uint32_t aw = available(width, c, gap);
  const uint32_t ah = available(height, r, gap);
  // The narrowed gap leaves at least a pixel per part wherever the side has that many, so this
  // stops a side shorter than its number of parts, such as 2 pixels for 3 columns.
  if (aw < c || ah < r) return fail("分割线过粗，无法完成切割");
  SplitGrid grid;
  grid.gap = gap;
  grid.widths = distribute_pixels(aw, c);
  grid.heights = distribute_pixels(ah, r);
  grid.xs = offsets(grid.widths, gap);
  grid.ys = offsets(grid.heights, gap);
  return grid;
}

Result<std::vector<std::string>> split_image_source(AppHandle& app, const std::string& source, uint32_t rows,
                                                    uint32_t cols, std::optional<uint32_t> line_thickness) {
  const Stopwatch total;
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  // Without a thickness the gap is 0, and the tiles touch and together cover the whole image.
  const uint32_t thickness = line_thickness.value_or(0);
  log::info(kImageLogTarget, "Splitting source image into " + grid_text(rows, cols, thickness));
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  const int64_t read_ms = total.elapsed_ms();
  auto image = decode_image(read->bytes);
  if (!image) return fail("Failed to decode source image: " + image.error());
  auto grid = compute_split_grid(image->width(), image->height(), rows, cols, thickness);
  if (!grid) return fail(grid.error());
  auto tiles = encode_tiles(*image, *grid);
  if (!tiles) return fail("Failed to encode split image: " + tiles.error());
  std::vector<std::string> references;
  references.reserve(tiles->size());
  // Stored one after another in tile order, so a reference's index is its row-major position in
  // the grid.
  for (const std::string& tile : *tiles) {
    auto reference = persist_image_bytes(tile, "png", std::string("assets"), kToolOutputHint);
    if (!reference) return fail(reference.error());
    references.push_back(std::move(*reference));
  }
  log::info(kImageLogTarget, "split_image_source done: " + std::to_string(references.size()) + " frames, decode=" +
                                 std::to_string(read_ms) + "ms, total=" + std::to_string(total.elapsed_ms()) + "ms");
  return references;
}

Result<std::vector<std::string>> split_image(const std::string& image_base64, uint32_t rows, uint32_t cols,
                                             std::optional<uint32_t> line_thickness) {
  const uint32_t thickness = line_thickness.value_or(0);
  log::info(kImageLogTarget, "Splitting image into " + grid_text(rows, cols, thickness));
  // Standard Base64 with its padding.
  std::optional<std::string> bytes;
  // Text whose length is not a multiple of four never reaches the decoder; bytes stays empty and
  // the refusal reads the same as for a bad symbol.
  if (image_base64.size() % 4 == 0) bytes = base64_decode(image_base64);
  if (!bytes) return fail("Failed to decode base64: Invalid symbol or padding");
  auto image = decode_image(*bytes);
  if (!image) return fail("Failed to load image: " + image.error());
  auto grid = compute_split_grid(image->width(), image->height(), rows, cols, thickness);
  if (!grid) return fail(grid.error());
  auto tiles = encode_tiles(*image, *grid);
  if (!tiles) return fail("Failed to encode cropped image: " + tiles.error());
  std::vector<std::string> urls;
  urls.reserve(tiles->size());
  for (const std::string& tile : *tiles) urls.push_back("data:image/png;base64," + base64_encode(tile));
  log::info(kImageLogTarget, "Split into " + std::to_string(urls.size()) + " images");
  return urls;
}

}  // namespace vz
