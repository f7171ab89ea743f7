// Filtering and strip-parallel deflate of PNG rows, and the chunk framing.
#include "images/png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "images/codec.hpp"

namespace vz {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// Strips smaller than this are not worth a thread of their own.
constexpr size_t kMinStripBytes = 256 * 1024;
// The deflate window: each strip is primed with this much of what precedes it.
constexpr size_t kWindowBytes = 32 * 1024;
// IDAT chunks are cut at this size.
constexpr size_t kMaxIdatBytes = 8u << 20;

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

int color_type_of(int channels) {
  switch (channels) {
    case 1: return 0;
    case 2: return 4;
    case 3: return 2;
    default: return 6;
  }
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Row `y` in PNG sample order (16-bit samples big-endian).
void load_row(const PngPixels& px, uint32_t y, size_t row_bytes, uint8_t* out) {
  const uint8_t* src = px.data + static_cast<size_t>(y) * row_bytes;
  if (px.bits_per_sample == 8) {
    std::copy(src, src + row_bytes, out);
    return;
  }
  for (size_t i = 0; i < row_bytes; i += 2) {
    uint16_t sample;
    std::memcpy(&sample, src + i, 2);
    out[i] = static_cast<uint8_t>(sample >> 8);
    out[i + 1] = static_cast<uint8_t>(sample & 0xFF);
  }
}

// One filter over a whole row; `type` is the PNG filter number.
void apply_filter(int type, const uint8_t* cur, const uint8_t* prev, size_t row_bytes, size_t bpp, uint8_t* dst) {
  const size_t lead = std::min(bpp, row_bytes);
  switch (type) {
    case 0:
      std::copy(cur, cur + row_bytes, dst);
      break;
    case 1:
      std::copy(cur, cur + lead, dst);
      for (size_t i = bpp; i < row_bytes; ++i) dst[i] = static_cast<uint8_t>(cur[i] - cur[i - bpp]);
      break;
    case 2:
      for (size_t i = 0; i < row_bytes; ++i) dst[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < lead; ++i) dst[i] = static_cast<uint8_t>(cur[i] - (prev[i] >> 1));
      for (size_t i = bpp; i < row_bytes; ++i) {
        dst[i] = static_cast<uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
      }
      break;
    default:
      for (size_t i = 0; i < lead; ++i) dst[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      for (size_t i = bpp; i < row_bytes; ++i) {
        dst[i] = static_cast<uint8_t>(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      }
      break;
  }
}

// Sum of the filtered bytes read as signed values, the usual measure of how well a row will deflate.
uint64_t filter_cost(const uint8_t* row, size_t row_bytes) {
  uint64_t cost = 0;
  for (size_t i = 0; i < row_bytes; ++i) cost += row[i] < 128 ? row[i] : 256 - row[i];
  return cost;
}

// Filters `cur` against `prev` into out[0] (the filter type) and out[1..].
void filter_row(const uint8_t* cur, const uint8_t* prev, size_t row_bytes, size_t bpp, PngRowFilter mode,
                uint8_t* out, std::vector<uint8_t>& scratch) {
  if (mode == PngRowFilter::Sub) {
    out[0] = 1;
    apply_filter(1, cur, prev, row_bytes, bpp, out + 1);
    return;
  }
  scratch.resize(row_bytes);
  uint64_t best_cost = UINT64_MAX;
  for (int type = 0; type <= 4; ++type) {
    uint8_t* target = type == 0 ? out + 1 : scratch.data();
    apply_filter(type, cur, prev, row_bytes, bpp, target);
    const uint64_t cost = filter_cost(target, row_bytes);
    if (cost < best_cost) {
      best_cost = cost;
      if (type != 0) std::copy(scratch.begin(), scratch.end(), out + 1);
      out[0] = static_cast<uint8_t>(type);
    }
  }
}

struct Strip {
  std::string deflated;
  uLong adler = 1;
  size_t length = 0;
  int status = Z_OK;
};

Strip deflate_strip(const std::string& filtered, size_t begin, size_t end, bool last, int level) {
  Strip strip;
  strip.length = end - begin;
  const auto* data = reinterpret_cast<const Bytef*>(filtered.data());
  strip.adler = adler32(adler32(0L, Z_NULL, 0), data + begin, static_cast<uInt>(strip.length));
  z_stream z{};
  if ((strip.status = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)) != Z_OK) return strip;
  if (begin > 0) {
    const size_t start = begin > kWindowBytes ? begin - kWindowBytes : 0;
    deflateSetDictionary(&z, data + start, static_cast<uInt>(begin - start));
  }
  strip.deflated.resize(deflateBound(&z, strip.length) + 16);
  z.next_in = const_cast<Bytef*>(data + begin);
  z.avail_in = static_cast<uInt>(strip.length);
  z.next_out = reinterpret_cast<Bytef*>(strip.deflated.data());
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  strip.status = (last ? result == Z_STREAM_END : result == Z_OK) ? Z_OK : Z_BUF_ERROR;
  strip.deflated.resize(strip.deflated.size() - z.avail_out);
  deflateEnd(&z);
  return strip;
}

// A chunk framed with its length and CRC.
std::string png_chunk_bytes(std::string_view type, std::string_view data) {
  std::string out;
  out.reserve(12 + data.size());
  put_be32(out, static_cast<uint32_t>(data.size()));
  out.append(type);
  out.append(data);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  put_be32(out, static_cast<uint32_t>(crc));
  return out;
}

Result<std::string> write_png_stream(const PngPixels& px, const PngWriteOptions& options) {
  if (px.width == 0 || px.height == 0 || px.channels < 1 || px.channels > 4 ||
      (px.bits_per_sample != 8 && px.bits_per_sample != 16)) {
    return fail("unsupported pixel layout for PNG");
  }
  const size_t bpp = static_cast<size_t>(px.channels) * (px.bits_per_sample / 8);
  const size_t row_bytes = px.width * bpp;
  const size_t stride = row_bytes + 1;
  const size_t threads = std::max<unsigned>(std::thread::hardware_concurrency(), 1);

  // Rows are filtered in bands side by side; each band reads the row above it.
  std::string filtered(stride * px.height, '\0');
  const size_t bands = std::min<size_t>(threads, px.height);
  auto filtering = parallel_for(bands, threads, [&](size_t band) {
    const uint32_t first = static_cast<uint32_t>(px.height * band / bands);
    const uint32_t last = static_cast<uint32_t>(px.height * (band + 1) / bands);
    std::vector<uint8_t> prev(row_bytes, 0), cur(row_bytes), scratch;
    if (first > 0) load_row(px, first - 1, row_bytes, prev.data());
    for (uint32_t y = first; y < last; ++y) {
      load_row(px, y, row_bytes, cur.data());
      filter_row(cur.data(), prev.data(), row_bytes, bpp, options.filter,
                 reinterpret_cast<uint8_t*>(filtered.data()) + y * stride, scratch);
      std::swap(prev, cur);
    }
  });
  if (!filtering) return fail(filtering.error());

  const size_t strip_count = std::clamp<size_t>(filtered.size() / kMinStripBytes, 1, threads);
  std::vector<Strip> strips(strip_count);
  auto deflating = parallel_for(strip_count, threads, [&](size_t i) {
    const size_t begin = filtered.size() * i / strip_count;
    const size_t end = filtered.size() * (i + 1) / strip_count;
    strips[i] = deflate_strip(filtered, begin, end, i + 1 == strip_count, options.deflate_level);
  });
  if (!deflating) return fail(deflating.error());

  std::string zlib_stream;
  zlib_stream.push_back(static_cast<char>(0x78));
  zlib_stream.push_back(static_cast<char>(0x9C));
  uLong adler = adler32(0L, Z_NULL, 0);
  for (const Strip& strip : strips) {
    if (strip.status != Z_OK) return fail("deflate failed");
    zlib_stream += strip.deflated;
    adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.length));
  }
  put_be32(zlib_stream, static_cast<uint32_t>(adler));

  std::string header;
  put_be32(header, px.width);
  put_be32(header, px.height);
  header.push_back(static_cast<char>(px.bits_per_sample));
  header.push_back(static_cast<char>(color_type_of(px.channels)));
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace

  std::string out(kSignature);
  out.reserve(zlib_stream.size() + 1024);
  out += png_chunk_bytes("IHDR", header);
  for (const PngChunk& chunk : options.after_header) out += png_chunk_bytes(chunk.type, chunk.data);
  for (size_t at = 0; at < zlib_stream.size(); at += kMaxIdatBytes) {
    out += png_chunk_bytes("IDAT", std::string_view(zlib_stream).substr(at, kMaxIdatBytes));
  }
  out += png_chunk_bytes("IEND", "");
  return out;
}

}  // namespace

Result<std::string> write_png(const PngPixels& px, const PngWriteOptions& options) {
  // Its buffers are as large as the image: running out of memory is this
  // encode's failure, never the caller's exception.
  try {
    return write_png_stream(px, options);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace vz
