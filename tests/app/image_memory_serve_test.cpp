// The image codec's memory budget through the served host: a picture as large
// as the budget allows, of every colour type and bit depth, is prepared for
// its node with the host's peak resident memory growing by less than the
// budget, also with two such at once (the second waits for the first). A grey
// one used to pass the size check at one byte a pixel and then grow the host
// by over 1 GiB as its preview widened it to colour, two at once by 2.3 GiB.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "images/codec.hpp"
#include "support/host_process.hpp"
#include "support/image_samples.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

constexpr double kBudgetMib = static_cast<double>(kMaxDecodedImageBytes >> 20);

class ImageMemory : public ::testing::Test {
 protected:
  // The host's peak resident memory starts again from what it holds now.
  void reset_peak() {
    std::ofstream clear("/proc/" + std::to_string(host.pid()) + "/clear_refs");
    clear << "5";
    clear.flush();
    ASSERT_TRUE(clear.good()) << "the peak resident memory cannot be reset";
  }

  // The largest square picture of the layout that the budget takes, in the storage root.
  std::string picture_at_budget(const std::string& name, PngLayout layout, int bits, uint64_t bytes_per_pixel) {
    const uint64_t per_pixel = bytes_per_pixel + std::max<uint64_t>(bytes_per_pixel, 4);
    const auto side = static_cast<uint32_t>(std::sqrt(static_cast<double>(kMaxDecodedImageBytes / per_pixel)));
    const std::string path = home.path("home/Documents/Vellumora Vurevo/" + name + ".png");
    write_file(path, flat_png(side, side, layout, bits));
    return path;
  }

  // The growth of the host's peak resident memory while `callers` prepare `path` at once.
  double peak_growth_preparing(const std::string& path, int callers) {
    reset_peak();
    const double before = host.memory_mib("VmRSS");
    std::vector<IpcAnswer> answers(callers);
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
      threads.emplace_back([&] {
        answer = host.invoke(secret, "prepare_node_image_source", Json{{"source", path}, {"maxPreviewDimension", 512}});
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& answer : answers) EXPECT_EQ(answer.status, 200) << path << ": " << answer.value;
    return host.memory_mib("VmHWM") - before;
  }

  TempHome home;
  HostProcess host;
  std::string secret = host.session_secret();
};

TEST_F(ImageMemory, APictureAtTheBudgetOfEveryLayoutStaysWithinIt) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator and shadow memory, not the codec's, set the peak in the sanitizer build";
#endif
  struct Case {
    std::string name;
    PngLayout layout;
    int bits;
    uint64_t bytes_per_pixel;
  };
  const Case cases[] = {
      {"grey", PngLayout::Grey, 8, 1},
      {"grey16", PngLayout::Grey, 16, 2},
      {"greyalpha", PngLayout::GreyAlpha, 8, 2},
      {"palette", PngLayout::Palette, 8, 3},
      {"rgb", PngLayout::Rgb, 8, 3},
      {"rgb16", PngLayout::Rgb, 16, 6},
      {"rgba", PngLayout::Rgba, 8, 4},
      {"rgba16", PngLayout::Rgba, 16, 8},
  };
  for (const Case& c : cases) {
    const std::string path = picture_at_budget(c.name, c.layout, c.bits, c.bytes_per_pixel);
    EXPECT_LT(peak_growth_preparing(path, 1), kBudgetMib) << c.name;
    std::filesystem::remove(path);
  }
  const std::string rgba = picture_at_budget("two", PngLayout::Rgba, 8, 4);
  EXPECT_LT(peak_growth_preparing(rgba, 2), kBudgetMib) << "two at once";
}

}  // namespace
}  // namespace vz::test
