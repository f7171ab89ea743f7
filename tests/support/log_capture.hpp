// Installs the process-wide log into memory once per test program, so tests
// can look at the lines a run wrote.
#pragma once

#include <string>
#include <vector>

namespace vz::test {

// Installs the capture (once, with the default filter and no colour).
void capture_log();
// Lines written since the last clear, colour codes absent.
[[nodiscard]] std::vector<std::string> captured_lines();
void clear_captured_lines();
[[nodiscard]] bool log_contains(const std::string& fragment);

}  // namespace vz::test
