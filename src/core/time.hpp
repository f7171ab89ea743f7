// The one wall clock (tests can fix it), the monotonic stopwatch of timing
// lines, and date texts. Stored times are integer milliseconds since the Unix epoch.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vz {

// Milliseconds since the Unix epoch; 0 for a clock set before it.
[[nodiscard]] int64_t now_millis();
// The same in whole seconds.
[[nodiscard]] int64_t now_seconds();
// A clock before the epoch is refused: "Failed to get current time: ...".
[[nodiscard]] Result<int64_t> checked_now_millis();

// Fixes the wall clock at `ms` (may be before the epoch) until reset with
// nullopt; for tests.
void set_fixed_clock_millis(std::optional<int64_t> ms);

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

// "YYYY-MM-DD" of a millisecond time, in UTC.
[[nodiscard]] std::string utc_date_of_ms(int64_t ms);

}  // namespace vz
