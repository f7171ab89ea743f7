// Storage page figures on a large root: 50,000 files and 200 projects whose
// 100,000 reference strings name 25,000 of them. Times get_storage_stats
// against `find -printf '%s'` over the same tree in the same run, the clean-up
// plan, and an execution that quarantines 1,000 items. All three are plain
// commands, so each time is time on the main thread.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "core/json.hpp"
#include "core/sqlite.hpp"
#include "core/time.hpp"
#include "maintenance/cleanup.hpp"
#include "maintenance/reference_scan.hpp"
#include "maintenance/stats.hpp"
#include "projects/store.hpp"
#include "assets/store.hpp"
#include "storage/config.hpp"

namespace {

constexpr int kFiles = 50'000;
constexpr int kProjects = 200;
constexpr int kReferencesPerProject = 500;  // 100,000 in all
// The 100,000 references wrap around this count, so each of these files is named four times and
// the other 25,000 not at all.
constexpr int kReferencedFiles = 25'000;
// An upper limit on the items confirmed for quarantine; the plan may offer fewer.
constexpr size_t kQuarantined = 1'000;
constexpr const char* kFolders[] = {"images", "videos", "audios", "cache", "media"};

// Spreads the files over 250 directories of 200 each: file 1234 becomes media/1/f1234.png, from
// 1234 % 5 = 4 and 1234 / 1000 = 1.
std::string file_name(int i) {
  return std::string(kFolders[i % 5]) + "/" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".png";
}

void make_tree(const std::string& root) {
  const std::string bytes(512, 'x');
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = root + "/" + file_name(i);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so only one file is open at a time.
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

void make_projects() {
  (void)vz::open_project_store();
  (void)vz::open_asset_store();
  auto db = vz::open_project_store();
  // One transaction for all projects, so 200 inserts share a single commit.
  auto tx = vz::Transaction::begin(*db);
  for (int p = 0; p < kProjects; ++p) {
    vz::Json nodes = vz::Json::array();
    for (int r = 0; r < kReferencesPerProject; ++r) {
      // Projects 0, 50, 100 and 150 name the same files: project 50 starts at 50 * 500 = 25,000,
      // which wraps to file 0.
      const int file = (p * kReferencesPerProject + r) % kReferencedFiles;
      nodes.push_back({{"id", "n" + std::to_string(r)}, {"data", {{"imageUrl", file_name(file)}}}});
    }
    (void)db->execute("INSERT INTO projects (id, name, created_at, updated_at, nodes_json) VALUES (?1, 'P', 1, 1, ?2)",
                      "p" + std::to_string(p), nodes.dump());
  }
  (void)tx->commit();
}

double millis_of(const std::function<void()>& work) {
  vz::Stopwatch watch;
  work();
  return static_cast<double>(watch.elapsed_ms());
}

}  // namespace

int main() {
  // Comes before the first question for the storage root, which the tree and the stores below
  // depend on.
  vz::BenchHome home;
  const std::string root = *vz::effective_storage_root();
  make_tree(root);
  make_projects();

  uint64_t find_bytes = 0;
  const double find_ms = millis_of([&] {
    // The doubled backslash leaves \n for find itself to expand, one size per line. The root
    // stands in single quotes, so it must not contain one.
    const std::string command = "find '" + root + "' -type f -printf '%s\\n'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[64];
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) find_bytes += std::stoull(line);
    // Waits for find to exit, so the measured time covers the whole life of the process.
    if (pipe != nullptr) pclose(pipe);
  });
  // Starts as a failure because the lambda can only assign to an existing result; the same pattern
  // serves the plan and the execution.
  vz::Result<vz::StorageStats> stats = vz::fail("not run");
  const double stats_ms = millis_of([&] { stats = vz::get_storage_stats(); });
  // The scan and the classification are timed in runs of their own with their results dropped, so
  // their figures need not add up to the plan's time.
  const double scan_ms = millis_of([&] { (void)vz::scan_project_references(root, std::nullopt); });
  const double classify_ms = millis_of([&] { (void)vz::classify_material(root, std::nullopt); });
  vz::Result<vz::StorageCleanupPlan> plan = vz::fail("not run");
  const double plan_ms = millis_of([&] { plan = vz::get_storage_cleanup_plan(std::nullopt); });
  // Has to precede any use of the plan's contents. If both failed, the error of the stats is the
  // one printed.
  if (!stats || !plan) {
    std::fprintf(stderr, "failed: %s\n", !stats ? stats.error().c_str() : plan.error().c_str());
    return 1;
  }
  std::vector<std::string> confirmed;
  for (const auto& action : plan->review_items) {
    // Only this action's items are collected, and those beyond the first 1,000 are passed over.
    if (action.id != "review:cleanable_materials") continue;
    for (const auto& item : action.details) {
      if (confirmed.size() < kQuarantined) confirmed.push_back(item.item_id);
    }
  }
  vz::Result<vz::StorageCleanupResult> executed = vz::fail("not run");
  const double execute_ms = millis_of([&] {
    // The scan id and the item ids both come from the plan made above, so the request refers to
    // that one plan.
    executed = vz::execute_storage_cleanup_plan({plan->scan_id, {"quarantine_materials"}, confirmed, std::nullopt});
  });
  if (!executed) {
    std::fprintf(stderr, "failed: %s\n", executed.error().c_str());
    return 1;
  }
  std::printf("files %d, projects %d, references %d naming %d files\n", kFiles, kProjects,
              kProjects * kReferencesPerProject, kReferencedFiles);
  std::printf("%-44s %10.0f ms  (%llu bytes)\n", "find -printf '%s' over the root", find_ms,
              static_cast<unsigned long long>(find_bytes));
  // The ratio is below 1 when the stats are faster than find: 50 ms against 100 ms prints 0.50x. A
  // find time of zero prints 0.00x instead of dividing by it.
  std::printf("%-44s %10.0f ms  (%.2fx find; %llu files)\n", "get_storage_stats", stats_ms,
              find_ms > 0 ? stats_ms / find_ms : 0.0, static_cast<unsigned long long>(stats->file_count));
  std::printf("%-44s %10.0f ms\n", "get_storage_cleanup_plan", plan_ms);
  std::printf("%-44s %10.0f ms\n", "  of which: reference scan (alone)", scan_ms);
  std::printf("%-44s %10.0f ms\n", "  of which: material classification (alone)", classify_ms);
  // The 1,000 in the label is fixed text and has to be changed along with kQuarantined; the count
  // in brackets is what the execution reported.
  std::printf("%-44s %10.0f ms  (%llu quarantined)\n", "execute_storage_cleanup_plan, 1,000 items", execute_ms,
              static_cast<unsigned long long>(executed->deleted_count));
  return 0;
}
