// Loading guarded local images as data URLs and copying images to the clipboard.
#include "images/load.hpp"

#include "images/common.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "files/path_guard.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/window.hpp"

namespace vz {
namespace {

// From the name alone, compared exactly after lower-casing.
std::string load_mime_type(const std::string& path) {
  const std::string extension = ascii_lower(raw_path_extension(path).value_or(""));
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "webp") return "image/webp";
  // Any other extension, or none at all, is labelled PNG without a look at the bytes.
  return "image/png";
}

}  // namespace

// The path must pass the guard before anything is read, and from then on the resolved path is
// used, also for the MIME type, not the text that was passed in.
Result<std::string> load_image(AppHandle&, const std::string& file_path) {
  log::info(kImageLogTarget, "Loading image from: " + describe_source_for_log(file_path));
  auto roots = image_source_allowed_roots();
  if (!roots) return fail(roots.error());
  auto guarded = resolve_guarded_local_path(trim_unicode(file_path), *roots);
  if (!guarded) return fail("Path validation failed: " + guarded.error());
  const std::string prefix = "data:" + load_mime_type(guarded->path) + ";base64,";
  // The cap bounds the answer, so the source may be only three quarters of it.
  auto bytes = read_guarded_file(*guarded, max_base64_source_bytes(prefix.size()));
  if (!bytes) return fail("Failed to read file: " + bytes.error());
  // An empty file is a failure here, not a data URL with nothing after the comma.
  if (bytes->empty()) return fail(std::string(kEmptyImageSourceText));
  return base64_answer(prefix, *bytes);
}

Status copy_image_source_to_clipboard(AppHandle& app, const std::string& source) {
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  auto image = decode_image(read->bytes);
  if (!image) return fail("Failed to decode image source: " + image.error());
  auto rgba = to_rgba8(*image);
  // Folds a failed conversion into the pixel result, so the one check below covers both steps and
  // image_pixels never runs on a missing image.
  auto pixels = rgba ? image_pixels(*rgba) : Result<std::string>(fail(rgba.error()));
  if (!pixels) return fail("Failed to decode image source: " + pixels.error());
  // Tested after decoding, so a bad image is reported as such even when no window is open.
  if (app.window == nullptr) return fail("Failed to write image into clipboard: no window is open");
  // The pixel text is moved into the clipboard image, while the dimensions still come from rgba;
  // pixels must not be used after this.
  const RgbaImage clipboard{static_cast<uint32_t>(rgba->width()), static_cast<uint32_t>(rgba->height()),
                            std::move(*pixels)};
  if (auto written = app.window->set_clipboard_image(clipboard); !written) {
    return fail("Failed to write image into clipboard: " + written.error());
  }
  return ok();
}

}  // namespace vz
