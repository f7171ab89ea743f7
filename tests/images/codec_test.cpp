#include "images/codec.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "core/fault_point.hpp"

#include "support/image_samples.hpp"

namespace vz {
namespace {

using test::encoded;
using test::pattern_image;
using test::pixel_at;
using test::raw_png;

TEST(ImageCodec, FormatsAreRecognisedFromTheirContent) {
  struct Case {
    std::string name;
    std::string bytes;
    ImageFormat format;
    int bands;
    int bits;
  };
  const Case cases[] = {
      {"png rgb", raw_png(5, 4, 3, 8), ImageFormat::Png, 3, 8},
      {"png rgba", encoded(pattern_image(5, 4, true), ImageFormat::Png), ImageFormat::Png, 4, 8},
      {"png grey 16", raw_png(5, 4, 1, 16), ImageFormat::Png, 1, 16},
      {"png grey alpha", raw_png(5, 4, 2, 8), ImageFormat::Png, 2, 8},
      {"jpeg", encoded(pattern_image(5, 4), ImageFormat::Jpeg), ImageFormat::Jpeg, 3, 8},
      {"webp", encoded(pattern_image(5, 4, true), ImageFormat::Webp), ImageFormat::Webp, 4, 8},
      {"gif", encoded(pattern_image(5, 4), ImageFormat::Gif), ImageFormat::Gif, 4, 8},
      {"bmp", test::bmp_of(5, 4, 10, 20, 30), ImageFormat::Bmp, 3, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniff_image_format(c.bytes), c.format) << c.name;
    auto header = probe_image_header(c.bytes);
    ASSERT_TRUE(header) << c.name << ": " << header.error();
    EXPECT_EQ(header->width, 5u) << c.name;
    EXPECT_EQ(header->height, 4u) << c.name;
    auto layout = decode_pixel_layout(c.bytes);
    ASSERT_TRUE(layout) << c.name << ": " << layout.error();
    EXPECT_EQ(layout->bands, c.bands) << c.name;
    EXPECT_EQ(layout->bits, c.bits) << c.name;
  }
  auto bmp = decode_rgba8(test::bmp_of(3, 2, 10, 20, 30));
  ASSERT_TRUE(bmp) << bmp.error();
  EXPECT_EQ(pixel_at(*bmp, 2, 1), (std::array<int, 4>{10, 20, 30, 255}));
}

TEST(ImageCodec, RefusesWhatItCannotTrust) {
  EXPECT_FALSE(probe_image_header("<svg xmlns='http://www.w3.org/2000/svg'/>"));
  EXPECT_FALSE(probe_image_header("not an image"));
  // A header whose pixel data is cut off fails the full decode.
  const std::string png = encoded(pattern_image(300, 300), ImageFormat::Png);
  const std::string truncated = png.substr(0, png.size() / 2);
  EXPECT_TRUE(probe_image_header(truncated));
  EXPECT_FALSE(decode_rgba8(truncated));
  const std::string jpeg = encoded(pattern_image(300, 300), ImageFormat::Jpeg);
  EXPECT_FALSE(decode_rgba8(jpeg.substr(0, jpeg.size() / 2)));
}

// The budget counts every form a decode makes: the pixels as decoded and a
// working form beside them at least as large as their 8-bit RGBA one. A grey
// picture used to be counted at one byte a pixel and then widened to colour.
// At the largest square each layout may have, the header passes (the decode
// then fails on the rows missing here); one pixel wider, the decode is refused
// from the header before a row is read.
TEST(ImageCodec, TheBudgetCountsEveryFormOfEveryLayout) {
  using test::PngLayout;
  struct Case {
    std::string name;
    PngLayout layout;
    int bits;
    uint64_t per_pixel;  // decoded, and the working form
  };
  const Case cases[] = {
      {"grey 1-bit", PngLayout::Grey, 1, 1 + 4},
      {"grey", PngLayout::Grey, 8, 1 + 4},
      {"grey 16-bit", PngLayout::Grey, 16, 2 + 4},
      {"grey+alpha", PngLayout::GreyAlpha, 8, 2 + 4},
      {"grey+alpha 16-bit", PngLayout::GreyAlpha, 16, 4 + 4},
      {"palette", PngLayout::Palette, 8, 3 + 4},
      {"rgb", PngLayout::Rgb, 8, 3 + 4},
      {"rgb 16-bit", PngLayout::Rgb, 16, 6 + 6},
      {"rgba", PngLayout::Rgba, 8, 4 + 4},
      {"rgba 16-bit", PngLayout::Rgba, 16, 8 + 8},
  };
  for (const Case& c : cases) {
    const auto side = static_cast<uint32_t>(std::sqrt(static_cast<double>(kMaxDecodedImageBytes / c.per_pixel)));
    const std::string at_limit = test::flat_png(side, side, c.layout, c.bits, 2);
    auto header = probe_image_header(at_limit);
    ASSERT_TRUE(header) << c.name << ": " << header.error();
    EXPECT_EQ(header->decoded_bytes, uint64_t{side} * side * c.per_pixel) << c.name;
    EXPECT_TRUE(check_decoded_size(*header)) << c.name;
    auto cut = decode_pixel_layout(at_limit);
    ASSERT_FALSE(cut) << c.name;
    EXPECT_EQ(cut.error().find("Memory limit exceeded"), std::string::npos) << c.name << ": " << cut.error();

    const std::string beyond = test::flat_png(side + 1, side + 1, c.layout, c.bits, 2);
    const std::string refusal = "Memory limit exceeded: the image needs " +
                                std::to_string(uint64_t{side + 1} * (side + 1) * c.per_pixel) + " bytes, more than " +
                                std::to_string(kMaxDecodedImageBytes);
    EXPECT_EQ(check_decoded_size(*probe_image_header(beyond)).error(), refusal) << c.name;
    EXPECT_EQ(decode_pixel_layout(beyond).error(), refusal) << c.name;
  }
}

TEST(ImageCodec, SixteenBitAndGreyBecomeEightBitRgba) {
  auto rgba = decode_rgba8(raw_png(2, 1, 4, 16, 0x8000));
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(pixel_at(*rgba, 0, 0)[3], 128);
  auto grey = decode_rgba8(raw_png(2, 1, 1, 8));
  ASSERT_TRUE(grey);
  const auto p = pixel_at(*grey, 1, 0);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  EXPECT_EQ(p[3], 255);
}

TEST(ImageCodec, ParallelForRunsEveryIndexOnce) {
  std::vector<int> hits(100, 0);
  EXPECT_TRUE(parallel_for(hits.size(), 8, [&](size_t i) { hits[i]++; }));
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 100);
}

// Loops inside a loop's tasks (each tile of a split encodes with a loop of its
// own) share the process's helpers: never more threads at work than cores.
TEST(ImageCodec, NestedLoopsShareTheProcesssHelpers) {
  std::atomic<int> working{0};
  std::atomic<int> most{0};
  std::atomic<int> runs{0};
  auto outer = parallel_for(8, 8, [&](size_t) {
    auto inner = parallel_for(8, 8, [&](size_t) {
      const int now = ++working;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // long enough for the lanes to overlap
      --working;
      ++runs;
    });
    EXPECT_TRUE(inner) << inner.error();
  });
  ASSERT_TRUE(outer) << outer.error();
  EXPECT_EQ(runs.load(), 64);
  EXPECT_LE(most.load(), static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)));
}

// A task that throws (an allocation, say) ends the run as its failure: every
// thread is joined, and no index is handed out once the failure is known.
TEST(ImageCodec, AThrowingTaskIsTheRunsFailure) {
  for (const size_t threads : {1, 8}) {
    std::atomic<int> after_failure{0};
    std::atomic<bool> thrown{false};
    auto run = parallel_for(64, threads, [&](size_t i) {
      if (thrown) ++after_failure;
      if (i == 5) {
        thrown = true;
        throw std::bad_alloc();
      }
    });
    ASSERT_FALSE(run) << threads;
    EXPECT_EQ(run.error(), "std::bad_alloc") << threads;
    if (threads == 1) {
      EXPECT_EQ(after_failure.load(), 0);
    }
  }
}

// Threads that cannot start leave every index to the one that runs the call.
TEST(ImageCodec, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
  arm_fault_point(std::string(kThreadStartFault), std::string(kImageCodecThreads));
  std::vector<int> hits(100, 0);
  std::set<std::thread::id> workers;
  auto run = parallel_for(hits.size(), 8, [&](size_t i) {
    hits[i]++;
    workers.insert(std::this_thread::get_id());
  });
  arm_fault_point("", "");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 100);
  EXPECT_EQ(workers, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace vz

