// `cmake --install` into a temporary prefix, as a user or a packager runs it:
// the executable, the launcher entry, the icons and the AppStream metainfo,
// each passing the desktop's own validators, and the installed program runs
// from any folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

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
  const std::string prefix = home.path("prefix");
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
  EXPECT_EQ(entry["Exec"], program);
  EXPECT_EQ(entry["Icon"], id);
  EXPECT_EQ(entry["StartupWMClass"], id);  // the window's class (the window test checks it)
  EXPECT_EQ(entry["Name"], config::kProductName);
  for (const char* key : {"Name[zh_CN]", "GenericName", "GenericName[zh_CN]", "Comment", "Comment[zh_CN]", "Categories"}) {
    EXPECT_FALSE(entry[key].empty()) << key;
  }
  auto desktop_check = run_process("desktop-file-validate", {entry_path}, capture);
  EXPECT_TRUE(desktop_check && desktop_check->exit_code == 0 && desktop_check->stdout_text.empty())
      << run_output(desktop_check);

  for (int size : {16, 24, 32, 48, 64, 128}) {
    const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
    auto icon = decode_png_rgba(test::read_file(prefix + "/share/icons/hicolor/" + dimensions + "/apps/" + id + ".png"));
    ASSERT_TRUE(icon) << dimensions << ": " << icon.error();
    EXPECT_EQ(icon->width, size);
    EXPECT_EQ(icon->height, size);
  }

  const std::string metainfo = prefix + "/share/metainfo/" + id + ".metainfo.xml";
  EXPECT_NE(test::read_file(metainfo).find("<release version=\"" + std::string(config::kVersion) + "\""),
            std::string::npos);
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

TEST(CommandLine, HelpNamesEveryOptionAndUnknownOnesAreRefused) {
  const ProcessOptions capture{.capture_stderr = true};
  auto help = run_process(VZ_HOST_BINARY, {"--help"}, capture);
  ASSERT_TRUE(help && help->exit_code == 0) << run_output(help);
  for (const char* option : {"--serve", "--port N", "--version", "--help"}) {
    EXPECT_NE(help->stdout_text.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  auto unknown = run_process(VZ_HOST_BINARY, {"--versions"}, capture);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->exit_code, 2);
  EXPECT_TRUE(unknown->stderr_text.starts_with("unknown argument: --versions\nusage: ")) << unknown->stderr_text;
}

}  // namespace
}  // namespace vz
