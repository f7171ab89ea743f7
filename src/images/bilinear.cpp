// Separable triangle-filter resize over premultiplied float rows.
#include "images/bilinear.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "images/codec.hpp"

namespace vz {
namespace {

// The source samples one output sample weighs, and how much (summing to 1).
struct Taps {
  // Runs parallel to weight. An index can occur more than once, as positions outside the picture
  // are moved onto the edge sample.
  std::vector<uint32_t> index;
  std::vector<float> weight;
};

// Works out, for one axis, which source samples feed each output sample. For 4 samples reduced to
// 2, scale and support are 2 and the first centre is 1.0: positions -1, 0, 1, 2 get 0.25, 0.75,
// 0.75, 0.25, which divided by their total of 2 become 0.125, 0.375, 0.375, 0.125.
std::vector<Taps> triangle_taps(uint32_t in_size, uint32_t out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  // When enlarging, the scale drops below 1; the floor of 1 keeps the triangle wide enough to
  // reach a source sample, so total is above zero at the division below.
  const double support = std::max(scale, 1.0);
  std::vector<Taps> taps(out_size);
  for (uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    const auto first = static_cast<int64_t>(std::floor(center - support));
    const auto last = static_cast<int64_t>(std::ceil(center + support));
    double total = 0;
    for (int64_t i = first; i <= last; ++i) {
      const double w = 1.0 - std::abs((i + 0.5 - center) / support);
      if (w <= 0) continue;
      // Signed 64-bit positions are needed because the first ones can be negative; the clamp is
      // what repeats the edge pixel outwards.
      taps[o].index.push_back(static_cast<uint32_t>(std::clamp<int64_t>(i, 0, int64_t{in_size} - 1)));
      taps[o].weight.push_back(static_cast<float>(w));
      total += w;
    }
    for (float& w : taps[o].weight) w = static_cast<float>(w / total);
  }
  return taps;
}

// Sample `i` of a row, in [0, 1]; read bytewise, as a row need not start
// on a sample's alignment.
template <class Sample>
float sample_of(const uint8_t* row, size_t i) {
  constexpr float kMax = sizeof(Sample) == 1 ? 255.0f : 65535.0f;
  Sample value;
  std::memcpy(&value, row + i * sizeof(Sample), sizeof(Sample));
  return value / kMax;
}

// One source row as premultiplied RGBA floats in [0, 1].
template <class Sample>
void premultiplied_row(const PixelRows& source, uint32_t y, float* out) {
  const uint8_t* row = source.data + source.stride * y;
  const int n = source.channels;
  // With 2 or 4 channels the last one is alpha; the others count as fully opaque.
  const bool alpha = n == 2 || n == 4;
  const bool grey = n <= 2;
  for (size_t first = 0; first < size_t{source.width} * n; first += n, out += 4) {
    const float a = alpha ? sample_of<Sample>(row, first + n - 1) : 1.0f;
    // Colour is multiplied by alpha before any averaging, so the hidden colour of a transparent
    // pixel does not bleed into its neighbours.
    const float r = sample_of<Sample>(row, first) * a;
    out[0] = r;
    out[1] = grey ? r : sample_of<Sample>(row, first + 1) * a;
    out[2] = grey ? r : sample_of<Sample>(row, first + 2) * a;
    out[3] = a;
  }
}

uint8_t to_byte(float value) { return static_cast<uint8_t>(std::clamp(std::lround(value * 255.0f), 0L, 255L)); }

}  // namespace

Result<std::string> resize_bilinear_rgba(const PixelRows& source, uint32_t width, uint32_t height) {
  // The stride is not checked here, so the caller has to give one that covers a whole row of
  // samples.
  if (source.data == nullptr || source.width == 0 || source.height == 0 || source.channels < 1 || source.channels > 4 ||
      (source.bits_per_sample != 8 && source.bits_per_sample != 16)) {
    return fail("unsupported pixel layout for resizing");
  }
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  const std::vector<Taps> across = triangle_taps(source.width, width);
  const std::vector<Taps> down = triangle_taps(source.height, height);
  // The cast makes the product size_t; two 32-bit sides could overflow otherwise.
  std::string out(static_cast<size_t>(width) * height * 4, '\0');
  const auto row_of = source.bits_per_sample == 8 ? premultiplied_row<uint8_t> : premultiplied_row<uint16_t>;

  // Bands of output rows side by side; each keeps two rows of the source's width.
  const size_t threads = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
  // Several bands per thread even out the load, and there are no more bands than rows: 1000 rows
  // on 8 threads make 32 bands.
  const size_t bands = std::min<size_t>(height, threads * 4);
  auto resized = parallel_for(bands, threads, [&](size_t band) {
    std::vector<float> row(static_cast<size_t>(source.width) * 4);
    std::vector<float> column(static_cast<size_t>(source.width) * 4);
    // Neighbouring bands share a bound, so each row belongs to one band and they can write to the
    // answer without a lock. Ten rows in 4 bands give 0-2, 2-5, 5-7 and 7-10, the end excluded.
    const auto first = static_cast<uint32_t>(height * band / bands);
    const auto last = static_cast<uint32_t>(height * (band + 1) / bands);
    for (uint32_t y = first; y < last; ++y) {
      // The buffer is reused for each output row, so the last row's sums have to be cleared.
      std::fill(column.begin(), column.end(), 0.0f);
      // Rows are blended vertically first, at full source width; the horizontal pass then reads
      // only that one blended row.
      for (size_t t = 0; t < down[y].index.size(); ++t) {
        row_of(source, down[y].index[t], row.data());
        const float w = down[y].weight[t];
        for (size_t i = 0; i < column.size(); ++i) column[i] += w * row[i];
      }
      auto* pixel = reinterpret_cast<uint8_t*>(out.data()) + static_cast<size_t>(y) * width * 4;
      for (uint32_t x = 0; x < width; ++x, pixel += 4) {
        float sum[4] = {0, 0, 0, 0};
        for (size_t t = 0; t < across[x].index.size(); ++t) {
          const float* at = column.data() + static_cast<size_t>(across[x].index[t]) * 4;
          const float w = across[x].weight[t];
          for (int c = 0; c < 4; ++c) sum[c] += w * at[c];
        }
        // Colours back out of the premultiplied sums; no colour where nothing shows.
        const float a = sum[3];
        // Dividing by alpha undoes the premultiplication: a sum of 0.25 at alpha 0.5 is colour
        // 0.5, stored as 128. The test also keeps a zero alpha out of the division.
        for (int c = 0; c < 3; ++c) pixel[c] = a > 0 ? to_byte(sum[c] / a) : 0;
        pixel[3] = to_byte(a);
      }
    }
  });
  // An exception inside a band, such as a failed allocation, arrives here as an error, and the
  // partly filled answer is dropped.
  if (!resized) return fail(resized.error());
  return out;
}

}  // namespace vz
