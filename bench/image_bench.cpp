// The image commands against the `vips` command-line tool and ImageMagick doing
// the same work on the same inputs, in one run: a 3 x 3 split of a 4096 x 4096
// PNG, a 512-pixel preview of a 6000 x 4000 JPEG, and a 3 x 3 merge of
// 1024-pixel frames ("Thumb" is the preview against the tools' shrink-on-load
// thumbnailers). Ours run the real command bodies (storing and registering
// included) under a temporary HOME; the tools write plain files. At the end the
// ratios against both tools are printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "images/codec.hpp"
#include "images/node_image.hpp"
#include "storage/config.hpp"
#include "images/storyboard_merge.hpp"
#include "images/storyboard_split.hpp"
#include "core/hash.hpp"
#include "platform/process.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace {

// The real ImageMagick binary, not a wrapper that may stand in front of it on PATH.
constexpr const char* kMagick = "/usr/bin/convert";
constexpr const char* kMontage = "/usr/bin/montage";
constexpr const char* kVips = "vips";

struct Inputs {
  std::string folder;
  std::string big_png;     // 4096 x 4096
  std::string photo_jpeg;  // 6000 x 4000
  std::vector<std::string> frames;  // nine 1024 x 1024
  // The same JPEG as the file at `photo_jpeg`, kept in memory because our preview takes bytes
  // while the tools take a path.
  std::string photo_bytes;
};

// Smooth gradients with a little noise: compresses like a photograph, not like a flat fill.
RgbaImage photo_like(uint32_t width, uint32_t height, uint32_t seed) {
  // The cast comes first so that the whole size is computed in size_t, not in 32 bits.
  RgbaImage image{width, height, std::string(static_cast<size_t>(width) * height * 4, '\0')};
  std::minstd_rand random(seed);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      // The remainder is 0 to 12, so the noise runs from -6 to 6. One value serves all three
      // colours of a pixel, which makes it a change in brightness more than in hue.
      const int noise = static_cast<int>(random() % 13) - 6;
      // The noise can push the ends of the gradient out of range. At x = 0 with noise -4 the sum
      // is -4 and becomes 0; without the clamp it would be stored as the byte 252, a bright dot on
      // the dark edge.
      image.pixels[i] = static_cast<char>(std::clamp(static_cast<int>(x * 255 / width) + noise, 0, 255));
      image.pixels[i + 1] = static_cast<char>(std::clamp(static_cast<int>(y * 255 / height) + noise, 0, 255));
      // The wave keeps blue between 68 and 188 before the noise, so it reaches 62 to 194 and the
      // clamp never acts here.
      image.pixels[i + 2] = static_cast<char>(std::clamp(128 + static_cast<int>(60 * std::sin(x * 0.01 + y * 0.003)) + noise, 0, 255));
      image.pixels[i + 3] = static_cast<char>(255);
    }
  }
  return image;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

Inputs& inputs() {
  // Made on the first call and then shared by every benchmark; it is not freed before the process
  // ends. The folder is settled in that first call, so it must come after `main` has set the
  // environment.
  static Inputs* made = [] {
    auto* in = new Inputs();
    in->folder = vz::temp_dir() + "/bench-inputs";
    in->big_png = in->folder + "/board.png";
    in->photo_jpeg = in->folder + "/photo.jpg";
    write_bytes(in->big_png, *encode_rgba8(photo_like(4096, 4096, 1), ImageFormat::Png));
    in->photo_bytes = *encode_rgba8(photo_like(6000, 4000, 2), ImageFormat::Jpeg, 90);
    write_bytes(in->photo_jpeg, in->photo_bytes);
    for (int i = 0; i < 9; ++i) {
      in->frames.push_back(in->folder + "/frame" + std::to_string(i) + ".png");
      // Seeds 10 to 18 for the frames, against 1 and 2 for the large images, give every input its
      // own noise.
      write_bytes(in->frames.back(), *encode_rgba8(photo_like(1024, 1024, 10 + i), ImageFormat::Png));
    }
    return in;
  }();
  return *made;
}

namespace {

// Total size of the files under `folder`, to show what each side wrote.
double bytes_under(const std::string& folder) {
  double total = 0;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty walk and a total of 0
  // instead of an exception. Files other than PNG are left out of the sum.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") total += static_cast<double>(entry.file_size());
  }
  return total;
}

// A program that cannot be started and one that exits with an error both mark the benchmark as
// failed. Starting the process is part of the tool's measured time, while our own commands run
// inside this process.
void run_tool(benchmark::State& state, const char* program, const std::vector<std::string>& args) {
  auto out = run_process(program, args, ProcessOptions{true});
  if (!out || out->exit_code != 0) state.SkipWithError((std::string(program) + " failed").c_str());
}

// Creating a folder that already exists is no error, so a benchmark can call this again with the
// same name just to get the path.
std::string out_dir(const std::string& name) {
  const std::string dir = vz::temp_dir() + "/bench-out/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

// ---- split --------------------------------------------------------------------

void BM_Split_Ours(benchmark::State& state) {
  AppHandle app;
  for (auto _ : state) {
    auto tiles = split_image_source(app, inputs().big_png, 3, 3, 0);
    if (!tiles) state.SkipWithError(tiles.error().c_str());
    // Measuring and deleting the tiles is kept off the clock. The size must be read before the
    // removal, and the removal lets the next iteration start without the files of this one.
    state.PauseTiming();
    state.counters["out_MB"] = bytes_under(*effective_storage_root() + "/assets") / 1e6;
    std::filesystem::remove_all(*effective_storage_root() + "/assets");
    state.ResumeTiming();
  }
}

void BM_Split_Vips(benchmark::State& state) {
  const std::string dir = out_dir("split-vips");
  // The tool is given the same grid our split computes. 4096 does not divide by 3, so the tiles
  // cannot all be of equal size, and taking offsets and sizes from here keeps the work comparable.
  auto grid = *compute_split_grid(4096, 4096, 3, 3, 0);
  for (auto _ : state) {
    for (int k = 0; k < 9; ++k) {
      // Tiles are numbered row by row: k = 5 is column 5 % 3 = 2 and row 5 / 3 = 1. One call cuts
      // one tile, so an iteration starts nine processes and decodes the board anew in each.
      run_tool(state, kVips,
               {"extract_area", inputs().big_png, dir + "/tile" + std::to_string(k) + ".png",
                std::to_string(grid.xs[k % 3]), std::to_string(grid.ys[k / 3]), std::to_string(grid.widths[k % 3]),
                std::to_string(grid.heights[k / 3])});
    }
  }
  // Every iteration overwrites the same nine files, so after the loop the folder holds one set and
  // the sum is comparable with ours.
  state.counters["out_MB"] = bytes_under(dir) / 1e6;
}

void BM_Split_Magick(benchmark::State& state) {
  const std::string dir = out_dir("split-magick");
  for (auto _ : state) {
    // "3x3@" cuts the image into three by three tiles instead of tiles of 3 pixels. "+repage"
    // drops the offset each tile keeps from the full canvas, and "+adjoin" writes separate files
    // numbered through "%d". One process does the whole split.
    run_tool(state, kMagick, {inputs().big_png, "-crop", "3x3@", "+repage", "+adjoin", dir + "/tile%d.png"});
  }
  state.counters["out_MB"] = bytes_under(dir) / 1e6;
}

// ---- preview ------------------------------------------------------------------

void BM_Preview_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto prepared = prepare_node_image(inputs().photo_bytes, "jpg", 512, "source", std::nullopt, "");
    if (!prepared) state.SkipWithError(prepared.error().c_str());
    // The stored image and the cached preview are removed off the clock; otherwise a later
    // iteration would begin with the files of an earlier one in place. Removing a folder that does
    // not exist is harmless.
    state.PauseTiming();
    std::filesystem::remove_all(*effective_storage_root() + "/cache");
    std::filesystem::remove_all(*effective_storage_root() + "/images");
    state.ResumeTiming();
  }
}

void BM_Preview_Vips(benchmark::State& state) {
  const std::string out = out_dir("preview-vips") + "/preview.png";
  for (auto _ : state) {
    // This command takes factors, not a target size, so each axis gets its own. 4000 x 512 / 6000
    // is 341.33, hence 341 rows, and 512 / 6000 differs slightly from 341 / 4000. The linear
    // kernel corresponds to the Triangle filter of the ImageMagick run.
    run_tool(state, kVips, {"resize", inputs().photo_jpeg, out, std::to_string(512.0 / 6000), "--vscale",
                            std::to_string(341.0 / 4000), "--kernel", "linear"});
  }
}

void BM_Preview_Magick(benchmark::State& state) {
  const std::string out = out_dir("preview-magick") + "/preview.png";
  for (auto _ : state) {
    // The size is a box to fit into with the proportions kept, so 6000 x 4000 becomes 512 x 341,
    // the same as in the vips run.
    run_tool(state, kMagick, {inputs().photo_jpeg, "-filter", "Triangle", "-resize", "512x512", out});
  }
}

// The same preview against the tools' own shrink-on-load paths.
void BM_Thumb_Ours(benchmark::State& state) { BM_Preview_Ours(state); }

void BM_Thumb_Vips(benchmark::State& state) {
  const std::string out = out_dir("thumb-vips") + "/preview.png";
  for (auto _ : state) run_tool(state, "vipsthumbnail", {inputs().photo_jpeg, "-s", "512", "-o", out});
}

void BM_Thumb_Magick(benchmark::State& state) {
  const std::string out = out_dir("thumb-magick") + "/preview.png";
  for (auto _ : state) {
    // The define must stand before the input because it affects how the JPEG is read. It hints
    // that a reduced decode is enough, and asking for 1024 leaves the filter more pixels than the
    // final 512 to work from.
    run_tool(state, kMagick,
             {"-define", "jpeg:size=1024x1024", inputs().photo_jpeg, "-filter", "Triangle", "-resize", "512x512", out});
  }
}

// ---- merge --------------------------------------------------------------------

void BM_Merge_Ours(benchmark::State& state) {
  AppHandle app;
  MergeStoryboardImagesPayload payload;
  payload.frame_sources = inputs().frames;
  payload.rows = 3;
  payload.cols = 3;
  payload.font_size = 24;
  payload.background_color = "#0f1115";
  // Three frames of 1,024 pixels come to 3,072 a side, so the frames by themselves stay within
  // this limit.
  payload.max_dimension = 4096;
  for (auto _ : state) {
    auto merged = merge_storyboard_images(app, payload, load_overlay_font);
    if (!merged) state.SkipWithError(merged.error().c_str());
    // As in the split, the output is measured and then deleted with the clock stopped, in that
    // order.
    state.PauseTiming();
    state.counters["out_MB"] = bytes_under(*effective_storage_root() + "/assets") / 1e6;
    std::filesystem::remove_all(*effective_storage_root() + "/assets");
    state.ResumeTiming();
  }
}

void BM_Merge_Vips(benchmark::State& state) {
  const std::string out = out_dir("merge-vips") + "/merged.png";
  std::string frames;
  // The tool expects its list of images as one argument separated by spaces, so the paths
  // themselves must not contain any.
  for (const auto& f : inputs().frames) frames += (frames.empty() ? "" : " ") + f;
  for (auto _ : state) run_tool(state, kVips, {"arrayjoin", frames, out, "--across", "3"});
  state.counters["out_MB"] = bytes_under(out_dir("merge-vips")) / 1e6;
}

void BM_Merge_Magick(benchmark::State& state) {
  const std::string out = out_dir("merge-magick") + "/merged.png";
  // Concatenate mode sets the frames edge to edge without the borders and gaps a montage has by
  // default. The options come first, then the frames in order, then the output.
  std::vector<std::string> args{"-mode", "concatenate", "-tile", "3x3"};
  for (const auto& f : inputs().frames) args.push_back(f);
  args.push_back(out);
  for (auto _ : state) run_tool(state, kMontage, args);
  state.counters["out_MB"] = bytes_under(out_dir("merge-magick")) / 1e6;
}

// A fixed count gives ours and the tools the same number of runs. Wall time is what gets compared,
// because the tools work in child processes and their CPU time does not show up in this thread's.
constexpr int kIterations = 5;
BENCHMARK(BM_Split_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Split_Vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Split_Magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Preview_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Preview_Vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Preview_Magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Thumb_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Thumb_Vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Thumb_Magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Merge_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Merge_Vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_Merge_Magick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// Keeps each run's wall time per benchmark, then prints ours / tool.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The adjusted time is in the benchmark's own unit. All of them are registered in
    // milliseconds, which the "ms" columns of the final table rely on.
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    // The base class finishes its output first, so the table follows the ordinary results.
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %10s %10s %10s %14s %16s\n", "task", "ours ms", "vips ms", "magick ms", "ours / vips",
                "magick / ours");
    for (const char* task : {"Split", "Preview", "Thumb", "Merge"}) {
      const std::string prefix = std::string("BM_") + task + "_";
      const double ours = find(prefix + "Ours");
      const double vips = find(prefix + "Vips");
      const double magick = find(prefix + "Magick");
      // The two ratios point in opposite directions: ours is faster when the first is below 1 and
      // the second above 1. With 200 ms for ours, 400 for vips and 900 for ImageMagick, the line
      // shows 0.50x and 4.50x.
      std::printf("%-8s %10.1f %10.1f %10.1f %13.2fx %15.2fx\n", task, ours, vips, magick, ours / vips,
                  magick / ours);
    }
  }

 private:
  // Matches by prefix because the library appends settings such as the iteration count to the
  // registered name. Answers 0 when no run matches, for instance when a filter left the benchmark
  // out; a ratio over that 0 then prints as inf or nan.
  double find(const std::string& prefix) const {
    for (const auto& [name, time] : times) {
      if (name.rfind(prefix, 0) == 0) return time;
    }
    return 0;
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace vz

int main(int argc, char** argv) {
  // A HOME of its own, so the storage root, databases and outputs are the run's.
  std::string root = (std::filesystem::temp_directory_path() / "vz-image-bench-XXXXXX").string();
  // Replaces the X's in the string itself, so from here on `root` names the folder that was
  // created.
  if (mkdtemp(root.data()) == nullptr) return 1;
  std::filesystem::create_directories(root + "/tmp");
  // The environment must be in place before `inputs()` and the benchmarks ask for their folders.
  // The XDG variables are cleared because an inherited value could lead data or configuration
  // outside this HOME.
  setenv("HOME", root.c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  // Takes the library's own flags, such as a filter, out of the arguments before anything runs.
  benchmark::Initialize(&argc, argv);
  vz::inputs();  // made before any timing starts
  vz::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
