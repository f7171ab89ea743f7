// The image codec as the rest of the host sees it, without libvips types:
// format recognition from the content (never the extension), header probes,
// and decoding to / encoding from 8-bit RGBA, always of the picture as shown
// (EXIF orientation applied). Only trusted decoders are used:
// PNG, JPEG, GIF, WebP, TIFF, HEIF/AVIF and BMP (recognised by its signature).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/png.hpp"
#include "core/result.hpp"

namespace vz {

enum class ImageFormat { Png, Jpeg, Gif, Webp, Tiff, Bmp, Heif, Unknown };

// The codec's memory budget: one decode may need at most this much, counting
// every form it makes (see ImageHeader::decoded_bytes), and the decodes in
// flight together wait their turn to stay within it.
inline constexpr uint64_t kMaxDecodedImageBytes = uint64_t{512} << 20;

[[nodiscard]] ImageFormat sniff_image_format(std::string_view bytes);
// "png", "jpg", "gif", "webp", "tiff", "bmp", "heif"; empty for Unknown.
[[nodiscard]] std::string_view image_format_name(ImageFormat format);

struct ImageHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageFormat format = ImageFormat::Unknown;
  uint32_t bytes_per_pixel = 0;  // as decoded: channels times bytes per sample
  // What a full decode holds at most: every pixel as decoded and, beside them,
  // one working form (their 8-bit RGBA form, a turned or cut-out copy) counted
  // as large as the decoded pixels or their RGBA form, whichever is larger.
  uint64_t decoded_bytes = 0;
  uint32_t bands = 0;  // channels as decoded
};

// What a full decode of a picture of this size and layout holds at most (ImageHeader::decoded_bytes): a
// picture about to be made is checked with it as a stored one is.
[[nodiscard]] uint64_t decoded_bytes_of(uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

// Width and height from the header only; no pixels are decoded. Here and in
// every decode the EXIF orientation is applied: sizes are those of the picture
// as it is shown.
[[nodiscard]] Result<ImageHeader> probe_image_header(std::string_view bytes);

// The decoder's allocation limit judged on the header alone, so a picture too
// large to hold is refused before any of its pixels is read: "Memory limit
// exceeded: the image needs {} bytes, more than {}". Every decode applies it.
[[nodiscard]] Status check_decoded_size(const ImageHeader& header);

// Every pixel of the file decodes with a trusted decoder (a cut or damaged
// file fails), without holding the decoded image; the failure is the codec's text.
[[nodiscard]] Status check_image_decodes(std::string_view bytes);

// What a full decode gives: size, channels (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) and bits per channel.
struct PixelLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bands = 0;
  int bits = 8;
  [[nodiscard]] bool has_alpha() const { return bands == 2 || bands == 4; }
};
[[nodiscard]] Result<PixelLayout> decode_pixel_layout(std::string_view bytes);

[[nodiscard]] Result<RgbaImage> decode_rgba8(std::string_view bytes);
// PNG (RGBA), JPEG (alpha dropped), WebP (lossless) or GIF, for tools and tests.
[[nodiscard]] Result<std::string> encode_rgba8(const RgbaImage& image, ImageFormat format, int quality = 90);

// Runs `task(i)` for i in [0, count) on up to `max_threads` threads, the
// calling one among them (the image encoders' data-parallel pool); returns
// when all have finished. The helper threads of all loops in the process, and
// the codec's own worker threads (one at least), together stay below the
// number of cores, so a loop inside another's task (or beside another
// command's) mostly runs on its calling thread. Threads that cannot start
// leave their work to the others; the first exception a task throws ends the
// handing out of work and is the failure, its text the exception's.
[[nodiscard]] Status parallel_for(size_t count, size_t max_threads, const std::function<void(size_t)>& task);
// The subject of the thread-start fault point in parallel_for.
inline constexpr std::string_view kImageCodecThreads = "image codec";

}  // namespace vz
