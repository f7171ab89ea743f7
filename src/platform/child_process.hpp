// Child processes that the host waits for while it can still stop them: the
// program is started from a fixed argument list (never a shell), standard input
// on the null device, standard output captured or on the null device, standard
// error drained while it runs. Every running child is known to a process-wide
// list, so the host can take them all down when it ends; a host that is killed
// takes them down too (the kernel's parent-death signal).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vz {

// Interval at which a waiting run looks at its stop request; the end of the
// child is seen at once (its pidfd wakes the wait).
inline constexpr int kChildStopCheckMs = 80;
// Most diagnostic or standard output text kept of one child; the rest is read and dropped.
inline constexpr size_t kMaxChildOutputBytes = 64u << 20;

struct ChildEnd {
  bool signaled = false;  // ended by a signal, `code` is its number
  int code = 0;           // exit code otherwise
  std::string stdout_text;
  std::string stderr_text;
  [[nodiscard]] bool success() const { return !signaled && code == 0; }
  // "exit code: N" or "signal: N".
  [[nodiscard]] std::string status_text() const;
};

enum class ChildFailureKind {
  StartFailed,  // the program could not be started; `text` is the system's error text
  WaitFailed,   // asking for the child's end failed; `text` is the system's error text
  Stopped,      // the stop flag was raised; the child was killed and reaped
};

struct ChildFailure {
  ChildFailureKind kind;
  std::string text;
};

struct ChildOptions {
  bool capture_stdout = false;
  // Raised by another thread to stop the child (SIGKILL, then reap). Checked
  // before the spawn as well, so a request that came early is not lost.
  const std::atomic<bool>* stop = nullptr;
};

[[nodiscard]] tl::expected<ChildEnd, ChildFailure> run_child(const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             const ChildOptions& options = {});

// Kills every child that is still running (the host is ending).
void kill_running_children();

}  // namespace vz
