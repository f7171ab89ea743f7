// The image codec over libvips: signature-based loader choice, the allocation
// limit, layout conversions, the exact-size resize and the encoders.
#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "images/common.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "images/png_writer.hpp"
#include "core/fault_point.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

using vips::VError;

// libjpeg scales by 1/2, 1/4 or 1/8 while decoding.
constexpr int kMaxJpegShrink = 8;

struct Loader {
  ImageFormat format;
  const char* operation;
};

constexpr std::array<Loader, 7> kLoaders{{
    {ImageFormat::Png, "pngload_buffer"},
    {ImageFormat::Jpeg, "jpegload_buffer"},
    {ImageFormat::Gif, "gifload_buffer"},
    {ImageFormat::Webp, "webpload_buffer"},
    {ImageFormat::Tiff, "tiffload_buffer"},
    {ImageFormat::Heif, "heifload_buffer"},
    // libvips has no BMP decoder of its own; only files that carry the BMP
    // signature ever reach this general-purpose one.
    {ImageFormat::Bmp, "magickload_buffer"},
}};

bool at(std::string_view bytes, size_t offset, std::string_view signature) {
  return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

// Owns one reference to a blob that borrows (never frees) the caller's bytes.
class BorrowedBlob {
 public:
  explicit BorrowedBlob(std::string_view bytes) : blob_(vips_blob_new(nullptr, bytes.data(), bytes.size())) {}
  ~BorrowedBlob() { vips_area_unref(VIPS_AREA(blob_)); }
  BorrowedBlob(const BorrowedBlob&) = delete;
  BorrowedBlob& operator=(const BorrowedBlob&) = delete;
  [[nodiscard]] VipsBlob* get() const { return blob_; }

 private:
  VipsBlob* blob_;
};

bool is_plain_interpretation(VipsInterpretation interpretation) {
  switch (interpretation) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_MULTIBAND:
      return true;
    default:
      return false;
  }
}

// Grey, grey+alpha, RGB or RGBA of 8 or 16 bits, whatever the file held.
VImage plain_layout(VImage image) {
  if (!is_plain_interpretation(image.interpretation())) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT) {
    image = image.cast(VIPS_FORMAT_UCHAR);
  }
  if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
  return image;
}

VImage to_8bit(const VImage& image) {
  if (image.format() == VIPS_FORMAT_UCHAR) return image;
  // 16-bit samples to the nearest 8-bit value.
  return image.linear(1.0 / 257.0, 0.5).cast(VIPS_FORMAT_UCHAR);
}

VImage rgba8(const VImage& source) {
  VImage image = to_8bit(source);
  switch (image.bands()) {
    case 1: image = VImage::bandjoin({image, image, image}).bandjoin_const({255}); break;
    case 2: {
      VImage grey = image.extract_band(0);
      image = VImage::bandjoin({grey, grey, grey, image.extract_band(1)});
      break;
    }
    case 3: image = image.bandjoin_const({255}); break;
    default: break;
  }
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage rgb8(const VImage& source) {
  VImage image = to_8bit(source);
  if (image.bands() == 1 || image.bands() == 2) {
    VImage grey = image.extract_band(0);
    image = VImage::bandjoin({grey, grey, grey});
  } else if (image.bands() == 4) {
    image = image.extract_band(0, VImage::option()->set("n", 3));
  }
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string save_to_buffer(const VImage& image, const char* suffix, vips::VOption* options) {
  void* buffer = nullptr;
  size_t length = 0;
  image.write_to_buffer(suffix, &buffer, &length, options);
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// Pure convolution resize (no box pre-shrink), so the filter stays bilinear.
VImage resize_exact(const VImage& image, uint32_t width, uint32_t height, VipsKernel kernel) {
  const double hscale = static_cast<double>(width) / image.width();
  const double vscale = static_cast<double>(height) / image.height();
  return image.resize(hscale, VImage::option()->set("vscale", vscale)->set("kernel", kernel)->set("gap", 0.0));
}

}  // namespace

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("vellumora-vurevo") != 0) return;
    // Results of loaders from memory must never be shared between calls.
    vips_cache_set_max(0);
    // Sources come from the page and the network: decoders marked untrusted
    // stay off; the one for BMP is reached only through the signature check.
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoadMagickBuffer", FALSE);
    // The codec's warnings (a damaged tile, say) accompany a failure that is
    // reported anyway; they belong in the log, not on standard error.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
          log::without_throwing([&] {
            log::debug(kImageLogTarget, "image codec", {log::text("message", message != nullptr ? message : "")});
          });
        },
        nullptr);
  });
}

std::string vips_error_text(const std::exception& error) {
  std::string text = error.what();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text.empty() ? "unknown image codec error" : text;
}

ImageFormat sniff_image_format(std::string_view bytes) {
  if (at(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (at(bytes, 0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (at(bytes, 0, "GIF87a") || at(bytes, 0, "GIF89a")) return ImageFormat::Gif;
  if (at(bytes, 0, "RIFF") && at(bytes, 8, "WEBP")) return ImageFormat::Webp;
  if (at(bytes, 0, std::string_view("II*\0", 4)) || at(bytes, 0, std::string_view("MM\0*", 4))) {
    return ImageFormat::Tiff;
  }
  if (at(bytes, 0, "BM")) return ImageFormat::Bmp;
  if (at(bytes, 4, "ftyp") && bytes.size() >= 12) {
    static constexpr std::array<std::string_view, 8> kBrands{"heic", "heix", "hevc", "hevx",
                                                             "mif1", "msf1", "avif", "avis"};
    const std::string_view brand = bytes.substr(8, 4);
    if (std::find(kBrands.begin(), kBrands.end(), brand) != kBrands.end()) return ImageFormat::Heif;
  }
  return ImageFormat::Unknown;
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Webp: return "webp";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Heif: return "heif";
    case ImageFormat::Unknown: return "";
  }
  return "";
}

// The EXIF orientation (2 to 8) that turns or mirrors the stored pixels into
// the picture as shown; 1 when there is none.
int display_orientation(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  return orientation >= 2 && orientation <= 8 ? orientation : 1;
}

// How a file is opened: as the picture is shown (the EXIF orientation applied
// once, the tag gone), or its stored pixels read once from top to bottom.
enum class OpenAs { Displayed, StoredSequential };

Result<VImage> open_image_with(std::string_view bytes, int jpeg_shrink, OpenAs open_as = OpenAs::Displayed) {
  ensure_vips();
  const ImageFormat format = sniff_image_format(bytes);
  const auto loader = std::find_if(kLoaders.begin(), kLoaders.end(), [&](const Loader& l) { return l.format == format; });
  if (loader == kLoaders.end()) return fail("The image format could not be determined");
  return vips_try([&] {
    BorrowedBlob blob(bytes);
    VImage out;
    auto* options = VImage::option()->set("buffer", blob.get())->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (format == ImageFormat::Jpeg && jpeg_shrink > 1) options->set("shrink", jpeg_shrink);
    if (open_as == OpenAs::StoredSequential) options->set("access", VIPS_ACCESS_SEQUENTIAL);
    VImage::call(loader->operation, options->set("out", &out));
    // Sizes, crops, turns and every output then work on what the user sees;
    // the turned image carries no orientation that would turn it again.
    if (open_as == OpenAs::Displayed && display_orientation(out) != 1) out = out.autorot();
    return out;
  });
}

Result<VImage> open_image_header(std::string_view bytes) { return open_image_with(bytes, 1); }

Status check_image_decodes(std::string_view bytes) {
  if (bytes.empty()) return fail("the file is empty");
  // A JPEG's reduced decode still reads every coded block, so a cut file fails as well.
  auto image = open_image_with(bytes, kMaxJpegShrink, OpenAs::StoredSequential);
  if (!image) return fail(image.error());
  // Pulls every row through the decoder without holding the image.
  auto decoded = vips_try([&] { return image->avg(); });
  if (!decoded) return fail(decoded.error());
  return ok();
}

namespace {

ImageHeader header_of(const VImage& image, std::string_view bytes) {
  const uint64_t decoded = static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height()) *
                           static_cast<uint64_t>(image.bands()) * vips_format_sizeof(image.format());
  return ImageHeader{static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()),
                     sniff_image_format(bytes), decoded};
}

}  // namespace

Status check_decoded_size(const ImageHeader& header) {
  if (header.decoded_bytes > kMaxDecodedImageBytes) {
    return fail("Memory limit exceeded: the image needs " + std::to_string(header.decoded_bytes) +
                " bytes, more than " + std::to_string(kMaxDecodedImageBytes));
  }
  return ok();
}

// Decoded into memory within the allocation limit (judged on the full size).
Result<VImage> decode_into_memory(std::string_view bytes, int jpeg_shrink) {
  auto header = open_image_header(bytes);
  if (!header) return fail(header.error());
  if (auto fits = check_decoded_size(header_of(*header, bytes)); !fits) return fail(fits.error());
  auto image = jpeg_shrink > 1 ? open_image_with(bytes, jpeg_shrink) : std::move(header);
  if (!image) return fail(image.error());
  return vips_try([&] { return plain_layout(*image).copy_memory(); });
}

Result<VImage> decode_image(std::string_view bytes) { return decode_into_memory(bytes, 1); }

Result<VImage> decode_image_for_preview(std::string_view bytes, uint32_t target_longest) {
  int shrink = 1;
  if (sniff_image_format(bytes) == ImageFormat::Jpeg) {
    if (auto header = probe_image_header(bytes)) {
      const uint64_t longest = std::max(header->width, header->height);
      while (shrink < kMaxJpegShrink && longest / (shrink * 2) >= 2 * uint64_t{target_longest}) shrink *= 2;
    }
  }
  return decode_into_memory(bytes, shrink);
}

Result<VImage> decode_image_source(const AppHandle& app, std::string_view source) {
  auto read = read_image_source_bytes(app, source);
  if (!read) return fail(read.error());
  auto image = decode_image(read->bytes);
  if (!image) return fail("Failed to decode image source: " + image.error());
  return image;
}

bool has_alpha_band(const VImage& image) { return image.bands() == 2 || image.bands() == 4; }

Result<VImage> to_rgba8(const VImage& image) {
  return vips_try([&] { return rgba8(image); });
}

Result<VImage> to_rgb8(const VImage& image) {
  return vips_try([&] { return rgb8(image); });
}

Result<VImage> fast_resize_rgba(const VImage& image, uint32_t width, uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  auto resized = vips_try([&] {
    const bool same = static_cast<uint32_t>(image.width()) == width && static_cast<uint32_t>(image.height()) == height;
    if (same) return rgba8(image).copy_memory();
    if (!has_alpha_band(image)) {
      // Opaque: premultiplying by a constant 255 changes nothing, so the
      // colour channels are filtered directly.
      return resize_exact(rgb8(image), width, height, VIPS_KERNEL_LINEAR).bandjoin_const({255}).copy_memory();
    }
    VImage premultiplied = rgba8(image).premultiply();
    VImage filtered = resize_exact(premultiplied, width, height, VIPS_KERNEL_LINEAR);
    return filtered.unpremultiply().linear(1.0, 0.5).cast(VIPS_FORMAT_UCHAR).copy_memory();
  });
  if (!resized) return fail("Failed to run fast image resize: " + resized.error());
  if (static_cast<uint32_t>(resized->width()) != width || static_cast<uint32_t>(resized->height()) != height) {
    return fail("Failed to build RGBA image from resized buffer");
  }
  return resized;
}

Result<VImage> fit_resize_rgba(const VImage& image, uint32_t width, uint32_t height) {
  return vips_try([&] {
    const double ratio = std::min(static_cast<double>(std::max<uint32_t>(width, 1)) / image.width(),
                                  static_cast<double>(std::max<uint32_t>(height, 1)) / image.height());
    const double fitted_w = std::max(1.0, std::round(image.width() * ratio));
    const double fitted_h = std::max(1.0, std::round(image.height() * ratio));
    VImage out = image.resize(fitted_w / image.width(), VImage::option()
                                                            ->set("vscale", fitted_h / image.height())
                                                            ->set("kernel", VIPS_KERNEL_LINEAR));
    return rgba8(out).copy_memory();
  });
}

Result<std::string> encode_png(const VImage& image) {
  auto memory = vips_try([&] {
    VImage plain = image;
    if (plain.format() != VIPS_FORMAT_UCHAR && plain.format() != VIPS_FORMAT_USHORT) {
      plain = plain.cast(VIPS_FORMAT_UCHAR);
    }
    if (plain.bands() > 4) plain = plain.extract_band(0, VImage::option()->set("n", 4));
    return plain.copy_memory();
  });
  if (!memory) return fail(memory.error());
  const PngPixels pixels{static_cast<const uint8_t*>(memory->data()), static_cast<uint32_t>(memory->width()),
                         static_cast<uint32_t>(memory->height()), memory->bands(),
                         memory->format() == VIPS_FORMAT_USHORT ? 16 : 8};
  return write_png(pixels, PngWriteOptions{});
}

Result<std::string> encode_jpeg(const VImage& rgb, int quality) {
  return vips_try([&] {
    return save_to_buffer(rgb, ".jpg", VImage::option()->set("Q", std::clamp(quality, 1, 100))->set("strip", true));
  });
}

Result<std::string> encode_webp_lossless(const VImage& image) {
  return vips_try([&] {
    return save_to_buffer(image, ".webp", VImage::option()->set("lossless", true)->set("strip", true));
  });
}

Result<VImage> image_from_rgba(const std::string& pixels, uint32_t width, uint32_t height) {
  ensure_vips();
  if (pixels.size() != static_cast<size_t>(width) * height * 4) return fail("RGBA buffer size does not match");
  return vips_try([&] {
    return VImage::new_from_memory(const_cast<char*>(pixels.data()), pixels.size(), static_cast<int>(width),
                                   static_cast<int>(height), 4, VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
  });
}

Result<std::string> image_pixels(const VImage& image) {
  return vips_try([&] {
    size_t size = 0;
    void* memory = to_8bit(image).write_to_memory(&size);
    std::string out(static_cast<const char*>(memory), size);
    g_free(memory);
    return out;
  });
}

Result<ImageHeader> probe_image_header(std::string_view bytes) {
  auto image = open_image_header(bytes);
  if (!image) return fail(image.error());
  return header_of(*image, bytes);
}

Result<PixelLayout> decode_pixel_layout(std::string_view bytes) {
  auto image = decode_image(bytes);
  if (!image) return fail(image.error());
  return PixelLayout{static_cast<uint32_t>(image->width()), static_cast<uint32_t>(image->height()), image->bands(),
                     image->format() == VIPS_FORMAT_USHORT ? 16 : 8};
}

Result<RgbaImage> decode_rgba8(std::string_view bytes) {
  auto image = decode_image(bytes);
  if (!image) return fail(image.error());
  auto rgba = to_rgba8(*image);
  if (!rgba) return fail(rgba.error());
  auto pixels = image_pixels(*rgba);
  if (!pixels) return fail(pixels.error());
  return RgbaImage{static_cast<uint32_t>(rgba->width()), static_cast<uint32_t>(rgba->height()), std::move(*pixels)};
}

Result<std::string> encode_rgba8(const RgbaImage& image, ImageFormat format, int quality) {
  auto vimage = image_from_rgba(image.pixels, image.width, image.height);
  if (!vimage) return fail(vimage.error());
  switch (format) {
    case ImageFormat::Jpeg: {
      auto rgb = to_rgb8(*vimage);
      if (!rgb) return fail(rgb.error());
      return encode_jpeg(*rgb, quality);
    }
    case ImageFormat::Webp: return encode_webp_lossless(*vimage);
    case ImageFormat::Png: return encode_png(*vimage);
    case ImageFormat::Gif:
      return vips_try([&] { return save_to_buffer(*vimage, ".gif", vips::VImage::option()->set("strip", true)); });
    default: return fail("Unsupported output format");
  }
}

namespace {

// Helper threads of every data-parallel loop in the process together. Past
// one per core they add no speed, only stacks and allocator arenas, and loops
// multiply them: each tile of a split encodes with a loop of its own, and
// several commands' loops run at once (hundreds of threads and gigabytes of
// address space for one large split, where the cores bound the work anyway).
std::atomic<size_t> g_running_helpers{0};

size_t most_helpers() {
  static const size_t most = std::max<size_t>(std::thread::hardware_concurrency(), 1) - 1;
  return most;
}

bool take_helper_slot() {
  size_t running = g_running_helpers.load();
  do {
    if (running >= most_helpers()) return false;
  } while (!g_running_helpers.compare_exchange_weak(running, running + 1));
  return true;
}

void release_helper_slot() { g_running_helpers.fetch_sub(1); }

}  // namespace

Status parallel_for(size_t count, size_t max_threads, const std::function<void(size_t)>& task) {
  const size_t threads = std::min(count, std::max<size_t>(max_threads, 1));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  std::string failure;
  auto lane = [&] {
    for (size_t i = next.fetch_add(1); i < count && !failed.load(); i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (const std::exception& error) {
        std::lock_guard lock(failure_mutex);
        if (!failed.exchange(true)) failure = error.what();
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failed.exchange(true)) failure = "unknown error";
      }
    }
  };
  // This thread takes a lane itself. Helpers start while the process has a
  // helper slot free; one that cannot start (no memory for its stack, too many
  // threads) leaves its share to the lanes that run.
  std::vector<std::thread> helpers;
  if (threads > 1) {
    ensure_vips();  // the helper threads release libvips' per-thread state on exit
    try {
      helpers.reserve(threads - 1);
    } catch (const std::exception&) {
      // No room for the list: this thread does the work alone.
    }
    while (helpers.size() + 1 < threads && helpers.size() < helpers.capacity() && take_helper_slot()) {
      try {
        fault_point(kThreadStartFault, kImageCodecThreads);
        helpers.emplace_back([&] {
          lane();
          vips_thread_shutdown();
          release_helper_slot();
        });
      } catch (const std::exception& error) {
        release_helper_slot();
        // Whatever happens to the line, the helpers that started are joined below.
        log::without_throwing([&] {
          log::warn(kImageLogTarget, "image work runs on fewer threads",
                    {log::number("threads", static_cast<int64_t>(helpers.size() + 1)), log::text("error", error.what())});
        });
        break;
      }
    }
  }
  lane();
  for (auto& helper : helpers) helper.join();
  if (failed.load()) return fail(failure);
  return ok();
}

}  // namespace vz
