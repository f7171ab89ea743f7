// The served host's memory and threads while image commands run at once on
// one large flat picture: how long each round took, what each caller was
// answered, the host's peak resident memory (VmHWM) against its resident
// memory before, and its most threads and address space (read from
// /proc/<pid>/status every 5 ms). With a limit in MiB the host's address space
// is capped there (RLIMIT_AS) once it is up.
//   build/bench/image_memory_bench [command (prepare_node_image_source)] [callers (1)] [layout (grey)]
//                                  [side (20000)] [address-space limit MiB (none)]
// Commands: prepare_node_image_source, persist_image_source, persist_image_binary, embed, split,
// compress, mixed (the image commands in turn). Layouts: grey, greyalpha, palette, rgb, rgba, grey16, rgba16.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "support/host_process.hpp"
#include "support/image_samples.hpp"
#include "support/temp_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the number at the start of the field's value: std::stoull skips the blanks before it and
// stops at the unit, so "VmSize:  20480 kB" gives 20480 and Threads gives a plain count. A file
// that can't be opened or a field that isn't there gives 0, which the sampler's std::max ignores.
uint64_t status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The colon makes the whole field name match, so a field whose name merely begins the same way
    // is passed over.
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

std::string picture(const std::string& layout, uint32_t side) {
  using vz::test::PngLayout;
  static const std::map<std::string, std::pair<PngLayout, int>> kLayouts{
      {"grey", {PngLayout::Grey, 8}},    {"greyalpha", {PngLayout::GreyAlpha, 8}}, {"palette", {PngLayout::Palette, 8}},
      {"rgb", {PngLayout::Rgb, 8}},      {"rgba", {PngLayout::Rgba, 8}},           {"grey16", {PngLayout::Grey, 16}},
      {"rgba16", {PngLayout::Rgba, 16}},
  };
  const auto found = kLayouts.find(layout);
  // An unknown layout gives an empty string, which main turns into exit code 2 before any host is
  // started.
  if (found == kLayouts.end()) return {};
  return vz::test::flat_png(side, side, found->second.first, found->second.second);
}

// One JSON number per byte. The loop variable is unsigned so that bytes above 127 stay positive: a
// PNG's first byte, 0x89, becomes 137 and not -119.
vz::Json byte_array(const std::string& bytes) {
  vz::Json array = vz::Json::array();
  for (unsigned char c : bytes) array.push_back(c);
  return array;
}

// Picks the command and builds its arguments for one caller. `bytes` is used by
// persist_image_binary alone, which is why main leaves it null for the other commands.
std::pair<std::string, vz::Json> call_of(const std::string& command, int index, const std::string& file,
                                         const vz::Json& bytes) {
  static const char* const kMixed[] = {"prepare_node_image_source", "persist_image_source", "embed", "compress",
                                       "split"};
  // With "mixed" the caller's index picks the command: caller 0 prepares, caller 4 splits, caller
  // 5 prepares again.
  std::string name = command == "mixed" ? kMixed[index % 5] : command;
  if (name == "prepare_node_image_source") return {name, {{"source", file}, {"maxPreviewDimension", 512}}};
  if (name == "persist_image_source") return {name, {{"source", file}}};
  if (name == "persist_image_binary") return {name, {{"bytes", bytes}, {"extension", "png"}}};
  if (name == "compress") return {"compress_image_for_api", {{"source", file}}};
  if (name == "split") return {"split_image_source", {{"source", file}, {"rows", 2}, {"cols", 2}}};
  // Reached by "embed" and also by any command name not matched above.
  return {"embed_storyboard_image_metadata",
          {{"source", file}, {"metadata", {{"gridRows", 2}, {"gridCols", 2}, {"frameNotes", {"x"}}}}}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "prepare_node_image_source";
  const int callers = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::string layout = argc > 3 ? argv[3] : "grey";
  const uint32_t side = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 20000;
  const uint64_t limit_mib = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
  const std::string bytes = picture(layout, side);
  if (bytes.empty()) {
    std::fprintf(stderr, "unknown layout %s\n", layout.c_str());
    return 2;
  }
  // Declared before the host, so it is destroyed after it: the folders outlive the process that
  // uses them.
  vz::test::TempHome home;
  const std::string file = home.path("home/Documents/Vellumora Vurevo/flat.png");
  vz::test::write_file(file, bytes);
  vz::test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}, {"SPDLOG_LEVEL", "warn"}});
  const std::string secret = host.session_secret();
  (void)host.invoke(secret, "list_project_summaries", vz::Json::object());
  // Set only after the first call has been answered, so starting up doesn't run under the cap. The
  // shift turns MiB into bytes: 512 becomes 536870912.
  if (limit_mib > 0) {
    const rlimit room{limit_mib << 20, limit_mib << 20};
    if (prlimit(host.pid(), RLIMIT_AS, &room, nullptr) != 0) std::perror("prlimit");
  }
  // Built once and shared by reference, before the figures at rest are read and the clock starts.
  const vz::Json array = command == "persist_image_binary" ? byte_array(bytes) : vz::Json();
  const double rest_rss = host.memory_mib("VmRSS");
  const uint64_t rest_threads = status_field(host.pid(), "Threads");
  const uint64_t rest_vm = status_field(host.pid(), "VmSize");
  std::printf("%s x%d, %s %ux%u PNG of %zu bytes%s\n", command.c_str(), callers, layout.c_str(), side, side,
              bytes.size(),
              limit_mib > 0 ? (", address space at most " + std::to_string(limit_mib) + " MiB").c_str() : "");
  std::printf("  at rest: resident %.0f MiB, %llu threads, address space %.0f MiB\n", rest_rss,
              static_cast<unsigned long long>(rest_threads), rest_vm / 1024.0);

  std::atomic<bool> done{false};
  // Plain integers suffice: once the sampler runs, it alone touches them until main has joined it.
  uint64_t most_threads = rest_threads;
  uint64_t most_vm = rest_vm;
  std::thread sampler([&] {
    while (!done) {
      most_threads = std::max(most_threads, status_field(host.pid(), "Threads"));
      most_vm = std::max(most_vm, status_field(host.pid(), "VmSize"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Sized before the threads start, so each caller writes only its own slot, with no lock and no
  // reallocation.
  std::vector<vz::test::IpcAnswer> answers(callers);
  std::vector<double> seconds(callers);
  std::vector<std::string> names(callers);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i) {
    threads.emplace_back([&, i] {
      // The arguments are built before `begun`, so a caller's seconds cover the call alone, while
      // the total also includes this step.
      auto [name, args] = call_of(command, i, file, array);
      names[i] = name;
      const auto begun = Clock::now();
      answers[i] = host.invoke(secret, name, args);
      seconds[i] = std::chrono::duration<double>(Clock::now() - begun).count();
    });
  }
  for (auto& thread : threads) thread.join();
  // Taken before the sampler is stopped, so its last sleep doesn't count.
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  int answered = 0;
  for (int i = 0; i < callers; ++i) {
    if (answers[i].status == 200) ++answered;
    std::string text = answers[i].value.dump();
    if (text.size() > 140) text = text.substr(0, 140) + "...";
    std::printf("  %-32s %3d after %6.2f s: %s\n", names[i].c_str(), answers[i].status, seconds[i], text.c_str());
  }
  // The growth is the peak less the resident memory at rest: 900 MiB against 100 MiB prints +800.
  std::printf(
      "  %d of %d succeeded in %.2f s; peak resident %.0f MiB (+%.0f MiB), most threads %llu (%llu after), "
      "most address space %.0f MiB; host %s\n",
      answered, callers, total, host.memory_mib("VmHWM"), host.memory_mib("VmHWM") - rest_rss,
      static_cast<unsigned long long>(most_threads),
      static_cast<unsigned long long>(status_field(host.pid(), "Threads")), most_vm / 1024.0,
      host.running() ? "still up" : "gone");
  return 0;
}
