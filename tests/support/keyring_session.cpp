// Starts dbus-daemon with a minimal session configuration and gnome-keyring
// with a known password on standard input, so the keyring comes up unlocked.
#include "support/keyring_session.hpp"
#include "support/wait.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace vz::test {
namespace {

// Long enough for a loaded machine; the keyring usually answers in ~100 ms.
constexpr auto kStartDeadline = kTestWait;
// Each poll starts a dbus-send process, so this pause also limits how many are launched while
// waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr const char* kKeyringPassword = "test-keyring";

// No <servicedir>: nothing gets activated behind the test's back.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// An exit_code of -1 covers every case without a normal exit: no pipes, a failed spawn, or a child
// ended by a signal.
struct ChildResult {
  int exit_code = -1;
  std::string out;
};

// Inherited entries whose name occurs in `extra` are dropped before the new ones are added, so a
// child never sees two values for one of those names. The name is the text before the first '=':
// "A=1=2" is matched as "A".
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (extra.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Builds the null-terminated array that the spawn calls expect. The pointers borrow the strings'
// own buffers, so `texts` must outlive the result and stay unchanged until the spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Runs a program to its end with `input` on standard input; captures standard output.
// A daemonising child keeps inherited pipes open in its background half, so
// its output is not captured (`capture` false).
ChildResult run_child(std::vector<std::string> args, const std::map<std::string, std::string>& extra_env,
                      const std::string& input, bool capture = true) {
  int in_fds[2];
  int out_fds[2];
  // Close-on-exec keeps the raw pipe ends out of the child; only the dup2 copies on its standard
  // streams survive, since dup2 clears the flag.
  if (pipe2(in_fds, O_CLOEXEC) != 0) return {};
  if (pipe2(out_fds, O_CLOEXEC) != 0) {
    close(in_fds[0]);
    close(in_fds[1]);
    return {};
  }
  auto env = environment_with(extra_env);
  auto envp = pointers(env);
  auto argv = pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in_fds[1]);
  posix_spawn_file_actions_addclose(&actions, out_fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the output's write end, or the read loop below would never
  // see end of file.
  close(in_fds[0]);
  close(out_fds[1]);
  ChildResult result;
  if (spawned == 0) {
    if (!input.empty() && write(in_fds[1], input.data(), input.size()) < 0) {
    }
  }
  // Closing the write end gives the child end of file on its input, also when `input` is empty.
  close(in_fds[1]);
  char buf[4096];
  ssize_t n = 0;
  while (capture && (n = read(out_fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(out_fds[0]);
  // Without a spawned child there is no pid to wait for, and the result keeps its -1.
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

// The order matters: folders and configuration, then the bus, whose address the keyring needs,
// then the keyring, then polling until its name is owned. An early return leaves ready_ false, and
// the destructor cleans up whatever exists by then.
KeyringSession::KeyringSession() {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/vz-keyring-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  root_ = pattern;
  std::filesystem::create_directories(root_ + "/data");
  std::filesystem::create_directories(root_ + "/run");
  std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
  std::string config = kBusConfig;
  config.replace(config.find("@DIR@"), 5, root_);
  // The temporary stream closes at the end of this statement, so the configuration is written out
  // before dbus-daemon opens it.
  std::ofstream(root_ + "/bus.conf") << config;

  int fds[2];
  if (pipe(fds) != 0) return;  // the bus writes its address to fds[1], so that one is inherited
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> args = {"dbus-daemon", "--nofork", "--config-file=" + root_ + "/bus.conf",
                                   "--print-address=" + std::to_string(fds[1])};
  auto argv = pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A failed spawn leaves the pid unspecified; resetting it to -1 keeps the destructor from
  // signalling an unrelated process.
  if (posix_spawnp(&bus_pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) bus_pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Once only the daemon holds the write end, its early exit ends the read loop below instead of
  // blocking it forever.
  close(fds[1]);
  std::string line;
  char c = 0;
  while (bus_pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(fds[0]);
  if (bus_pid_ <= 0 || line.empty()) return;
  // Must be set before env() is called, which copies it into the children's environment.
  address_ = line;

  auto keyring_env = env();
  // Points the keyring's data folder into the temporary root, away from the user's own keyrings.
  keyring_env["XDG_DATA_HOME"] = root_ + "/data";
  (void)run_child({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, keyring_env, kKeyringPassword,
                  false);
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  // The daemon's start does not prove that the service is registered, so the bus is asked until
  // org.freedesktop.secrets has an owner. If the deadline passes first, ready_ stays false.
  while (std::chrono::steady_clock::now() < deadline) {
    auto owned = run_child({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"},
                           env(), {});
    if (owned.out.find("boolean true") != std::string::npos) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

KeyringSession::~KeyringSession() {
  // The keyring daemon leaves when its bus goes away.
  if (bus_pid_ > 0) {
    // Waiting after the signal reaps the bus and makes sure it has ended before its folder is
    // removed.
    kill(bus_pid_, SIGTERM);
    int status = 0;
    waitpid(bus_pid_, &status, 0);
  }
  if (!root_.empty()) {
    // The error_code overload reports failures without throwing, which matters inside a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

// These are overrides, not a whole environment: run_child lays them over the inherited variables,
// so the desktop session's own bus address is replaced.
std::map<std::string, std::string> KeyringSession::env() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address_},
          {"XDG_RUNTIME_DIR", root_ + "/run"},
          {"GNOME_KEYRING_CONTROL", root_ + "/run/keyring"}};
}

std::string KeyringSession::secret_tool(const std::vector<std::string>& args, int* exit_code,
                                        const std::string& stdin_text) const {
  std::vector<std::string> full = {"secret-tool"};
  full.insert(full.end(), args.begin(), args.end());
  auto result = run_child(full, env(), stdin_text);
  // Receives -1 when secret-tool could not be started or was ended by a signal.
  if (exit_code != nullptr) *exit_code = result.exit_code;
  return result.out;
}

std::map<std::string, std::string> no_bus_env(const std::string& folder) {
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/no-bus-here"}, {"XDG_RUNTIME_DIR", folder}};
}

}  // namespace vz::test
