// Spawning, draining and stopping children; the list of running children.
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "core/fs.hpp"

extern char** environ;

namespace vz {
namespace {

std::mutex& children_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<pid_t>& running_children() {
  static auto* set = new std::unordered_set<pid_t>();
  return *set;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct PipePair {
  Fd read;
  Fd write;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    // The parent never blocks on a read: the wait happens in poll.
    fcntl(read.get(), F_SETFL, fcntl(read.get(), F_GETFL) | O_NONBLOCK);
    return true;
  }
};

// Reads what is there; false once the writer has closed its end.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t room = kMaxChildOutputBytes - std::min(into.size(), kMaxChildOutputBytes);
      into.append(buffer, std::min(static_cast<size_t>(n), room));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Starts `program` with standard input on the null device, standard output on
// `stdout_fd` (the null device when negative) and standard error on
// `stderr_fd`; answers 0 or the errno of the failed start. The child asks the
// kernel to kill it when the thread that started it ends, so it never outlives
// a host that was killed (the starting thread waits for the child until it has
// ended). Between fork and exec only async-signal-safe calls are made; an exec
// failure comes back through a close-on-exec pipe.
int spawn_tied_to_host(const std::string& program, char* const* argv, int stdout_fd, int stderr_fd, pid_t& pid) {
  int exec_pipe[2];
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return errno;
  Fd exec_error_read(exec_pipe[0]);
  Fd exec_error_write(exec_pipe[1]);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    // The parent may have died before the request above was made.
    if (error == 0 && ::getppid() != parent) ::_exit(127);
    const int null_in = error == 0 ? ::open("/dev/null", O_RDONLY) : -1;
    const int null_out = error == 0 && stdout_fd < 0 ? ::open("/dev/null", O_WRONLY) : stdout_fd;
    if (error == 0 && (null_in < 0 || null_out < 0)) error = errno;
    if (error == 0 && (::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(null_out, STDOUT_FILENO) < 0 ||
                       ::dup2(stderr_fd, STDERR_FILENO) < 0)) {
      error = errno;
    }
    if (error == 0) {
      ::execve(program.c_str(), argv, environ);
      error = errno;
    }
    (void)!::write(exec_pipe[1], &error, sizeof error);
    ::_exit(127);
  }
  exec_error_write.reset();
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(exec_error_read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  pid = child;
  return 0;
}

void forget_child(pid_t pid) {
  std::lock_guard lock(children_mutex());
  running_children().erase(pid);
}

// Removes the child from the list before reaping it, so a kill of the whole
// list can never reach a pid that was already reused.
int reap(pid_t pid, int& status) {
  forget_child(pid);
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

std::string ChildEnd::status_text() const {
  return (signaled ? "signal: " : "exit code: ") + std::to_string(code);
}

tl::expected<ChildEnd, ChildFailure> run_child(const std::string& program, const std::vector<std::string>& args,
                                               const ChildOptions& options) {
  auto stop_requested = [&] { return options.stop != nullptr && options.stop->load(std::memory_order_relaxed); };
  if (stop_requested()) return tl::unexpected(ChildFailure{ChildFailureKind::Stopped, {}});

  PipePair err;
  PipePair out;
  if (!err.open() || (options.capture_stdout && !out.open())) {
    return tl::unexpected(ChildFailure{ChildFailureKind::StartFailed, system_error_text(errno)});
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = 0;
  {
    // Spawned under the list's lock, so a kill of the whole list sees every child.
    std::lock_guard lock(children_mutex());
    rc = spawn_tied_to_host(program, argv.data(), options.capture_stdout ? out.write.get() : -1, err.write.get(), pid);
    if (rc == 0) running_children().insert(pid);
  }
  if (rc != 0) return tl::unexpected(ChildFailure{ChildFailureKind::StartFailed, system_error_text(rc)});
  err.write.reset();
  out.write.reset();

  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ChildEnd end;
  bool err_open = true;
  bool out_open = options.capture_stdout;
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (stop_requested()) {
      ::kill(pid, SIGKILL);
      reap(pid, status);
      return tl::unexpected(ChildFailure{ChildFailureKind::Stopped, {}});
    }
    pollfd fds[3];
    nfds_t count = 0;
    int err_index = -1, out_index = -1, pid_index = -1;
    if (err_open) err_index = static_cast<int>(count), fds[count++] = {err.read.get(), POLLIN, 0};
    if (out_open) out_index = static_cast<int>(count), fds[count++] = {out.read.get(), POLLIN, 0};
    if (pidfd.get() >= 0) pid_index = static_cast<int>(count), fds[count++] = {pidfd.get(), POLLIN, 0};
    const int ready = ::poll(fds, count, kChildStopCheckMs);
    if (ready < 0 && errno != EINTR) {
      const int error = errno;
      ::kill(pid, SIGKILL);
      reap(pid, status);
      return tl::unexpected(ChildFailure{ChildFailureKind::WaitFailed, system_error_text(error)});
    }
    if (ready > 0) {
      if (err_index >= 0 && fds[err_index].revents != 0) err_open = drain(err.read.get(), end.stderr_text);
      if (out_index >= 0 && fds[out_index].revents != 0) out_open = drain(out.read.get(), end.stdout_text);
    }
    const bool pid_ready = pid_index >= 0 && ready > 0 && fds[pid_index].revents != 0;
    if (pid_ready) {
      ended = true;
    } else if (pidfd.get() < 0) {
      // No pidfd (old kernel): ask without blocking.
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        forget_child(pid);
        ended = true;
        break;
      }
      if (done < 0 && errno != EINTR) {
        const int error = errno;
        forget_child(pid);
        return tl::unexpected(ChildFailure{ChildFailureKind::WaitFailed, system_error_text(error)});
      }
    }
    if (pid_ready) {
      if (const int error = reap(pid, status); error != 0) {
        return tl::unexpected(ChildFailure{ChildFailureKind::WaitFailed, system_error_text(error)});
      }
    }
  }
  // What the child wrote just before it ended.
  if (err_open) drain(err.read.get(), end.stderr_text);
  if (out_open) drain(out.read.get(), end.stdout_text);
  if (WIFSIGNALED(status)) {
    end.signaled = true;
    end.code = WTERMSIG(status);
  } else {
    end.code = WEXITSTATUS(status);
  }
  return end;
}

void kill_running_children() {
  std::lock_guard lock(children_mutex());
  for (pid_t pid : running_children()) ::kill(pid, SIGKILL);
}

}  // namespace vz
