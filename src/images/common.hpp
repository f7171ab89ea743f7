// Small things the image command bodies share: their log target, the
// monotonic stopwatch of their timing lines, and the folder-creation step.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fs.hpp"
#include "core/result.hpp"

namespace vz {

inline constexpr std::string_view kImageLogTarget = "vellumora_zezaze_lib::commands::image";

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  // Whole milliseconds since the start, truncated.
  [[nodiscard]] int64_t elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

[[nodiscard]] inline std::string bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace vz
