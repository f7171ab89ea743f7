// Child processes with fixed argument lists (never a shell): standard input
// empty, standard output (and optionally standard error) captured.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vz {

struct ProcessOutput {
  int exit_code = -1;      // -1 when ended by a signal
  std::string stdout_text;
  std::string stderr_text;
};

struct ProcessOptions {
  bool capture_stderr = false;
  std::chrono::milliseconds timeout{0};  // 0: wait for ever; on expiry the child is killed
};

// Starts `program` (searched on PATH when it has no slash) with `args` and waits.
// Fails only when the program cannot be started or times out.
[[nodiscard]] Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                                const ProcessOptions& options = {});

// The trimmed standard output of a successful run, or nothing (cannot start,
// non-zero exit, output not UTF-8, or empty after trimming).
[[nodiscard]] std::optional<std::string> run_command_capture_stdout(const std::string& program,
                                                                    const std::vector<std::string>& args);

}  // namespace vz
