// Cutting a storyboard grid image back into its frames: one grid rule (rows,
// columns, dividing lines that never leave a frame empty), tiles in row-major
// order, stored as PNG assets or answered as PNG data URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// max(k, 1) parts summing to n, differing by at most one, the larger first.
[[nodiscard]] std::vector<uint32_t> distribute_pixels(uint32_t n, uint32_t k);

struct SplitGrid {
  uint32_t gap = 0;
  std::vector<uint32_t> xs, ys, widths, heights;  // per column (x, width) and per row (y, height)
};

// The tiles of a width x height image; rows and columns of 0 count as 1.
[[nodiscard]] Result<SplitGrid> compute_split_grid(uint32_t width, uint32_t height, uint32_t rows, uint32_t cols,
                                                   uint32_t line_thickness);

[[nodiscard]] Result<std::vector<std::string>> split_image_source(AppHandle& app, const std::string& source,
                                                                  uint32_t rows, uint32_t cols,
                                                                  std::optional<uint32_t> line_thickness);
[[nodiscard]] Result<std::vector<std::string>> split_image(const std::string& image_base64, uint32_t rows,
                                                           uint32_t cols, std::optional<uint32_t> line_thickness);

}  // namespace vz
