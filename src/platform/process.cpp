/*
 * Runs a child process to its end and collects what it writes. Both output pipes are read in one
 * poll loop, so a child that fills one of them cannot block while the parent waits on the other.
 * The loop ends when both pipes are finished, the deadline passes or poll fails; then the child is
 * reaped and its exit code recorded. The capture helper builds on this and reduces the result to
 * trimmed text or nothing.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.hpp"

extern char** environ;

namespace vz {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes on its
    // standard streams do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_read() {
    // Resetting to -1 lets the destructor run after an early close without closing the number
    // again.
    if (read >= 0) ::close(read), read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write), write = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessOptions& options) {
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) return fail(std::string("failed to create pipe: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  if (options.capture_stderr) {
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  // The pointers lead into `program` and `args`, which must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number, so `rc` is used here and not errno.
  if (rc != 0) return fail("failed to start " + program + ": " + std::strerror(rc));
  // While the parent holds a write end, its read end never reports the end of the data and the
  // loop below would not finish. When standard error is not captured, the child has no copy
  // either, so that pipe ends at once.
  out.close_write();
  err.close_write();

  ProcessOutput result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool timed_out = false;
  pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (options.timeout.count() > 0) {
      // Rounds down to whole milliseconds: with 0.4 ms left the count is 0 and the run has timed
      // out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read as well, because data may still be in the pipe; a read of 0 bytes marks
      // the real end.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.stdout_text : result.stderr_text).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips entries with a negative descriptor; the Pipe object still owns the real one
        // and closes it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Must come before waitpid, which would otherwise wait for the child to end by itself.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return fail(program + " timed out");
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<std::string> run_command_capture_stdout(const std::string& program, const std::vector<std::string>& args) {
  auto output = run_process(program, args);
  if (!output || output->exit_code != 0) return std::nullopt;
  if (!is_valid_utf8(output->stdout_text)) return std::nullopt;
  const std::string_view trimmed = trim_unicode(output->stdout_text);
  if (trimmed.empty()) return std::nullopt;
  // `trimmed` is a view into `output`, so the text is copied before that goes away.
  return std::string(trimmed);
}

}  // namespace vz
