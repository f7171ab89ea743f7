// A served host killed with SIGKILL while FFmpeg converts a clip and while a
// hand-off export copies its media: FFmpeg ends with the host (it used to be
// re-parented and run on for seconds), and the next start removes the media
// task's work file and the export's hidden staging folder (they used to pile
// up in the cache and in the user's export folder). A folder of the user's
// that merely looks like a staging folder stays. The next start also removes
// the temporary files of writes cut short in the media folders (they stayed
// for good, one for each failed write on a full disk).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <thread>

#include "core/text.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "storage/config.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// Only a real hang reaches it, also on a busy machine with two cores (the
// same bound the end-to-end tests give what the host reports).
constexpr auto kHostWait = std::chrono::minutes(2);
// The export copies this much media, so it is seen while it runs.
constexpr size_t kExportFiles = 5;
constexpr size_t kExportFileBytes = 40u << 20;

// Watches for `done` every millisecond until it holds or the bound is reached.
bool wait_until(const std::function<bool()>& done) {
  const auto bound = std::chrono::steady_clock::now() + kHostWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// "pid (comm) state ppid ..." of a process, when it is there.
struct ProcessStat {
  std::string command;
  char state = '?';
  pid_t parent = 0;
};
std::optional<ProcessStat> stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) return std::nullopt;
  ProcessStat stat;
  stat.command = line.substr(open + 1, close - open - 1);
  stat.state = line[close + 2];
  stat.parent = static_cast<pid_t>(std::atol(line.c_str() + close + 4));
  return stat;
}

// A running child of `parent` named `command`.
std::optional<pid_t> child_named(pid_t parent, const std::string& command) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
    auto stat = stat_of(pid);
    if (stat && stat->parent == parent && stat->command == command && stat->state != 'Z') return pid;
  }
  return std::nullopt;
}

bool has_ended(pid_t pid) {
  auto stat = stat_of(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool is_our_staging(const std::string& name) { return name.starts_with(".Film") && name.ends_with(".partial"); }

class KilledHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(export_dir);
    write_file(answers, write_json(Json::array({export_dir})));
  }

  std::map<std::string, std::string> env() const { return {{"VZ_SERVE_DIALOG_ANSWERS", answers}}; }

  TempHome home;
  std::string temp = home.path("tmp");
  std::string export_dir = home.path("home/Exports");
  std::string answers = home.path("dialog-answers.json");
};

TEST_F(KilledHost, FfmpegEndsWithItAndTheNextStartRemovesWhatItLeft) {
  auto host = std::make_unique<HostProcess>(env());
  const std::string secret = host->session_secret();
  auto call = [&](const std::string& cmd, const Json& args) { return host->invoke(secret, cmd, args); };

  // Ten minutes of video (ten seconds encoded once, then repeated without
  // encoding), whose conversion to VP9 would run on far beyond the wait below.
  const std::string piece = temp + "/piece.mp4";
  const std::string clip = temp + "/long.mp4";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=10", "-c:v", "mpeg4", piece},
        std::vector<std::string>{"-stream_loop", "59", "-i", piece, "-c", "copy", clip}}) {
    std::vector<std::string> full{"-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    auto made = run_child("/usr/bin/ffmpeg", full);
    ASSERT_TRUE(made && made->success()) << (made ? made->stderr_text : made.error().text);
  }
  const IpcAnswer video = call("persist_media_source", Json{{"source", clip}, {"mediaType", "video"}});
  ASSERT_EQ(video.status, 200) << video.value.dump();

  Json assets = Json::array();
  for (size_t i = 0; i < kExportFiles; ++i) {
    const std::string path = temp + "/shot-" + std::to_string(i) + ".bin";
    write_file(path, std::string(kExportFileBytes, static_cast<char>('a' + i)));
    const IpcAnswer registered = call("register_existing_image_as_asset", Json{{"filePath", path}});
    ASSERT_EQ(registered.status, 200) << registered.value.dump();
    assets.push_back({{"assetId", registered.value.get<std::string>().substr(6)},
                      {"nodeId", "n" + std::to_string(i)},
                      {"mediaType", "image"},
                      {"label", "Shot"}});
  }
  ASSERT_EQ(call("plugin:dialog|open", Json{{"options", {{"directory", true}}}}).value, Json(export_dir));
  // The user's own folder of that look; a name alone never makes it the host's.
  write_file(export_dir + "/.Film.partial/keep.txt", "mine");

  std::thread converting([&] {
    (void)call("process_local_video",
               Json{{"payload", {{"taskId", "kill-me"}, {"source", video.value}, {"operation", "convert"}, {"format", "webm"}}}});
  });
  std::optional<pid_t> ffmpeg;
  ASSERT_TRUE(wait_until([&] { return (ffmpeg = child_named(host->pid(), "ffmpeg")).has_value(); }));

  // Exports until one is caught while its staging folder is there (a fast
  // disk may finish one before it is seen).
  std::vector<std::thread> exports;
  std::list<std::atomic<bool>> answers;  // outlive the loop: the caught export's thread still sets its own
  bool caught = false;
  for (int round = 0; round < 20 && !caught; ++round) {
    std::atomic<bool>& answered = answers.emplace_back(false);
    exports.emplace_back([&call, &answered, &assets, this] {
      (void)call("export_handoff_package",
                 Json{{"request", {{"outputDirectory", export_dir}, {"packageName", "Film"},
                                   {"manifestJson", "{}"}, {"markdown", "# Film"}, {"assets", assets}}}});
      answered = true;
    });
    while (!answered && !caught) {
      for (const auto& name : names_in(export_dir)) caught = caught || (is_our_staging(name) && name != ".Film.partial");
    }
    if (!caught) exports.back().join();
  }
  ASSERT_TRUE(caught) << "no export was seen while it ran";
  host->kill_hard();

  EXPECT_TRUE(wait_until([&] { return has_ended(*ffmpeg); })) << "FFmpeg outlived the host";
  converting.join();
  for (auto& t : exports) t.join();
  const std::string work_folder = *effective_storage_root() + "/cache/media-tasks";
  ASSERT_FALSE(names_in(work_folder).empty()) << "the killed task left no work file to remove";
  std::vector<std::string> staged;
  for (const auto& name : names_in(export_dir)) {
    if (is_our_staging(name) && name != ".Film.partial") staged.push_back(name);
  }
  ASSERT_FALSE(staged.empty());

  host = std::make_unique<HostProcess>(env());
  EXPECT_EQ(names_in(work_folder), std::vector<std::string>{});
  for (const auto& name : names_in(export_dir)) {
    EXPECT_FALSE(is_our_staging(name) && name != ".Film.partial") << name;
  }
  EXPECT_EQ(read_file(export_dir + "/.Film.partial/keep.txt"), "mine");
  EXPECT_EQ(names_in(*app_data_dir() + "/handoff-staging"), std::vector<std::string>{});
}

// As a run that ended half-way through its writes left them.
TEST_F(KilledHost, TheNextStartRemovesTemporaryFilesOfWritesCutShort) {
  const std::string root = *effective_storage_root();
  const std::string left[] = {root + "/images/.a.png.tmp-4242-1700000000000-0",
                              root + "/assets/images/.b.png.tmp-4242-1700000000000-1",
                              root + "/videos/.c.mp4.tmp-4242-1700000000000-2"};
  const std::string mine = root + "/images/.notes.tmp-mine";
  for (const std::string& path : left) write_file(path, "");
  write_file(mine, "mine");

  HostProcess next(env());
  for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(read_file(mine), "mine");
}

}  // namespace
}  // namespace vz::test
