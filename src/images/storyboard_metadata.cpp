// Writing the metadata PNG (the shared PNG writer, Sub filter, fast deflate), reading its text chunks by hand (CRCs
// checked, compressed text inflated with a cap), and the two commands.
#include "images/storyboard_metadata.hpp"

#include <zlib.h>

#include "images/persist.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "images/png_writer.hpp"
#include "storage/config.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Eight bytes with no NUL among them, so the view built from the literal has the full length.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// The zlib level of the fast deflate pass.
constexpr int kFastDeflateLevel = 1;

// PNG stores integers high byte first: 00 00 00 0D is 13. The step through uint8_t prevents sign
// extension of bytes above 0x7F. The caller must make sure that four bytes are there.
uint32_t read_be32(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

// Holds its own copy of the chunk body, without length, type or CRC. For these types the body
// starts with the keyword and its NUL.
struct TextChunk {
  std::string type;  // "tEXt", "iTXt" or "zTXt"
  std::string data;
};

// The text chunks before the first IDAT, with the structure checks of a PNG reader.
Result<std::vector<TextChunk>> text_chunks_before_pixels(std::string_view png) {
  if (png.size() < kPngSignature.size() || png.substr(0, kPngSignature.size()) != kPngSignature) {
    return fail("invalid PNG signature");
  }
  std::vector<TextChunk> chunks;
  size_t at = kPngSignature.size();
  bool first = true;
  for (;;) {
    // The subtraction cannot wrap, because a chunk is stepped over only after it was found to lie
    // wholly inside the buffer.
    if (png.size() - at < 8) return fail("unexpected end of file before the image data");
    const uint32_t length = read_be32(png, at);
    const std::string type(png.substr(at + 4, 4));
    if (length > 0x7FFFFFFFu) return fail("chunk length out of range");
    if (length > kMaxPngChunkBytes) return fail("chunk " + type + " exceeds the memory limit");
    // The 4 is the trailing CRC. The length is widened and compared with the bytes left, instead
    // of being added to the position, so a huge length cannot overflow the test.
    if (png.size() - at - 8 < static_cast<size_t>(length) + 4) {
      return fail("unexpected end of file before the image data");
    }
    if (first && (type != "IHDR" || length != 13)) return fail("the first chunk is not a valid IHDR");
    first = false;
    // Stops at the first IDAT without checking its CRC, so pixel data is not read here and text
    // chunks placed after it are not seen.
    if (type == "IDAT") return chunks;
    const std::string_view data = png.substr(at + 8, length);
    const uint32_t stored_crc = read_be32(png, at + 8 + length);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // length + 4 bytes.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    if (static_cast<uint32_t>(crc) != stored_crc) {
      // Critical chunks (upper-case first letter) must be intact; a damaged
      // ancillary chunk is ignored as if absent.
      if ((static_cast<unsigned char>(type[0]) & 0x20) == 0) return fail("CRC error in " + type + " chunk");
    } else if (type == "tEXt" || type == "iTXt" || type == "zTXt") {
      chunks.push_back({type, std::string(data)});
    } else if (type == "IEND") {
      return fail("unexpected end of file before the image data");
    }
    // Length, type and CRC add 12 bytes: an IHDR of 13 at position 8 takes 25, so the next chunk
    // starts at 33.
    at += 12 + static_cast<size_t>(length);
  }
}

// Inflates one zlib stream in 16 KiB pieces. Once inflateInit succeeds, each way out must call
// inflateEnd to release zlib's state; bytes after the end of the stream are ignored.
Result<std::string> inflate_capped(std::string_view data) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail("cannot start inflating");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    status = inflate(&stream, Z_NO_FLUSH);
    // Input that runs out early surfaces as Z_BUF_ERROR, since inflate can make no progress, so a
    // truncated stream cannot loop forever. The message is copied before the stream is released.
    if (status != Z_OK && status != Z_STREAM_END) {
      const std::string message = stream.msg != nullptr ? stream.msg : "corrupt deflate stream";
      inflateEnd(&stream);
      return fail(status == Z_BUF_ERROR ? "deflate stream ends early" : message);
    }
    out.append(buffer, sizeof(buffer) - stream.avail_out);
    // Checked after each piece, so the output overshoots the cap by at most one buffer before a
    // small input that expands hugely is refused.
    if (out.size() > kMaxInflatedMetadataBytes) {
      inflateEnd(&stream);
      return fail("inflated text exceeds " + std::to_string(kMaxInflatedMetadataBytes) + " bytes");
    }
  }
  inflateEnd(&stream);
  return out;
}

// Latin-1 bytes equal the first 256 code points, so two UTF-8 bytes are enough: 0xE9 becomes C3
// A9.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The keyword of a text chunk and where its remainder starts, if well formed.
std::optional<std::pair<std::string_view, size_t>> keyword_of(std::string_view data) {
  const size_t nul = data.find('\0');
  // PNG keywords are 1 to 79 bytes long. The returned offset skips the NUL, so a keyword of three
  // bytes has its remainder at 4.
  if (nul == std::string_view::npos || nul == 0 || nul > 79) return std::nullopt;
  return std::pair{data.substr(0, nul), nul + 1};
}

// Brings the three chunk types to UTF-8: tEXt and zTXt hold Latin-1 and are converted, while iTXt
// must already be UTF-8 and is rejected otherwise. The rest argument is the offset from
// keyword_of.
Result<std::string> metadata_text(const TextChunk& chunk, size_t rest) {
  const std::string_view data = std::string_view(chunk.data).substr(rest);
  if (chunk.type == "tEXt") return latin1_to_utf8(data);
  if (chunk.type == "zTXt") {
    if (data.empty()) return fail("Failed to decode zTXt metadata text: missing compression method");
    // The first byte after the keyword names the compression method; the zlib stream starts behind
    // it.
    auto inflated = inflate_capped(data.substr(1));
    if (!inflated) return fail("Failed to decode zTXt metadata text: " + inflated.error());
    return latin1_to_utf8(*inflated);
  }
  // iTXt: flag, method, language\0, translated keyword\0, text.
  if (data.size() < 2) return fail("Failed to decode PNG metadata: truncated iTXt chunk");
  const bool compressed = data[0] == 1;
  // The search starts at 2 to pass the flag and method bytes, which may be 0 themselves. With both
  // later fields empty, the NULs sit at 2 and 3 and the text starts at 4.
  const size_t language_end = data.find('\0', 2);
  const size_t translated_end =
      language_end == std::string_view::npos ? std::string_view::npos : data.find('\0', language_end + 1);
  if (translated_end == std::string_view::npos) return fail("Failed to decode PNG metadata: malformed iTXt chunk");
  const std::string_view text = data.substr(translated_end + 1);
  if (!compressed) {
    if (!is_valid_utf8(text)) return fail("Failed to decode PNG metadata: iTXt text is not UTF-8");
    return std::string(text);
  }
  auto inflated = inflate_capped(text);
  if (!inflated) return fail("Failed to decode iTXt metadata text: " + inflated.error());
  if (!is_valid_utf8(*inflated)) return fail("Failed to decode iTXt metadata text: text is not UTF-8");
  return inflated;
}

// Gives paths one form for comparison only; the lowered text should not be used to open a file.
std::string lowered_slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return ascii_lower(text);
}

}  // namespace

std::string write_storyboard_metadata(const StoryboardImageMetadata& metadata) {
  return write_json(encode_json(metadata));
}

namespace {

// Fast deflate, the Sub filter and the layout document in an iTXt chunk right after IHDR.
PngWriteOptions storyboard_png_options(const StoryboardImageMetadata& metadata) {
  // keyword, NUL, uncompressed, method 0, empty language, NUL, empty translated keyword, NUL, text
  std::string chunk(kStoryboardMetadataKeyword);
  // The explicit length is needed because a string built from the bare literal would end at its
  // first NUL and lose all five bytes.
  chunk.append(std::string("\0\0\0\0\0", 5));
  chunk += write_storyboard_metadata(metadata);
  PngWriteOptions options;
  options.deflate_level = kFastDeflateLevel;
  options.filter = PngRowFilter::Sub;
  // Placing the chunk after the header keeps it ahead of the pixels, the only region
  // text_chunks_before_pixels searches.
  options.after_header.push_back({"iTXt", std::move(chunk)});
  return options;
}

}  // namespace

Result<std::string> encode_storyboard_png(const RgbaImage& image, const StoryboardImageMetadata& metadata) {
  // The writer receives a bare pointer with width and height, so a short buffer has to be caught
  // here or it would be read past its end.
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return fail("Failed to write PNG header: the pixel buffer does not match the image size");
  }
  auto png =
      write_png(PngPixels{reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width, image.height, 4, 8},
                storyboard_png_options(metadata));
  if (!png) return fail("Failed to encode PNG pixels: " + png.error());
  return png;
}

Result<std::optional<StoryboardImageMetadata>> read_storyboard_png_metadata(std::string_view png) {
  auto chunks = text_chunks_before_pixels(png);
  if (!chunks) return fail("Failed to decode PNG metadata: " + chunks.error());
  // The type outranks the position in the file: a matching tEXt chunk wins over an iTXt chunk that
  // comes before it. Within one type, file order decides.
  for (std::string_view type : {"tEXt", "iTXt", "zTXt"}) {
    for (const TextChunk& chunk : *chunks) {
      if (chunk.type != type) continue;
      auto keyword = keyword_of(chunk.data);
      if (!keyword || keyword->first != kStoryboardMetadataKeyword) continue;
      // The first chunk with the keyword decides, even when it is broken.
      auto text = metadata_text(chunk, keyword->second);
      if (!text) return fail(text.error());
      auto metadata = decode_json_text<StoryboardImageMetadata>(*text);
      if (!metadata) return fail("Invalid storyboard metadata JSON: " + metadata.error());
      return std::optional<StoryboardImageMetadata>(std::move(*metadata));
    }
  }
  // No matching chunk is a normal result, an empty optional; an error means a damaged PNG,
  // unreadable text or invalid JSON.
  return std::optional<StoryboardImageMetadata>();
}

// Decides by path text alone whether a source lies in the storage tree's images folder, without
// looking at the disk. Asset references are resolved to their stored path first; a failed lookup
// counts as outside.
bool is_storage_image_source(std::string_view source) {
  std::string text(trim_unicode(source));
  if (text.empty()) return false;
  if (starts_with(text, "asset:")) {
    auto stored = lookup_image_asset_path(text.substr(6));
    if (!stored) return false;
    text = *stored;
  }
  std::string path = lowered_slashes(starts_with(text, "file://") ? file_url_to_path(text) : text);
  std::string_view relative = path;
  while (starts_with(relative, "./")) relative.remove_prefix(2);
  // Relative paths are matched by their first folder: ".\Images\a.png" becomes "images/a.png" and
  // counts as inside.
  if (relative == "images" || starts_with(relative, "images/")) return true;
  if (!starts_with(path, "/")) return false;
  auto root = effective_storage_root();
  if (!root) return false;
  std::string images = lowered_slashes(*root + "/images");
  while (images.size() > 1 && images.back() == '/') images.pop_back();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The added slash keeps sibling folders out: with images at "/data/images",
  // "/data/images2/a.png" does not match. Trailing slashes were removed above so that the folder
  // itself compares equal.
  return path == images || starts_with(path, images + "/");
}

Result<std::string> embed_storyboard_image_metadata(AppHandle& app, const std::string& source,
                                                    const StoryboardImageMetadata& metadata) {
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  // The image is decoded and written anew instead of having a chunk inserted, so sources in other
  // formats also end up as PNG.
  auto image = decode_image(read->bytes);
  if (!image) return fail("Failed to decode image for metadata embedding: " + image.error());
  // Written as 8-bit RGBA row by row from the decoded pixels, with no RGBA copy beside them.
  PngWriteOptions options = storyboard_png_options(metadata);
  options.as_rgba8 = true;
  auto png = encode_png(*image, options);
  if (!png) return fail("Failed to encode PNG pixels: " + png.error());
  // A source already in the images folder is stored with no subfolder given; one from elsewhere
  // goes to "assets".
  const std::optional<std::string> sub_dir =
      is_storage_image_source(trimmed) ? std::nullopt : std::optional<std::string>("assets");
  return persist_image_bytes(*png, "png", sub_dir);
}

Result<std::optional<StoryboardImageMetadata>> read_storyboard_image_metadata(AppHandle& app,
                                                                              const std::string& source) {
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  // Other formats answer "no metadata" instead of failing on the PNG signature check.
  if (read->extension != "png") return std::optional<StoryboardImageMetadata>();
  return read_storyboard_png_metadata(read->bytes);
}

}  // namespace vz
