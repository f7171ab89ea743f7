// Inspection and transformation of local images.
#include "images/transform.hpp"

#include <cmath>

#include "images/persist.hpp"
#include "storage/reference_keys.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Inspects a local image, or turns, flips, resizes and re-encodes it into a new asset. A transform
// first works from the header alone: it checks the source, settles the format, predicts the
// output's header and refuses whatever breaks the limits. Only then are the pixels decoded,
// transformed, encoded and persisted. The prediction and the real resize share
// transform_target_size, and both must feed it the sides as they stand after the rotation, or the
// early check would judge another size than the one produced.
uint32_t clamp_side(uint32_t value) { return std::clamp<uint32_t>(value, 1, kMaxImageSide); }

// The lower clamp keeps a thin image from losing a side: 1000x1 scaled to a width of 100 gives
// 0.1, which becomes 1. The upper clamp must come before the cast, since converting an
// out-of-range double to an integer is undefined.
uint32_t rounded(double value) {
  return static_cast<uint32_t>(std::clamp(std::round(value), 1.0, static_cast<double>(UINT32_MAX)));
}

std::string format_name_of(std::string_view bytes, std::string_view reported_extension) {
  // The content outranks the reported extension, which is used only when the bytes are not
  // recognised or are HEIF; ".HEIC" then becomes "heic".
  const ImageFormat format = sniff_image_format(bytes);
  if (format != ImageFormat::Unknown && format != ImageFormat::Heif) return std::string(image_format_name(format));
  std::string_view extension = reported_extension;
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return ascii_lower(extension);
}

Result<VImage> apply_local_image_transform(const VImage& source, const LocalImageTransformPayload& payload) {
  VImage image = source;
  if (payload.rotation) {
    // Full turns drop out first: 450 acts as 90 and 360 as no turn, while 45 is refused. The field
    // is unsigned, so a quarter turn backwards is 270.
    const uint32_t turn = *payload.rotation % 360;
    if (turn % 90 != 0) return fail("Unsupported rotation angle: " + std::to_string(turn));
    if (turn != 0) {
      const VipsAngle angle = turn == 90 ? VIPS_ANGLE_D90 : turn == 180 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D270;
      auto rotated = vips_try([&] { return image.rot(angle); });
      if (!rotated) return fail(rotated.error());
      image = *rotated;
    }
  }
  // Flips come after the rotation and so act on the turned picture's axes; swapping the two steps
  // would change the result of a quarter turn with a single flip.
  auto flipped = vips_try([&] {
    VImage out = image;
    if (payload.flip_horizontal.value_or(false)) out = out.flip(VIPS_DIRECTION_HORIZONTAL);
    if (payload.flip_vertical.value_or(false)) out = out.flip(VIPS_DIRECTION_VERTICAL);
    return out;
  });
  if (!flipped) return fail(flipped.error());
  image = *flipped;
  const TargetSize target = transform_target_size(image.width(), image.height(), payload);
  // The limits are applied here to the sides of the decoded image, before any resampling starts.
  if (auto checked = check_image_dimensions(target.width, target.height); !checked) return fail(checked.error());
  // An unchanged size skips the resize, so the pixels do not pass through the kernel for nothing.
  if (target.width == static_cast<uint32_t>(image.width()) && target.height == static_cast<uint32_t>(image.height())) {
    return image;
  }
  return vips_try([&] {
    // The two scales are kept apart because they can differ: each side is rounded on its own, and
    // a box without the aspect ratio stretches the picture.
    const double hscale = static_cast<double>(target.width) / image.width();
    const double vscale = static_cast<double>(target.height) / image.height();
    // A gap of 0 leaves the whole reduction to the Lanczos kernel; without it libvips may shrink
    // by blocks before the kernel. The options are built anew for each attempt because a libvips
    // call frees the set it is given.
    auto options = [&](bool pure) {
      auto* o = VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3);
      return pure ? o->set("gap", 0.0) : o;
    };
    try {
      // libvips evaluates lazily, so the result is rendered inside the try; a failure while
      // computing pixels would otherwise surface after the catch could no longer help.
      return memory_copy(image.resize(hscale, options(true)));
    } catch (const vips::VError&) {
      // Reductions beyond the convolution's reach shrink by blocks first.
      vips_error_clear();
      return memory_copy(image.resize(hscale, options(false)));
    }
  });
}

Result<std::string> encode_local_image(const VImage& image, std::string_view format, uint8_t quality) {
  if (format == "jpg") {
    // JPEG stores no alpha, so the image is brought to 8-bit RGB first. Quality is held to 1..100:
    // 0 becomes 1 and 200 becomes 100.
    auto rgb = to_rgb8(image);
    auto jpeg = rgb ? encode_jpeg(*rgb, quality == 0 ? 1 : std::min<int>(quality, 100))
                    : Result<std::string>(fail(rgb.error()));
    if (!jpeg) return fail("Failed to encode JPEG: " + jpeg.error());
    return jpeg;
  }
  // Quality has no effect from here on, as WebP is written lossless. Any name other than "jpg" and
  // "webp" ends up as PNG, so the caller must pass the short spelling "jpg", not "jpeg".
  if (format == "webp") {
    auto webp = encode_webp_lossless(image);
    if (!webp) return fail("Failed to encode WebP: " + webp.error());
    return webp;
  }
  auto png = encode_png(image);
  if (!png) return fail("Failed to encode PNG: " + png.error());
  return png;
}

}  // namespace

Status check_image_dimensions(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return fail("Image dimensions must be greater than zero");
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return fail("Image dimensions exceed the supported maximum of " + std::to_string(kMaxImageSide) + "px");
  }
  // Both sides may pass while their product does not: 16384 x 16384 is about 268 million pixels,
  // whereas 12000 x 8000 is 96 million and fits. The product is formed in 64 bits.
  if (static_cast<uint64_t>(width) * height > kMaxImagePixels) {
    return fail("Image pixel count exceeds the supported safety limit");
  }
  return ok();
}

std::string mime_type_for_format(std::string_view format) {
  if (format == "jpeg" || format == "jpg") return "image/jpeg";
  if (format == "webp") return "image/webp";
  if (format == "tiff" || format == "tif") return "image/tiff";
  if (format == "gif") return "image/gif";
  if (format == "bmp") return "image/bmp";
  return "image/png";
}

Result<std::string> normalize_output_format(std::string_view requested) {
  // Case and surrounding blanks are ignored, and " JPEG " comes back as "jpg", the spelling that
  // the encoder and the header prediction compare against.
  const std::string format = ascii_lower(trim_unicode(requested));
  if (format == "png") return std::string("png");
  if (format == "jpg" || format == "jpeg") return std::string("jpg");
  if (format == "webp") return std::string("webp");
  return fail("Unsupported local image output format: " + format);
}

// Unlike normalize_output_format this cannot fail: a source of another kind, such as "gif" or
// "tiff", is written as PNG.
std::string default_output_format(std::string_view source_extension) {
  const std::string extension = ascii_lower(trim_unicode(source_extension));
  if (extension == "jpg" || extension == "jpeg") return "jpg";
  if (extension == "webp") return "webp";
  return "png";
}

TargetSize transform_target_size(uint32_t width, uint32_t height, const LocalImageTransformPayload& payload) {
  // Both sides must be non-zero because they serve as divisors below; transform_local_image checks
  // the header for that before calling.
  const double w = width;
  const double h = height;
  TargetSize target{width, height};
  if (payload.width && payload.height) {
    const uint32_t box_w = clamp_side(*payload.width);
    const uint32_t box_h = clamp_side(*payload.height);
    if (!payload.preserve_aspect_ratio.value_or(true)) {
      target = {box_w, box_h};
    } else {
      // The smaller scale makes the whole picture fit the box: 4000x3000 in 1000x1000 takes 0.25
      // and gives 1000x750. The scale may also exceed 1, so 100x50 grows to 1000x500.
      const double s = std::min(box_w / w, box_h / h);
      target = {rounded(w * s), rounded(h * s)};
    }
  } else if (payload.width) {
    const uint32_t box_w = clamp_side(*payload.width);
    // Only the requested side is clamped; the derived one may pass the limit. A 10x10000 image at
    // width 100 becomes 100000 high, which check_image_dimensions then refuses.
    target = {box_w, rounded(box_w * h / w)};
  } else if (payload.height) {
    const uint32_t box_h = clamp_side(*payload.height);
    target = {rounded(box_h * w / h), box_h};
  }
  // Applied last, to the size worked out above, and only ever shrinks: 1000x750 with a limit of
  // 500 becomes 500x375, while a limit of 2000 changes nothing.
  if (payload.max_dimension) {
    const uint32_t limit = clamp_side(*payload.max_dimension);
    const uint32_t longest = std::max(target.width, target.height);
    if (longest > limit) {
      const double s = static_cast<double>(limit) / longest;
      target = {rounded(target.width * s), rounded(target.height * s)};
    }
  }
  return target;
}

ImageHeader transform_output_header(const ImageHeader& source, const LocalImageTransformPayload& payload,
                                    std::string_view format) {
  // True for 90 and 270 and for the same angles plus full turns, as 450 % 180 is 90. Other angles
  // leave the sides as they are, and those that are no quarter turn fail later in
  // apply_local_image_transform.
  const bool turned = payload.rotation && *payload.rotation % 180 == 90;
  const TargetSize size =
      transform_target_size(turned ? source.height : source.width, turned ? source.width : source.height, payload);
  // A decode gives at most four channels of 8 or 16 bits.
  const uint32_t bands = std::clamp<uint32_t>(source.bands, 1, 4);
  // Sample width comes from the header: 8 bytes over 4 bands is 2, so 16-bit, and 4 over 4 is 1.
  // The test on bands guards the division.
  const uint32_t sample = source.bands > 0 && source.bytes_per_pixel / source.bands == 2 ? 2 : 1;
  // Two bands are grey with alpha and four are RGB with alpha.
  const bool alpha = bands == 2 || bands == 4;
  ImageHeader output{size.width, size.height, ImageFormat::Png, bands * sample, 0, bands};
  if (format == "jpg") output = {size.width, size.height, ImageFormat::Jpeg, 3, 0, 3};
  if (format == "webp") output = {size.width, size.height, ImageFormat::Webp, alpha ? 4u : 3u, 0, alpha ? 4u : 3u};
  // Computed last, because the bytes per pixel depend on the format chosen above.
  output.decoded_bytes = decoded_bytes_of(output.width, output.height, output.bytes_per_pixel);
  return output;
}

Result<LocalImageInfo> inspect_local_image(AppHandle& app, const std::string& source) {
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  auto header = open_image_header(read->bytes);
  if (!header) return fail("Failed to inspect image dimensions: " + header.error());
  const uint32_t width = header->width();
  const uint32_t height = header->height();
  // Checked on the opened header, so an oversized picture is turned away before the full decode,
  // which is needed here for the alpha answer.
  if (auto checked = check_image_dimensions(width, height); !checked) return fail(checked.error());
  auto decoded = decode_image(read->bytes);
  if (!decoded) return fail("Failed to decode image metadata: " + decoded.error());
  const std::string format = format_name_of(read->bytes, read->extension);
  // The dimension check has ruled out a zero height, so the ratio is always finite.
  return LocalImageInfo{width,
                        height,
                        format,
                        mime_type_for_format(format),
                        read->bytes.size(),
                        has_alpha_band(*decoded),
                        static_cast<double>(width) / static_cast<double>(height)};
}

Result<LocalImageTransformResult> transform_local_image(AppHandle& app, const LocalImageTransformPayload& payload) {
  const std::string_view trimmed = trim_unicode(payload.source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  // The decode's own refusals and the size limits, from the header: a source
  // they refuse is never decoded.
  auto header = probe_image_header(read->bytes);
  if (!header) return fail("Failed to decode local image: " + header.error());
  if (auto fits = check_decoded_size(*header); !fits) return fail("Failed to decode local image: " + fits.error());
  if (auto checked = check_image_dimensions(header->width, header->height); !checked) return fail(checked.error());
  // The default follows the reported extension, not the sniffed content; an explicit format
  // replaces it, and an unsupported one fails before any pixel is decoded.
  std::string format = default_output_format(read->extension);
  if (payload.format) {
    auto requested = normalize_output_format(*payload.format);
    if (!requested) return fail(requested.error());
    format = *requested;
  }
  // Nor is an output made beyond the size limits, or that no decode could open again: stored, it would be a
  // picture nothing shows.
  const ImageHeader output = transform_output_header(*header, payload, format);
  if (auto checked = check_image_dimensions(output.width, output.height); !checked) return fail(checked.error());
  if (auto fits = check_decoded_size(output); !fits) return fail(fits.error());
  auto decoded = decode_image(read->bytes);
  if (!decoded) return fail("Failed to decode local image: " + decoded.error());
  auto transformed = apply_local_image_transform(*decoded, payload);
  if (!transformed) return fail(transformed.error());
  auto bytes = encode_local_image(*transformed, format, payload.quality.value_or(kDefaultTransformQuality));
  if (!bytes) return fail(bytes.error());
  auto reference = persist_image_bytes(*bytes, format, std::string("assets"), kToolOutputHint);
  if (!reference) return fail(reference.error());
  // Width and height are taken from the transformed image itself and the size from the encoded
  // bytes, not from the predicted header.
  return LocalImageTransformResult{*reference,
                                   static_cast<uint32_t>(transformed->width()),
                                   static_cast<uint32_t>(transformed->height()),
                                   format,
                                   mime_type_for_format(format),
                                   bytes->size()};
}

}  // namespace vz
