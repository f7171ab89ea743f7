// A private X server for window tests: Xvfb on a free display, stopped at the end.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vz::test {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  [[nodiscard]] bool running() const { return pid_ > 0 && !display_.empty(); }
  [[nodiscard]] const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Output of a command line run with DISPLAY set (tools like xdotool, xwininfo).
[[nodiscard]] std::optional<std::string> x_tool(const std::string& display, const std::string& program,
                                                const std::vector<std::string>& args);

}  // namespace vz::test
