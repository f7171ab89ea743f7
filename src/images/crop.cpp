// Crop rectangle rules and the crop command.
#include "images/crop.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "images/persist.hpp"
#include "storage/reference_keys.hpp"
#include "images/vips.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }

// The whole trimmed text must be a number. "16px" is refused because strtod stops before the "p",
// short of the end.
std::optional<double> parse_number(std::string_view text) {
  const std::string copy(trim_unicode(text));
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

uint32_t floor_to_u32(double value) {
  const double floored = std::floor(value);
  // Written as a negated comparison so that NaN also ends up as 0. The cap below comes before the
  // cast because converting a double beyond the uint32_t range is undefined.
  if (!(floored > 0)) return 0;
  return static_cast<uint32_t>(std::min(floored, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

}  // namespace

std::optional<double> parse_crop_aspect_ratio(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || ascii_lower(trimmed) == "free") return std::nullopt;
  const size_t colon = trimmed.find(':');
  // A lone number such as "1.5" is no ratio; compute_crop_rect then keeps the whole image.
  if (colon == std::string_view::npos) return std::nullopt;
  auto left = parse_number(trimmed.substr(0, colon));
  auto right = parse_number(trimmed.substr(colon + 1));
  if (!left || !right || !(*left > 0) || !(*right > 0)) return std::nullopt;
  return *left / *right;
}

// The explicit rectangle counts only when all four numbers are finite and both sizes are positive;
// otherwise the ratio decides. A missing ratio means "1:1" and so cuts a square, whereas "free" or
// a malformed text keeps the whole image.
CropRect compute_crop_rect(uint32_t width, uint32_t height, const CropImageSourcePayload& payload) {
  const double W = width;
  const double H = height;
  double x = 0;
  double y = 0;
  double w = W;
  double h = H;
  if (finite(payload.crop_x) && finite(payload.crop_y) && finite(payload.crop_width) && finite(payload.crop_height) &&
      *payload.crop_width > 0 && *payload.crop_height > 0) {
    // On an image 100 wide, crop_x 90.7 and crop_width 30.2 give x 90 and a width of 10, the room
    // that is left.
    x = std::clamp(std::floor(*payload.crop_x), 0.0, std::max(W - 1, 0.0));
    y = std::clamp(std::floor(*payload.crop_y), 0.0, std::max(H - 1, 0.0));
    w = std::min(W - x, std::max(std::floor(*payload.crop_width), 1.0));
    h = std::min(H - y, std::max(std::floor(*payload.crop_height), 1.0));
  } else if (auto ratio = parse_crop_aspect_ratio(payload.aspect_ratio.value_or("1:1"))) {
    // Wider than the ratio, the image keeps its height and loses equal parts left and right:
    // 1920x1080 at 1:1 gives w 1080 and x 420.
    if (W / H > *ratio) {
      w = *ratio * H;
      x = (W - w) * 0.5;
    } else {
      h = W / *ratio;
      y = (H - h) * 0.5;
    }
  }
  CropRect rect;
  rect.x = floor_to_u32(x);
  rect.y = floor_to_u32(y);
  // The room is measured from the floored origin, and each side stays at least one pixel.
  const uint32_t room_w = width > rect.x ? width - rect.x : 0;
  const uint32_t room_h = height > rect.y ? height - rect.y : 0;
  rect.width = std::min(std::max<uint32_t>(room_w, 1), std::max<uint32_t>(floor_to_u32(w), 1));
  rect.height = std::min(std::max<uint32_t>(room_h, 1), std::max<uint32_t>(floor_to_u32(h), 1));
  return rect;
}

Result<std::string> crop_image_source(AppHandle& app, const CropImageSourcePayload& payload) {
  const std::string_view trimmed = trim_unicode(payload.source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto image = decode_image_source(app, trimmed);
  if (!image) return fail(image.error());
  const uint32_t width = image->width();
  const uint32_t height = image->height();
  CropRect rect = compute_crop_rect(width, height, payload);
  // Cut further to the image where the rectangle reaches beyond it.
  rect.x = std::min(rect.x, width - 1);
  // The subtraction is unsigned, so it relies on the image being at least one pixel high.
  rect.y = std::min(rect.y, height - 1);
  rect.width = std::min(rect.width, width - rect.x);
  rect.height = std::min(rect.height, height - rect.y);
  auto png = encode_png_area(*image, rect.x, rect.y, rect.width, rect.height);
  if (!png) return fail("Failed to encode cropped image: " + png.error());
  return persist_image_bytes(*png, "png", std::string("assets"), kToolOutputHint);
}

}  // namespace vz
