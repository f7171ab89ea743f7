// The hand-off export of 200 registered assets of 5 MiB each against `cp` of
// the same files into a fresh folder, in the same run (medians of 4; the files
// stay in the page cache for both). Aim: within 1.2x of `cp`.
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/image_registry.hpp"
#include "cloud/handoff_export.hpp"
#include "platform/path_scope.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr int kAssets = 200;
constexpr size_t kBytes = 5u << 20;
constexpr int kRounds = 4;

// Takes the vector by value, so sorting leaves the caller's order alone. It needs at least one
// element, and for an even count it picks the upper of the two middle values: with four rounds,
// index 2, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  vz::test::TempHome home;
  const std::string root = *vz::effective_storage_root();
  fs::create_directories(root + "/media");
  (void)vz::open_project_store();
  (void)vz::open_project_store();

  // A fixed seed gives the same sequence of file contents on every run. The generator carries on
  // from one file to the next, so the files are not copies of each other.
  std::mt19937_64 random(7);
  std::string bytes(kBytes, '\0');
  std::vector<vz::HandoffExportAsset> assets;
  std::vector<std::string> paths;
  auto db = vz::open_registry_store("bench: ");
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }
  for (int i = 0; i < kAssets; ++i) {
    // Fills the buffer eight bytes at a time. 5 MiB is 5,242,880 bytes, or exactly 655,360 words,
    // so no tail is left unfilled; a size that is not a multiple of eight would keep old bytes at
    // its end.
    for (size_t k = 0; k + 8 <= bytes.size(); k += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + k, &word, 8);
    }
    const std::string path = root + "/media/clip-" + std::to_string(i) + ".mp4";
    vz::test::write_file(path, bytes);
    // The file is on disk before its row is registered. The digest is just a distinct label for
    // each asset, not computed from the bytes, and the returned id is what ties the export list
    // and the later look-ups to this row.
    auto id = vz::register_image_asset_row(*db, {path, "md5-" + std::to_string(i), kBytes, "video/mp4", "", ""});
    if (!id) {
      std::fprintf(stderr, "%s\n", id.error().c_str());
      return 1;
    }
    assets.push_back({*id, "n" + std::to_string(i), "video", "Clip " + std::to_string(i)});
    paths.push_back(path);
  }

  const std::string out = home.path("out");
  fs::create_directories(out);
  vz::UserChosenPaths chosen;
  chosen.add(out);
  std::string cp = "cp";
  // One command copies all the files, so a round pays for starting the shell and `cp` once, not
  // 200 times. The quotes keep a path with spaces as one argument.
  for (const auto& p : paths) cp += " '" + p + "'";

  std::vector<double> exports;
  std::vector<double> copies;
  for (int round = 0; round < kRounds; ++round) {
    const std::string target = out + "/cp-" + std::to_string(round);
    fs::create_directories(target);
    // The two take turns going first, so neither pays for the other's writeback alone.
    const auto run_cp = [&] {
      const auto start = std::chrono::steady_clock::now();
      if (std::system((cp + " '" + target + "'").c_str()) != 0) std::exit(1);
      copies.push_back(seconds_since(start));
    };
    // With four rounds, `cp` goes first in rounds 0 and 2 and the export goes first in rounds 1
    // and 3.
    if (round % 2 == 0) run_cp();
    const auto start = std::chrono::steady_clock::now();
    auto result = vz::export_handoff_package({out, "bench", "{}", "# Bench\n", assets}, &chosen);
    // The clock stops before the result is examined, so error handling and clean-up stay out of
    // the figure.
    exports.push_back(seconds_since(start));
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    if (round % 2 == 1) run_cp();
    // Both results are deleted outside the timed sections. Every round then writes new files, and
    // the disk holds at most the 1,000 MiB of sources plus one export and one copy.
    fs::remove_all(result->directory);
    fs::remove_all(target);
  }
  // The registry look-ups alone (each opens projects.db, as every database command does).
  const auto resolving = std::chrono::steady_clock::now();
  for (const auto& a : assets) (void)vz::resolve_asset_reference_path("asset:" + a.asset_id);
  const double lookups = seconds_since(resolving);
  const double e = median(exports);
  const double c = median(copies);
  std::printf("export of %d assets of 5 MiB: %.3f s; cp of the same files: %.3f s; ratio %.2fx (aim 1.2x)\n", kAssets, e, c, e / c);
  std::printf("of which the %d registry look-ups: %.3f s\n", kAssets, lookups);
  return 0;
}
