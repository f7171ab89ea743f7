// `cmake --install` into a temporary prefix, as a user or a packager runs it:
// the executable, the launcher entry, the icons and the AppStream metainfo,
// each passing the desktop's own validators, and the installed program runs
// from any folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/config.hpp"
#include "core/png.hpp"
#include "platform/process.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// The keys of a desktop entry's main group.
std::map<std::string, std::string> desktop_entry_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (const size_t equals = line.find('='); equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return keys;
}

// The processes running `program` (by their executable's path).
std::vector<pid_t> processes_of(const std::string& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", link_ec).string() == program) found.push_back(std::stoi(name));
  }
  return found;
}

std::string run_output(const Result<ProcessOutput>& run) {
  if (!run) return "could not run: " + run.error();
  return "exit " + std::to_string(run->exit_code) + "\n" + run->stdout_text + run->stderr_text;
}

TEST(Install, PutsTheProgramALauncherEntryIconsAndMetainfoUnderThePrefix) {
  for (const char* tool : {"desktop-file-validate", "appstreamcli"}) {
    auto found = run_process("sh", {"-c", std::string("command -v ") + tool});
    if (!found || found->exit_code != 0) GTEST_SKIP() << tool << " is not installed";
  }
  test::TempHome home;
  // Blanks, quotes, "$" and "`" in the prefix: the entry's Exec must still name the one program.
  const std::string prefix = home.path("pre fix $HOME \"q\" 'a' `b`");
  const std::string id(config::kIdentifier);
  // The default component is every installed file; naming it writes its list to a manifest of its
  // own, so the install_manifest.txt a user's own install left (what removing it reads) stays.
  const ProcessOptions capture{.capture_stderr = true};
  auto installed =
      run_process("cmake", {"--install", VZ_BUILD_DIR, "--prefix", prefix, "--component", "Unspecified"}, capture);
  ASSERT_TRUE(installed && installed->exit_code == 0) << run_output(installed);

  const std::string program = prefix + "/bin/vellumora-vurevo";
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  const std::string entry_path = prefix + "/share/applications/" + id + ".desktop";
  auto entry = desktop_entry_keys(test::read_file(entry_path));
  // Quoted, with "\"", "$" and "`" escaped inside the quotes, then every backslash doubled.
  EXPECT_EQ(entry["Exec"], "\"" + home.path("pre fix \\\\$HOME \\\\\"q\\\\\" 'a' \\\\`b\\\\`") + "/bin/vellumora-vurevo\"");
  EXPECT_EQ(entry["Icon"], id);
  EXPECT_EQ(entry["StartupWMClass"], id);  // the window's class (the window test checks it)
  EXPECT_EQ(entry["Name"], config::kProductName);
  for (const char* key : {"Name[zh_CN]", "GenericName", "GenericName[zh_CN]", "Comment", "Comment[zh_CN]", "Categories"}) {
    EXPECT_FALSE(entry[key].empty()) << key;
  }
  auto desktop_check = run_process("desktop-file-validate", {entry_path}, capture);
  EXPECT_TRUE(desktop_check && desktop_check->exit_code == 0 && desktop_check->stdout_text.empty())
      << run_output(desktop_check);

  // The desktop's own launcher starts the installed program from the entry (headless here: no display).
  // Its output goes nowhere: the program it starts would hold our pipes open.
  auto launched = run_process("env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "sh", "-c",
                                      "exec gio launch \"$0\" >/dev/null 2>&1 </dev/null", entry_path});
  ASSERT_TRUE(launched && launched->exit_code == 0) << run_output(launched);
  std::vector<pid_t> started;
  for (int tries = 0; tries < 600 && started.empty(); ++tries) {
    started = processes_of(program);
    if (started.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(started.size(), 1u) << "the entry did not start " << program;
  for (pid_t pid : started) ::kill(pid, SIGTERM);

  for (int size : {16, 24, 32, 48, 64, 128}) {
    const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
    auto icon = decode_png_rgba(test::read_file(prefix + "/share/icons/hicolor/" + dimensions + "/apps/" + id + ".png"));
    ASSERT_TRUE(icon) << dimensions << ": " << icon.error();
    EXPECT_EQ(icon->width, size);
    EXPECT_EQ(icon->height, size);
  }

  const std::string metainfo = prefix + "/share/metainfo/" + id + ".metainfo.xml";
  // The release's own date, not the build's.
  EXPECT_NE(test::read_file(metainfo).find("<release version=\"" + std::string(config::kVersion) + "\" date=\"" +
                                           std::string(config::kReleaseDate) + "\""),
            std::string::npos);
  // What this install wrote is listed under its own prefix, for its removal.
  const std::string listed = test::read_file(prefix + "/share/vellumora-vurevo/installed-files.txt");
  for (const std::string& file : {program, entry_path, metainfo}) {
    EXPECT_NE(listed.find(file + "\n"), std::string::npos) << file;
  }
  // The whole tree: the metainfo, the entry it launches and its icon together.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"validate", "--no-net", metainfo},
                                               std::vector<std::string>{"validate-tree", "--no-net", prefix}}) {
    auto check = run_process("appstreamcli", args, capture);
    EXPECT_TRUE(check && check->exit_code == 0) << args[0] << ": " << run_output(check);
  }

  // From another folder: its version, and its interface (embedded) served with the same version.
  auto version = run_process("env", {"-C", "/", program, "--version"}, capture);
  ASSERT_TRUE(version && version->exit_code == 0) << run_output(version);
  EXPECT_EQ(version->stdout_text, std::string(config::kProductName) + " " + std::string(config::kVersion) + "\n");
  test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}}, {}, program, "/");
  const std::string secret = host.session_secret();
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(host.invoke(secret, "plugin:app|version", Json::object()).value, config::kVersion);
}

// "%" starts a field code in Exec, so one in the prefix is written "%%". (GLib's launcher still refuses such an
// entry: it looks for the program under the unexpanded name, so gio is not asked to start it here.)
TEST(Install, APercentSignInThePrefixIsNoFieldCode) {
  auto found = run_process("sh", {"-c", "command -v desktop-file-validate"});
  if (!found || found->exit_code != 0) GTEST_SKIP() << "desktop-file-validate is not installed";
  test::TempHome home;
  const std::string prefix = home.path("100% sure");
  const ProcessOptions capture{.capture_stderr = true};
  auto installed =
      run_process("cmake", {"--install", VZ_BUILD_DIR, "--prefix", prefix, "--component", "Unspecified"}, capture);
  ASSERT_TRUE(installed && installed->exit_code == 0) << run_output(installed);
  const std::string entry_path = prefix + "/share/applications/" + std::string(config::kIdentifier) + ".desktop";
  EXPECT_EQ(desktop_entry_keys(test::read_file(entry_path))["Exec"],
            "\"" + home.path("100%% sure") + "/bin/vellumora-vurevo\"");
  auto desktop_check = run_process("desktop-file-validate", {entry_path}, capture);
  EXPECT_TRUE(desktop_check && desktop_check->exit_code == 0 && desktop_check->stdout_text.empty())
      << run_output(desktop_check);
}

TEST(CommandLine, HelpNamesEveryOptionAndUnknownOnesAreRefused) {
  const ProcessOptions capture{.capture_stderr = true};
  auto help = run_process(VZ_HOST_BINARY, {"--help"}, capture);
  ASSERT_TRUE(help && help->exit_code == 0) << run_output(help);
  for (const char* option : {"--serve", "--port N", "--automation", "--version", "--help"}) {
    EXPECT_NE(help->stdout_text.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  auto unknown = run_process(VZ_HOST_BINARY, {"--versions"}, capture);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->exit_code, 2);
  EXPECT_TRUE(unknown->stderr_text.starts_with("unknown argument: --versions\nusage: ")) << unknown->stderr_text;
}

TEST(CommandLine, ArgumentsAreTakenExactlyOrTheUsageComesWithExit2) {
  const ProcessOptions capture{.capture_stderr = true};
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"--serve", "--port", "8x"}, "--port needs a number from 1 to 65535, not 8x"},
      {{"--serve", "--port", "80abc"}, "--port needs a number from 1 to 65535, not 80abc"},
      {{"--serve", "--port", "0"}, "--port needs a number from 1 to 65535, not 0"},
      {{"--serve", "--port", "65536"}, "--port needs a number from 1 to 65535, not 65536"},
      {{"--serve", "--port", "-1"}, "--port needs a number from 1 to 65535, not -1"},
      {{"--serve", "--port", " 80"}, "--port needs a number from 1 to 65535, not  80"},
      {{"--serve", "--port"}, "--port needs a number from 1 to 65535"},
      {{"--serve", "--port", "8080", "--port", "8081"}, "--port is given twice"},
      {{"--port", "8080"}, "--port is for --serve"},
      {{"--version", "--bogus"}, "unknown argument: --bogus"},
      {{"--help", "extra"}, "unknown argument: extra"},
      {{"--serve", "--automation"}, "--automation is for the window, not --serve"},
  };
  for (const auto& c : cases) {
    auto run = run_process(VZ_HOST_BINARY, c.args, capture);
    ASSERT_TRUE(run) << c.first_line;
    EXPECT_EQ(run->exit_code, 2) << c.first_line;
    EXPECT_TRUE(run->stderr_text.starts_with(c.first_line + "\nusage: ")) << run->stderr_text;
    EXPECT_TRUE(run->stdout_text.empty()) << c.first_line;
  }
}

}  // namespace
}  // namespace vz
