#include "app/logging.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>

#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;

// Another account on the machine, for the cases that need a folder not ours.
constexpr uid_t kOtherUser = 65534;

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// "storyboard.log.YYYY-MM-DD" for the UTC days around now, so a link planted
// for "today" is hit whichever side of midnight the host starts on.
std::vector<std::string> day_file_names_around_now() {
  std::vector<std::string> out;
  const std::time_t now = std::time(nullptr);
  for (int day : {-1, 0, 1}) {
    const std::time_t at = now + day * 86400;
    std::tm tm{};
    gmtime_r(&at, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "storyboard.log.%Y-%m-%d", &tm);
    out.emplace_back(buf);
  }
  return out;
}

// The day files below `folder` (links too), at any depth.
std::vector<std::string> day_files_under(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with("storyboard.log.")) out.push_back(entry.path());
  }
  return out;
}

// Whether one of `files` holds the first line of a run (two files when the run
// crossed midnight UTC).
bool holds_start_line(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& file) {
    return test::read_file(file).find("Vellumora Vurevo starting") != std::string::npos;
  });
}

// How another account can take the shared temporary folder's place first.
struct Takeover {
  const char* name;
  bool needs_root;  // only root can make a folder owned by someone else
  std::function<void(const test::TempHome&)> plant;
};

const Takeover kTakeovers[] = {
    {"the program's folder is a link", false,
     [](const test::TempHome& home) {
       fs::create_directories(home.path("attacker/logs"));
       fs::create_directory_symlink(home.path("attacker"), home.path("tmp/vellumora-zezaze"));
     }},
    {"the logs folder is a link", false,
     [](const test::TempHome& home) {
       fs::create_directories(home.path("attacker"));
       fs::create_directories(home.path("tmp/vellumora-zezaze"));
       fs::create_directory_symlink(home.path("attacker"), home.path("tmp/vellumora-zezaze/logs"));
     }},
    {"the program's folder belongs to another account", true,
     [](const test::TempHome& home) {
       fs::create_directories(home.path("tmp/vellumora-zezaze/logs"));
       ASSERT_EQ(::chown(home.path("tmp/vellumora-zezaze").c_str(), kOtherUser, kOtherUser), 0);
     }},
    {"the logs folder is a file", false,
     [](const test::TempHome& home) { test::write_file(home.path("tmp/vellumora-zezaze/logs"), "x"); }},
};

// Runs `check` in a fresh HOME after each takeover this account can stage.
template <class F>
void after_each_takeover(F&& check) {
  for (const Takeover& takeover : kTakeovers) {
    SCOPED_TRACE(takeover.name);
    if (takeover.needs_root && ::geteuid() != 0) continue;
    test::TempHome home;
    takeover.plant(home);
    check(home);
  }
}

// One short run of the served host in `working_dir`: started, one command, then
// SIGTERM, on which the host writes out its queued lines.
void run_host_once(const std::string& working_dir) {
  std::filesystem::create_directories(working_dir);
  test::HostProcess host({}, {}, VZ_HOST_BINARY, working_dir);
  const std::string secret = host.session_secret();
  ASSERT_EQ(host.invoke(secret, "get_effective_storage_root", Json::object()).status, 200);
  host.terminate();
}

TEST(LogFolder, TakenOverTemporaryFoldersArePassedOver) {
  after_each_takeover([](const test::TempHome& home) {
    const std::vector<LogFolderCandidate> candidates{{home.path("tmp"), {"vellumora-zezaze", "logs"}},
                                                     {home.path("work"), {"logs"}}};
    EXPECT_EQ(choose_log_folder(candidates), home.path("work/logs"));
    EXPECT_EQ(mode_of(home.path("work/logs")), 0700u);
  });
}

TEST(LogFolder, OurFoldersAreMadeOrClosedToOthers) {
  test::TempHome home;
  const std::vector<LogFolderCandidate> candidates{{home.path("tmp"), {"vellumora-zezaze", "logs"}}};
  EXPECT_EQ(choose_log_folder(candidates), home.path("tmp/vellumora-zezaze/logs"));
  EXPECT_EQ(mode_of(home.path("tmp/vellumora-zezaze")), 0700u);
  EXPECT_EQ(mode_of(home.path("tmp/vellumora-zezaze/logs")), 0700u);
  // A folder of ours that an earlier run left open to others is kept and closed.
  fs::permissions(home.path("tmp/vellumora-zezaze/logs"), fs::perms(0755));
  EXPECT_EQ(choose_log_folder(candidates), home.path("tmp/vellumora-zezaze/logs"));
  EXPECT_EQ(mode_of(home.path("tmp/vellumora-zezaze/logs")), 0700u);
  // No usable place at all: standard output.
  test::write_file(home.path("file"), "x");
  EXPECT_EQ(choose_log_folder({{home.path("file"), {"logs"}}}), std::nullopt);
}

// The host used to create the log folder in the shared temporary folder without
// looking at who owned it, and appended to the day's file through a link that
// another account had planted there.
TEST(LogFolderServed, TheHostNeverWritesThroughAPlantedLink) {
  after_each_takeover([](const test::TempHome& home) {
    run_host_once(home.path("work"));
    EXPECT_TRUE(holds_start_line(day_files_under(home.path("work/logs"))));
    EXPECT_TRUE(day_files_under(home.path("attacker")).empty());
    EXPECT_TRUE(day_files_under(home.path("tmp")).empty());
  });

  // The folder is ours, but the day's file is a link to a file of the user's.
  test::TempHome home;
  const std::string logs = home.path("tmp/vellumora-zezaze/logs");
  fs::create_directories(logs);
  test::write_file(home.path("home/.profile"), "mine\n");
  for (const std::string& name : day_file_names_around_now()) {
    fs::create_symlink(home.path("home/.profile"), logs + "/" + name);
  }
  run_host_once(home.path("work"));
  EXPECT_EQ(test::read_file(home.path("home/.profile")), "mine\n");
  for (const std::string& name : day_file_names_around_now()) EXPECT_TRUE(fs::is_symlink(logs + "/" + name));
}

// A fresh day's file is readable by this user alone.
TEST(LogFolderServed, DayFilesArePrivate) {
  test::TempHome home;
  run_host_once(home.path("work"));
  const auto written = day_files_under(home.path("tmp/vellumora-zezaze/logs"));
  EXPECT_TRUE(holds_start_line(written));
  for (const std::string& file : written) EXPECT_EQ(mode_of(file), 0600u) << file;
  EXPECT_EQ(mode_of(home.path("tmp/vellumora-zezaze/logs")), 0700u);
}

}  // namespace
}  // namespace vz
