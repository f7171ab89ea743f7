#include "support/xvfb.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/process.hpp"

extern char** environ;

namespace vz::test {

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  // -noreset: without a client that stays, the server resets each time the last one leaves (the test's
  // xdotool polls), and a host opening the display in that moment is refused and serves headless.
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Neither output stays ctest's: an X server outliving a crashed test would keep ctest waiting.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 0x1 /* O_WRONLY */, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0x1 /* O_WRONLY */, 0);
  if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (pid_ <= 0) {
    close(fds[0]);
    return;
  }
  char buf[32] = {0};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n > 0) {
    std::string number(buf, static_cast<size_t>(n));
    while (!number.empty() && (number.back() == '\n')) number.pop_back();
    display_ = ":" + number;
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::optional<std::string> x_tool(const std::string& display, const std::string& program,
                                  const std::vector<std::string>& args) {
  std::vector<std::string> full = {"DISPLAY=" + display, program};
  full.insert(full.end(), args.begin(), args.end());
  auto out = run_process("env", full);
  if (!out || out->exit_code != 0) return std::nullopt;
  return out->stdout_text;
}

}  // namespace vz::test
