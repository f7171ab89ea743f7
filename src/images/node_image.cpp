// Node image preparation: probe, check the content (or decode the preview),
// store unchanged, resize, encode and store the preview under a
// content-derived name.
#include "images/node_image.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include "images/common.hpp"
#include "images/media_content.hpp"
#include "images/persist.hpp"
#include "images/vips.hpp"
#include "storage/config.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

// Prepares an image for a node: it answers a reference to the original, a reference to a preview
// and the aspect ratio. The header is probed first, and its size decides whether the image serves
// as its own preview or is decoded for a smaller one. Content check or decode comes before
// storing, so damaged input leaves nothing behind. A separate preview is then resized, encoded as
// PNG and written to the cache under a name made from its MD5 and size.
uint32_t rounded_side(double value) {
  const double rounded = std::round(value);  // halves away from zero
  // The lower bound keeps very thin images alive: 4000x1 reduced to a longest side of 1000 gives a
  // height of 0.25, which rounds to 0 and is raised to 1.
  return static_cast<uint32_t>(std::clamp(rounded, 1.0, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

// The director3d label selects a folder of its own under the storage root, and sub_dir is then
// ignored; every other label goes through the common image store.
Result<std::string> store_original(std::string_view bytes, std::string_view extension, std::string_view label,
                                   const std::optional<std::string>& sub_dir) {
  if (label != kDirector3dLabel) return persist_image_bytes(bytes, extension, sub_dir);
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string folder = *root + "/director3d";
  if (auto made = create_folders(folder); !made) return fail("Failed to create director3d dir: " + made.error());
  return register_generated_image_asset(bytes, extension, folder);
}

std::string timing_head(std::string_view label, size_t bytes, std::string_view extension, uint32_t width,
                        uint32_t height, uint32_t max_preview) {
  return "prepare_node_image done [" + std::string(label) + "]: bytes=" + std::to_string(bytes) +
         ", ext=" + std::string(extension) + ", size=" + std::to_string(width) + "x" + std::to_string(height) +
         ", max_preview=" + std::to_string(max_preview);
}

}  // namespace

// Divides both sides by their greatest common divisor: 1920x1080 share 120, giving "16:9". A zero
// side counts as 1, which also keeps the divisor from being zero.
std::string aspect_ratio_string(uint32_t width, uint32_t height) {
  const uint32_t w = std::max<uint32_t>(width, 1);
  const uint32_t h = std::max<uint32_t>(height, 1);
  const uint32_t g = std::gcd(w, h);
  return std::to_string(w / g) + ":" + std::to_string(h / g);
}

// Scales both sides by one factor so that the longer one meets max_dimension: 4000x3000 with 1024
// gives a factor of 0.256 and 1024x768. It would also enlarge a smaller image; prepare_node_image
// calls it only when the longest side is above the limit.
PixelSize preview_target_size(uint32_t width, uint32_t height, uint32_t max_dimension) {
  const uint32_t w = std::max<uint32_t>(width, 1);
  const uint32_t h = std::max<uint32_t>(height, 1);
  const double scale = static_cast<double>(max_dimension) / std::max(w, h);
  return {rounded_side(w * scale), rounded_side(h * scale)};
}

namespace {

// "cache/preview_{md5}_{w}x{h}.png" under the storage root; never rewritten.
Result<std::string> persist_preview_image(std::string_view png, uint32_t width, uint32_t height) {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string folder = *root + "/cache";
  if (auto made = create_folders(folder); !made) return fail("Failed to create cache dir: " + made.error());
  const std::string path = folder + "/preview_" + md5_hex(png) + "_" + std::to_string(width) + "x" +
                           std::to_string(height) + ".png";
  // The name holds the hash of the PNG bytes, so an existing file stands for the same preview and
  // the write can be skipped.
  if (path_exists(path)) return path;
  // Written atomically: the content-derived name is never rewritten, so a torn
  // file would stay torn for good.
  if (auto written = write_file_atomically(path, png, "preview image"); !written) {
    return fail("Failed to persist preview image: " + written.error());
  }
  return path;
}

}  // namespace

// The steps run in a fixed order: probe, check or decode, store the original, then make the
// preview. Each failure returns at once with its own message, so a later step can rely on the
// earlier ones.
Result<PreparedNodeImage> prepare_node_image(std::string_view bytes, std::string_view extension,
                                             uint32_t max_preview_dimension, std::string_view label,
                                             const std::optional<std::string>& sub_dir, std::string_view file_name,
                                             const std::optional<std::string>& stored_as) {
  const Stopwatch total;
  const Stopwatch probe_clock;
  auto header = probe_image_header(bytes);
  if (!header) return fail("Failed to parse image dimensions: " + header.error());
  const uint32_t width = std::max<uint32_t>(header->width, 1);
  const uint32_t height = std::max<uint32_t>(header->height, 1);
  const int64_t probe_ms = probe_clock.elapsed_ms();

  // Taken from the original sides, because rounding in the preview would distort it: 1920x1080
  // reduced to 500 becomes 500x281, which no longer reduces to 16:9.
  const std::string ratio = aspect_ratio_string(width, height);
  const uint32_t longest = std::max(width, height);
  const std::string head = timing_head(label, bytes.size(), extension, width, height, max_preview_dimension);
  // An image is its own preview when it already fits the requested size, or when both its byte
  // count and its longest side stay within the bypass limits; a small file with a very long side
  // still gets a separate preview.
  const bool own_preview =
      longest <= max_preview_dimension || (bytes.size() <= kPreviewBypassMaxBytes && longest <= kPreviewBypassMaxSide);

  // Nothing is stored before the content is known to be an image: the
  // preview's decode reads every coded byte and stands for the content check;
  // an image that is its own preview is checked on its own.
  const Stopwatch decode_clock;
  // Filled only when a separate preview is needed; the own-preview branch returns before it is
  // read.
  std::optional<VImage> image;
  if (own_preview) {
    if (auto checked = check_media_content(MediaKind::Image, {bytes, {}}, file_name); !checked) {
      return fail(checked.error());
    }
  } else {
    // Refused from the header before the content check would read every row.
    if (auto fits = check_decoded_size(*header); !fits) return fail("Failed to decode image source: " + fits.error());
    auto decoded = decode_image_for_preview(bytes, max_preview_dimension);
    if (!decoded) {
      // A damaged file is refused as such; a sound one that cannot be decoded here says why.
      if (auto checked = check_media_content(MediaKind::Image, {bytes, {}}, file_name); !checked) {
        return fail(checked.error());
      }
      return fail("Failed to decode image source: " + decoded.error());
    }
    image = std::move(*decoded);
  }
  // Covers whichever branch ran, so the log below names it "check" for an image that is its own
  // preview and "decode" otherwise.
  const int64_t decode_ms = decode_clock.elapsed_ms();

  const Stopwatch store_clock;
  // A caller that has already stored the image passes its reference in stored_as, and nothing is
  // stored a second time.
  auto reference = stored_as ? Result<std::string>(*stored_as) : store_original(bytes, extension, label, sub_dir);
  if (!reference) return fail(reference.error());
  const int64_t store_ms = store_clock.elapsed_ms();

  if (own_preview) {
    log::info(kImageLogTarget, head + ", probe=" + std::to_string(probe_ms) + "ms, check=" +
                                   std::to_string(decode_ms) + "ms, decode=0ms, persist_original=" +
                                   std::to_string(store_ms) + "ms, resize=0ms, bypass_preview=true, total=" +
                                   std::to_string(total.elapsed_ms()) + "ms");
    // Original and preview share one reference here, so no second file is written.
    return PreparedNodeImage{*reference, *reference, ratio, std::nullopt};
  }

  // This clock also takes in the PNG encoding and the writing of the preview, all logged as
  // "resize".
  const Stopwatch resize_clock;
  const PixelSize target = preview_target_size(width, height, max_preview_dimension);
  auto resized = fast_resize_rgba(*image, target.width, target.height);
  // The second resize is tried only if the fast one fails, and the error reported is then that of
  // the second.
  if (!resized) resized = fit_resize_rgba(*image, target.width, target.height);
  if (!resized) return fail("Failed to encode preview image: " + resized.error());
  auto png = encode_png(*resized);
  if (!png) return fail("Failed to encode preview image: " + png.error());
  // The target size passed here goes into the file name, so it must be the size the image was
  // resized to.
  auto preview = persist_preview_image(*png, target.width, target.height);
  if (!preview) return fail(preview.error());
  log::info(kImageLogTarget, head + ", probe=" + std::to_string(probe_ms) + "ms, decode=" + std::to_string(decode_ms) +
                                 "ms, persist_original=" + std::to_string(store_ms) +
                                 "ms, resize=" + std::to_string(resize_clock.elapsed_ms()) +
                                 "ms, total=" + std::to_string(total.elapsed_ms()) + "ms");
  return PreparedNodeImage{*reference, *preview, ratio, std::nullopt};
}

}  // namespace vz
