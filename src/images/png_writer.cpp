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
// Strips smaller than this are not worth a thread of their own; larger ones
// hold more beside the answer while they are made.
constexpr size_t kMinStripBytes = 256 * 1024;
constexpr size_t kMaxStripBytes = 1u << 20;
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

// Row `y` in PNG sample order (16-bit samples big-endian), or as 8-bit RGBA.
void load_row(const PngPixels& px, uint32_t y, bool as_rgba8, uint8_t* out) {
  const size_t sample_bytes = px.bits_per_sample / 8;
  const size_t source_bytes = size_t{px.width} * px.channels * sample_bytes;
  const uint8_t* src = px.data + static_cast<size_t>(y) * (px.stride != 0 ? px.stride : source_bytes);
  if (!as_rgba8) {
    if (px.bits_per_sample == 8) {
      std::copy(src, src + source_bytes, out);
      return;
    }
    for (size_t i = 0; i < source_bytes; i += 2) {
      uint16_t sample;
      std::memcpy(&sample, src + i, 2);
      out[i] = static_cast<uint8_t>(sample >> 8);
      out[i + 1] = static_cast<uint8_t>(sample & 0xFF);
    }
    return;
  }
  // The nearest 8-bit value of sample c of pixel x.
  auto at = [&](uint32_t x, int c) -> uint8_t {
    const uint8_t* sample = src + (static_cast<size_t>(x) * px.channels + c) * sample_bytes;
    if (sample_bytes == 1) return *sample;
    uint16_t wide;
    std::memcpy(&wide, sample, 2);
    return static_cast<uint8_t>((uint32_t{wide} * 2 + 257) / 514);
  };
  const bool grey = px.channels <= 2;
  const bool alpha = px.channels == 2 || px.channels == 4;
  for (uint32_t x = 0; x < px.width; ++x, out += 4) {
    out[0] = at(x, 0);
    out[1] = grey ? out[0] : at(x, 1);
    out[2] = grey ? out[0] : at(x, 2);
    out[3] = alpha ? at(x, px.channels - 1) : 255;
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

// Deflates data[begin, end) as one piece of the stream, primed with the
// window before `begin`, into output that grows as it is made.
Strip deflate_strip(const uint8_t* data, size_t begin, size_t end, bool last, int level) {
  constexpr size_t kOutputStep = 256 * 1024;
  Strip strip;
  strip.length = end - begin;
  strip.adler = adler32(adler32(0L, Z_NULL, 0), data + begin, static_cast<uInt>(strip.length));
  z_stream z{};
  if ((strip.status = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)) != Z_OK) return strip;
  if (begin > 0) {
    const size_t start = begin > kWindowBytes ? begin - kWindowBytes : 0;
    deflateSetDictionary(&z, data + start, static_cast<uInt>(begin - start));
  }
  z.next_in = const_cast<Bytef*>(data + begin);
  z.avail_in = static_cast<uInt>(strip.length);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  int result = Z_OK;
  do {
    const size_t made = strip.deflated.size();
    strip.deflated.resize(made + kOutputStep);
    z.next_out = reinterpret_cast<Bytef*>(strip.deflated.data() + made);
    z.avail_out = static_cast<uInt>(kOutputStep);
    result = deflate(&z, flush);
    strip.deflated.resize(made + kOutputStep - z.avail_out);
  } while (z.avail_out == 0 && result != Z_STREAM_END);
  // A flush whose output ended exactly at a step's end answers Z_BUF_ERROR on the call after it.
  const bool done = last ? result == Z_STREAM_END : (result == Z_OK || result == Z_BUF_ERROR) && z.avail_in == 0;
  strip.status = done ? Z_OK : Z_BUF_ERROR;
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
  const int channels = options.as_rgba8 ? 4 : px.channels;
  const int bits = options.as_rgba8 ? 8 : px.bits_per_sample;
  const size_t bpp = static_cast<size_t>(channels) * (bits / 8);
  const size_t row_bytes = px.width * bpp;
  const size_t stride = row_bytes + 1;
  const size_t threads = std::max<unsigned>(std::thread::hardware_concurrency(), 1);

  // Strips of rows are filtered and deflated side by side, each into a buffer
  // of its own (at most 1 MiB), so no filtered copy of the whole image is held.
  // A strip's deflate window is primed with the filtered rows just above it,
  // filtered again here.
  const size_t total = stride * px.height;
  const size_t strip_bytes = std::clamp<size_t>(total / threads, kMinStripBytes, kMaxStripBytes);
  const uint32_t strip_rows = static_cast<uint32_t>(std::clamp<size_t>(strip_bytes / stride, 1, px.height));
  const size_t strip_count = (px.height + strip_rows - 1) / strip_rows;
  const uint32_t window_rows = static_cast<uint32_t>((kWindowBytes + stride - 1) / stride);
  std::vector<Strip> strips(strip_count);
  auto encoding = parallel_for(strip_count, threads, [&](size_t i) {
    const uint32_t first = static_cast<uint32_t>(i * strip_rows);
    const uint32_t last = std::min<uint32_t>(first + strip_rows, px.height);
    const uint32_t primed = first - std::min(first, window_rows);
    std::vector<uint8_t> filtered(stride * (last - primed));
    std::vector<uint8_t> prev(row_bytes, 0), cur(row_bytes), scratch;
    if (primed > 0) load_row(px, primed - 1, options.as_rgba8, prev.data());
    for (uint32_t y = primed; y < last; ++y) {
      load_row(px, y, options.as_rgba8, cur.data());
      filter_row(cur.data(), prev.data(), row_bytes, bpp, options.filter, filtered.data() + (y - primed) * stride,
                 scratch);
      std::swap(prev, cur);
    }
    strips[i] = deflate_strip(filtered.data(), (first - primed) * stride, filtered.size(), i + 1 == strip_count,
                              options.deflate_level);
  });
  if (!encoding) return fail(encoding.error());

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
  header.push_back(static_cast<char>(bits));
  header.push_back(static_cast<char>(color_type_of(channels)));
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
