// Compression of image sources for upload.
#include "images/compress.hpp"

#include <cmath>

#include "images/common.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "files/path_guard.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

constexpr std::string_view kJpegDataPrefix = "data:image/jpeg;base64,";

// The lower bound keeps a very thin image from losing a side. A 10000x1 image at target 4096 has
// the ratio 0.4096; its height rounds to 0 and is raised to 1.
uint32_t scaled_side(double value) { return static_cast<uint32_t>(std::clamp(std::round(value), 1.0, 4294967295.0)); }

}  // namespace

Result<std::string> compress_image_for_api(AppHandle& app, const std::string& source,
                                           std::optional<uint32_t> max_dimension, std::optional<uint8_t> quality) {
  auto read = read_image_source_bytes(app, source);
  if (!read) return fail(read.error());
  // An unreadable header is no failure yet: a default one stands in, and the decoder further down
  // has the final word on the bytes.
  const ImageHeader header = probe_image_header(read->bytes).value_or(ImageHeader{});
  const uint32_t longest_side = std::max(header.width, header.height);
  const uint32_t target = max_dimension.value_or(kDefaultCompressDimension);
  const std::string size_text = std::to_string(header.width) + "x" + std::to_string(header.height);
  // A JPEG of 3000x2000 passes through at target 4096, but at target 2048 it falls through and
  // becomes 2048x1365. A JPEG of 6000 pixels is encoded again even when the target is 8000.
  if (longest_side <= kCompressPassThroughSide) {
    // Passing through is decided by what the bytes are, and only when they
    // already fit the requested size.
    if (header.format == ImageFormat::Jpeg && longest_side <= target) {
      log::info(kImageLogTarget, "[compress_image_for_api] JPEG 图片尺寸已符合要求 (" + size_text + "), 直接返回原图");
      return base64_answer(kJpegDataPrefix, read->bytes);
    }
    if (header.format != ImageFormat::Jpeg) {
      log::info(kImageLogTarget, "[compress_image_for_api] 非 JPEG 图片 (" + std::to_string(read->bytes.size()) +
                                     " bytes, " + size_text + "), 转高质量 JPEG");
    }
  }
  auto image = decode_image(read->bytes);
  if (!image) return fail("Failed to decode image: " + image.error());
  const auto longest = static_cast<uint32_t>(std::max(image->width(), image->height()));
  // Images are only ever shrunk; one already within the target keeps its size and is just
  // re-encoded.
  if (target < longest) {
    const double ratio = static_cast<double>(target) / longest;
    const uint32_t width = scaled_side(image->width() * ratio);
    const uint32_t height = scaled_side(ratio * image->height());
    auto resized = fast_resize_rgba(*image, width, height);
    // The second resizer runs only when the first fails, and only its error is reported.
    if (!resized) resized = fit_resize_rgba(*image, width, height);
    if (!resized) return fail("Failed to decode image: " + resized.error());
    image = std::move(resized);
  }
  auto rgb = to_rgb8(*image);
  if (!rgb) return fail("Failed to encode JPEG: " + rgb.error());
  const uint8_t q = quality.value_or(kDefaultCompressQuality);
  // The quality is held to 1 to 100: 0 becomes 1, and 255 becomes 100.
  auto jpeg = encode_jpeg(*rgb, q == 0 ? 1 : std::min<int>(q, 100));
  if (!jpeg) return fail("Failed to encode JPEG: " + jpeg.error());
  return base64_answer(kJpegDataPrefix, *jpeg);
}

}  // namespace vz
