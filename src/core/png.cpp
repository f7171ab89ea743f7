/*
 * Decodes a PNG in memory with libpng's simplified API: the first read yields the dimensions,
 * which size the buffer the second read fills.
 */
#include "core/png.hpp"

#include <png.h>

namespace vz {

Result<RgbaImage> decode_png_rgba(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(message.empty() ? std::string("invalid PNG") : message);
  }
  // Must precede PNG_IMAGE_SIZE, which depends on the format: 2 by 3 pixels at four bytes take 24.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(message.empty() ? std::string("invalid PNG") : message);
  }
  return out;
}

}  // namespace vz
