// The image codec over libvips: signature-based loader choice, the allocation
// limit and the budget the decodes in flight share, the worker lanes every
// evaluation takes from the shared helper slots, layout conversions, the
// exact-size resize and the encoders.
#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "images/bilinear.hpp"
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

// Helper threads of every data-parallel loop in the process, and the codec's
// own worker threads, together. Past one per core they add no speed, only
// stacks and allocator arenas, and loops multiply them: each tile of a split
// encodes with a loop of its own, and several commands' loops and decodes run
// at once (hundreds of threads and gigabytes of address space for one large
// split, or for a few dozen image commands at once, where the cores bound the
// work anyway).
class HelperSlots {
 public:
  // A slot, when fewer than `most` are taken.
  bool try_take(size_t most) {
    std::lock_guard lock(mutex_);
    if (taken_ >= most) return false;
    ++taken_;
    return true;
  }
  // Waits until fewer than `most` are taken, then takes a slot.
  void take(size_t most) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return taken_ < most; });
    ++taken_;
  }
  void give_back(size_t count) {
    {
      std::lock_guard lock(mutex_);
      taken_ -= count;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t taken_ = 0;
};

HelperSlots g_helper_slots;

size_t most_helpers() {
  static const size_t most = std::max<size_t>(std::thread::hardware_concurrency(), 1) - 1;
  return most;
}

// Set on the helper threads of parallel_for: the slot such a thread holds
// stands for the codec worker its own evaluations run on, so it never waits
// for another (it may be what the waiting ones wait for).
thread_local bool t_holds_helper_slot = false;

// The codec workers of one evaluation: on a helper thread its own slot, else
// one slot waited for (the caller sleeps while the worker runs) and whatever
// others are free. On one core there is still the one worker.
class CodecLanes {
 public:
  CodecLanes() {
    if (t_holds_helper_slot) return;
    const size_t most = std::max<size_t>(most_helpers(), 1);
    g_helper_slots.take(most);
    owned_ = 1;
    while (owned_ < most && g_helper_slots.try_take(most)) ++owned_;
  }
  ~CodecLanes() {
    if (owned_ > 0) g_helper_slots.give_back(owned_);
  }
  CodecLanes(const CodecLanes&) = delete;
  CodecLanes& operator=(const CodecLanes&) = delete;

  // `image` as the sink of an evaluation that runs on these workers (the
  // codec reads the count from the image it evaluates).
  [[nodiscard]] VImage applied_to(const VImage& image) const {
    VImage lane = image.copy();
    lane.set(VIPS_META_CONCURRENCY, static_cast<int>(std::max<size_t>(owned_, 1)));
    return lane;
  }

 private:
  size_t owned_ = 0;
};

bool is_in_memory(const VImage& image) {
  const VipsImageType type = image.get_image()->dtype;
  return type == VIPS_IMAGE_SETBUF || type == VIPS_IMAGE_SETBUF_FOREIGN || type == VIPS_IMAGE_MMAPIN ||
         type == VIPS_IMAGE_MMAPINRW;
}

uint64_t number_after(const std::string& text, std::string_view label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + label.size(), nullptr, 10);
}

std::string small_file(const char* path) {
  std::string text(4096, '\0');
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// What memory still holds for decodes: the room the address-space limit
// leaves (when there is one) and what the system has available, the less of
// the two.
uint64_t memory_room() {
  uint64_t room = std::numeric_limits<uint64_t>::max();
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t used = number_after(small_file("/proc/self/status"), "VmSize:") << 10;
    room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  }
  if (const uint64_t available = number_after(small_file("/proc/meminfo"), "MemAvailable:") << 10; available > 0) {
    room = std::min(room, available);
  }
  return room;
}

// The decodes in flight and the budget they share: the codec's budget, or
// half the room memory still holds when that is less (the encoders and the
// threads of the work need room of their own). A decode that does not fit
// waits, in the order of arrival, until enough of the others are gone (one
// alone always runs); a thread that holds a share already, or a helper slot,
// takes its share at once (it may be what the others wait for), so the budget
// can only be passed by a decode made while another is held.
class DecodeBudget {
 public:
  // One decode's part of the budget, given back when it goes.
  class Share {
   public:
    Share(DecodeBudget* budget, uint64_t bytes, std::shared_ptr<std::atomic<int>> holder)
        : budget_(budget), bytes_(bytes), holder_(std::move(holder)) {}
    ~Share() {
      if (budget_ != nullptr) budget_->give_back(bytes_, *holder_);
    }
    Share(Share&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_), holder_(std::move(other.holder_)) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    Share& operator=(Share&&) = delete;

   private:
    DecodeBudget* budget_;
    uint64_t bytes_;
    std::shared_ptr<std::atomic<int>> holder_;  // the shares the taking thread holds
  };

  [[nodiscard]] Share take(uint64_t bytes) {
    bytes = std::min(bytes, kMaxDecodedImageBytes);
    std::unique_lock lock(mutex_);
    if (shares_of_this_thread()->load() == 0 && !t_holds_helper_slot) {
      const uint64_t turn = next_turn_++;
      changed_.wait(lock, [&] {
        return turn == serving_ &&
               (in_flight_ == 0 || in_flight_ + bytes <= std::min(kMaxDecodedImageBytes, memory_room() / 2));
      });
      ++serving_;
      changed_.notify_all();  // the next in line may fit as well
    }
    in_flight_ += bytes;
    shares_of_this_thread()->fetch_add(1);
    return Share(this, bytes, shares_of_this_thread());
  }

 private:
  static const std::shared_ptr<std::atomic<int>>& shares_of_this_thread() {
    thread_local const auto shares = std::make_shared<std::atomic<int>>(0);
    return shares;
  }

  void give_back(uint64_t bytes, std::atomic<int>& holder) {
    {
      std::lock_guard lock(mutex_);
      in_flight_ -= bytes;
    }
    holder.fetch_sub(1);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t in_flight_ = 0;
  uint64_t next_turn_ = 0;
  uint64_t serving_ = 0;
};

DecodeBudget g_decode_budget;

// The share stays with the decoded image: it is given back when the image,
// and every image made from it, is gone.
void keep_share_with(const VImage& image, DecodeBudget::Share share) {
  g_object_set_data_full(G_OBJECT(image.get_image()), "vz-decode-share", new DecodeBudget::Share(std::move(share)),
                         [](gpointer held) { delete static_cast<DecodeBudget::Share*>(held); });
}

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

// An 8-bit RGBA image over `pixels`, which it keeps until it (and every image
// made from it) is gone.
VImage rgba_image_holding(std::string pixels, uint32_t width, uint32_t height) {
  auto held = std::make_unique<std::string>(std::move(pixels));
  VImage image = VImage::new_from_memory(held->data(), held->size(), static_cast<int>(width), static_cast<int>(height),
                                         4, VIPS_FORMAT_UCHAR);
  image.get_image()->Type = VIPS_INTERPRETATION_sRGB;
  g_object_set_data_full(G_OBJECT(image.get_image()), "vz-pixels", held.release(),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  return image;
}

std::string save_to_buffer(const VImage& image, const char* suffix, vips::VOption* options) {
  void* buffer = nullptr;
  size_t length = 0;
  const CodecLanes lanes;
  lanes.applied_to(image).write_to_buffer(suffix, &buffer, &length, options);
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

}  // namespace

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("vellumora-vurevo") != 0) return;
    // Results of loaders from memory must never be shared between calls.
    vips_cache_set_max(0);
    // An evaluation runs on the workers CodecLanes gives it; one outside
    // those (inside a loader, say) gets a single one.
    vips_concurrency_set(1);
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

VImage memory_copy(const VImage& image) {
  if (is_in_memory(image)) return image;
  const CodecLanes lanes;
  return lanes.applied_to(image).copy_memory();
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
  auto decoded = vips_try([&] {
    const CodecLanes lanes;
    return lanes.applied_to(*image).avg();
  });
  if (!decoded) return fail(decoded.error());
  return ok();
}

namespace {

// What a decode at 1/`shrink` of the size holds at most (see ImageHeader).
uint64_t decode_bytes_at(const ImageHeader& header, int shrink) {
  const auto side = [shrink](uint32_t length) {
    return static_cast<uint32_t>((uint64_t{length} + shrink - 1) / shrink);
  };
  return decoded_bytes_of(side(header.width), side(header.height), header.bytes_per_pixel);
}

ImageHeader header_of(const VImage& image, std::string_view bytes) {
  ImageHeader header{static_cast<uint32_t>(image.width()),
                     static_cast<uint32_t>(image.height()),
                     sniff_image_format(bytes),
                     static_cast<uint32_t>(image.bands() * vips_format_sizeof(image.format())),
                     0,
                     static_cast<uint32_t>(image.bands())};
  header.decoded_bytes = decode_bytes_at(header, 1);
  return header;
}

Status check_decode_bytes(uint64_t needed) {
  if (needed > kMaxDecodedImageBytes) {
    return fail("Memory limit exceeded: the image needs " + std::to_string(needed) + " bytes, more than " +
                std::to_string(kMaxDecodedImageBytes));
  }
  return ok();
}

// A JPEG is decoded at 1/2, 1/4 or 1/8 when at least twice the target remains.
int preview_jpeg_shrink(const ImageHeader& header, uint32_t target_longest) {
  int shrink = 1;
  if (header.format != ImageFormat::Jpeg) return shrink;
  const uint64_t longest = std::max(header.width, header.height);
  while (shrink < kMaxJpegShrink && longest / (shrink * 2) >= 2 * uint64_t{target_longest}) shrink *= 2;
  return shrink;
}

// Decoded into memory within the budget (a JPEG reduced for a preview whose
// longer side will be `preview_longest`): the stored pixels are read once from
// top to bottom into the plain layout (the decoder never holds a copy of its
// own), and turned as shown from that copy.
Result<VImage> decode_into_memory(std::string_view bytes, std::optional<uint32_t> preview_longest) {
  auto header = probe_image_header(bytes);
  if (!header) return fail(header.error());
  const int jpeg_shrink = preview_longest ? preview_jpeg_shrink(*header, *preview_longest) : 1;
  const uint64_t needed = decode_bytes_at(*header, jpeg_shrink);
  if (auto fits = check_decode_bytes(needed); !fits) return fail(fits.error());
  DecodeBudget::Share share = g_decode_budget.take(needed);
  auto image = open_image_with(bytes, jpeg_shrink, OpenAs::StoredSequential);
  if (!image) return fail(image.error());
  return vips_try([&] {
    VImage decoded = memory_copy(plain_layout(*image));
    if (display_orientation(decoded) != 1) decoded = memory_copy(decoded.autorot());
    keep_share_with(decoded, std::move(share));
    return decoded;
  });
}

}  // namespace

uint64_t decoded_bytes_of(uint32_t width, uint32_t height, uint32_t bytes_per_pixel) {
  const uint64_t per_pixel = uint64_t{bytes_per_pixel} + std::max<uint64_t>(bytes_per_pixel, 4);
  return uint64_t{width} * height * per_pixel;
}

Status check_decoded_size(const ImageHeader& header) { return check_decode_bytes(header.decoded_bytes); }

Result<VImage> decode_image(std::string_view bytes) { return decode_into_memory(bytes, std::nullopt); }

Result<VImage> decode_image_for_preview(std::string_view bytes, uint32_t target_longest) {
  return decode_into_memory(bytes, target_longest);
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
  if (static_cast<uint32_t>(image.width()) == width && static_cast<uint32_t>(image.height()) == height) {
    auto same = vips_try([&] { return memory_copy(rgba8(image)); });
    if (!same) return fail("Failed to run fast image resize: " + same.error());
    return same;
  }
  auto source = vips_try([&] { return memory_copy(image); });
  if (!source) return fail("Failed to run fast image resize: " + source.error());
  const PixelRows rows{static_cast<const uint8_t*>(source->data()),
                       static_cast<uint32_t>(source->width()),
                       static_cast<uint32_t>(source->height()),
                       source->bands(),
                       source->format() == VIPS_FORMAT_USHORT ? 16 : (source->format() == VIPS_FORMAT_UCHAR ? 8 : 0),
                       VIPS_IMAGE_SIZEOF_LINE(source->get_image())};
  auto pixels = resize_bilinear_rgba(rows, width, height);
  if (!pixels) return fail("Failed to run fast image resize: " + pixels.error());
  auto resized = vips_try([&] { return rgba_image_holding(std::move(*pixels), width, height); });
  if (!resized) return fail("Failed to build RGBA image from resized buffer");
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
    return memory_copy(rgba8(out));
  });
}

Result<std::string> encode_png(const VImage& image, const PngWriteOptions& options) {
  auto memory = vips_try([&] {
    VImage plain = image;
    if (plain.format() != VIPS_FORMAT_UCHAR && plain.format() != VIPS_FORMAT_USHORT) {
      plain = plain.cast(VIPS_FORMAT_UCHAR);
    }
    if (plain.bands() > 4) plain = plain.extract_band(0, VImage::option()->set("n", 4));
    return memory_copy(plain);
  });
  if (!memory) return fail(memory.error());
  const PngPixels pixels{static_cast<const uint8_t*>(memory->data()),
                         static_cast<uint32_t>(memory->width()),
                         static_cast<uint32_t>(memory->height()),
                         memory->bands(),
                         memory->format() == VIPS_FORMAT_USHORT ? 16 : 8,
                         static_cast<size_t>(VIPS_IMAGE_SIZEOF_LINE(memory->get_image()))};
  return write_png(pixels, options);
}

Result<std::string> encode_png_area(const VImage& image, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  const bool plain =
      (image.format() == VIPS_FORMAT_UCHAR || image.format() == VIPS_FORMAT_USHORT) && image.bands() <= 4;
  if (!plain || !is_in_memory(image)) {
    auto area = vips_try([&] {
      return image.extract_area(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                                static_cast<int>(height));
    });
    if (!area) return fail(area.error());
    return encode_png(*area);
  }
  // Straight from the rows in memory: the area is never copied out.
  const auto line = static_cast<size_t>(VIPS_IMAGE_SIZEOF_LINE(image.get_image()));
  const auto pel = static_cast<size_t>(VIPS_IMAGE_SIZEOF_PEL(image.get_image()));
  const PngPixels pixels{static_cast<const uint8_t*>(image.data()) + top * line + left * pel,
                         width,
                         height,
                         image.bands(),
                         image.format() == VIPS_FORMAT_USHORT ? 16 : 8,
                         line};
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
    return memory_copy(VImage::new_from_memory(const_cast<char*>(pixels.data()), pixels.size(), static_cast<int>(width),
                                               static_cast<int>(height), 4, VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  });
}

Result<std::string> image_pixels(const VImage& image) {
  // Rows computed at a time: a small buffer beside the answer.
  constexpr int kStripRows = 64;
  return vips_try([&] {
    const VImage eight = to_8bit(image);
    const size_t row_bytes = static_cast<size_t>(eight.width()) * eight.bands();
    std::string out(row_bytes * eight.height(), '\0');
    const vips::VRegion region = eight.region();
    for (int top = 0; top < eight.height(); top += kStripRows) {
      const int rows = std::min(kStripRows, eight.height() - top);
      region.prepare(0, top, eight.width(), rows);
      for (int y = top; y < top + rows; ++y) std::memcpy(out.data() + y * row_bytes, region.addr(0, y), row_bytes);
    }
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
    while (helpers.size() + 1 < threads && helpers.size() < helpers.capacity() &&
           g_helper_slots.try_take(most_helpers())) {
      try {
        fault_point(kThreadStartFault, kImageCodecThreads);
        helpers.emplace_back([&] {
          t_holds_helper_slot = true;
          lane();
          vips_thread_shutdown();
          g_helper_slots.give_back(1);
        });
      } catch (const std::exception& error) {
        g_helper_slots.give_back(1);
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
