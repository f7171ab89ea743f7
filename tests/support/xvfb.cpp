#include "support/xvfb.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The server must not outlive a test that crashed, nor hold the test's
    // output or log open: ctest waits for those to close before it moves on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const int keep = fds[1];
    const int last = static_cast<int>(sysconf(_SC_OPEN_MAX));
    for (int f = 3; f < last && f < 4096; ++f) {
      if (f != keep) close(f);
    }
    execvp("Xvfb", argv.data());
    _exit(127);
  }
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
