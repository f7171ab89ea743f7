// libvips inside the image command bodies (never included by callers outside
// src/commands): decoding into memory with the allocation limit, pixel-layout
// conversions, the exact-size resize and the encoders. Every call that can throw
// is wrapped so failures come back as values with the codec's own message.
#pragma once

#include <vips/vips8>

#include <string>
#include <string_view>

#include "images/codec.hpp"
#include "images/png_writer.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

using vips::VImage;

// Starts libvips once per process (trusted loaders only, no operation cache).
void ensure_vips();

// The codec's message of the exception in flight.
[[nodiscard]] std::string vips_error_text(const std::exception& error);

// Calls `fn` (which may throw vips::VError) and turns an exception into a failure.
template <class F>
auto vips_try(F&& fn) -> Result<decltype(fn())> {
  try {
    return fn();
  } catch (const std::exception& error) {
    return fail(vips_error_text(error));
  }
}

// Opened from the header only (pixels are read later, lazily); `bytes` must
// outlive the image.
[[nodiscard]] Result<VImage> open_image_header(std::string_view bytes);
// Fully decoded into memory, in grey, grey+alpha, RGB or RGBA of 8 or 16 bits;
// refused when it would need more than kMaxDecodedImageBytes. A decode waits
// while the decodes in flight leave too little of that budget; its share is
// given back when the decoded image (and every image made from it) is gone.
[[nodiscard]] Result<VImage> decode_image(std::string_view bytes);
// For a preview whose longer side will be `target_longest`: a JPEG is decoded
// at 1/2, 1/4 or 1/8 of its size in the codec's DCT stage when at least twice
// the target remains, so the exact-size resize still does the last reduction.
[[nodiscard]] Result<VImage> decode_image_for_preview(std::string_view bytes, uint32_t target_longest);
// The source read by the image source reader, then decoded
// ("Failed to decode image source: {}").
[[nodiscard]] Result<VImage> decode_image_source(const AppHandle& app, std::string_view source);

// The image computed into memory (the same image when it is there already),
// on as many of the codec's worker threads as the shared helper slots allow,
// one at least: a caller waits for that one. Every evaluation of a pipeline
// goes through here (or the encoders below), so the codec's threads stay
// among the shared helpers. May throw vips::VError.
[[nodiscard]] VImage memory_copy(const VImage& image);

[[nodiscard]] bool has_alpha_band(const VImage& image);
[[nodiscard]] Result<VImage> to_rgba8(const VImage& image);
// Alpha dropped (not blended), grey spread to three channels.
[[nodiscard]] Result<VImage> to_rgb8(const VImage& image);

// Exactly `width` x `height`, 8-bit RGBA, bilinear convolution with colours
// premultiplied by alpha (images/bilinear.hpp), read from the image in memory.
[[nodiscard]] Result<VImage> fast_resize_rgba(const VImage& image, uint32_t width, uint32_t height);
// The codec's own proportion-keeping triangle-filter resize into the box, as 8-bit RGBA.
[[nodiscard]] Result<VImage> fit_resize_rgba(const VImage& image, uint32_t width, uint32_t height);

// PNG in the image's own layout (or as `options` say); JPEG of an RGB image; lossless WebP.
[[nodiscard]] Result<std::string> encode_png(const VImage& image, const PngWriteOptions& options = {});
// PNG of the area (which must lie inside the image), read in place when the
// image is in memory.
[[nodiscard]] Result<std::string> encode_png_area(const VImage& image, uint32_t left, uint32_t top, uint32_t width,
                                                  uint32_t height);
[[nodiscard]] Result<std::string> encode_jpeg(const VImage& rgb, int quality);
[[nodiscard]] Result<std::string> encode_webp_lossless(const VImage& image);

// An 8-bit RGBA memory image copied out of `pixels` (width * height * 4 bytes).
[[nodiscard]] Result<VImage> image_from_rgba(const std::string& pixels, uint32_t width, uint32_t height);
// The pixels of the image as 8-bit samples, rows top to bottom, computed strip
// by strip on the calling thread straight into the answer (no second copy).
[[nodiscard]] Result<std::string> image_pixels(const VImage& image);

}  // namespace vz
