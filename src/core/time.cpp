// The settable wall clock and UTC date texts.
#include "core/time.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <limits>

namespace vz {
namespace {

// Time reads go through clock_ms, which returns the value held in one process-wide atomic, unless
// that is the smallest int64, the mark for no fixed time; then it asks the system clock. The two
// millisecond getters differ before the epoch: one gives 0, the other an error.
constexpr int64_t kNoFixedClock = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> fixed_clock_ms{kNoFixedClock};

int64_t clock_ms() {
  const int64_t fixed = fixed_clock_ms.load(std::memory_order_relaxed);
  if (fixed != kNoFixedClock) return fixed;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t now_millis() {
  const int64_t ms = clock_ms();
  return ms < 0 ? 0 : ms;
}

int64_t now_seconds() { return now_millis() / 1000; }

Result<int64_t> checked_now_millis() {
  const int64_t ms = clock_ms();
  if (ms < 0) return fail("Failed to get current time: the system clock is before the Unix epoch");
  return ms;
}

void set_fixed_clock_millis(std::optional<int64_t> ms) {
  fixed_clock_ms.store(ms.value_or(kNoFixedClock), std::memory_order_relaxed);
}

namespace {
std::tm utc_tm(int64_t ms) {
  int64_t seconds = ms / 1000;
  // Division truncates toward zero: -1500 ms gives -1 with remainder -500, and this step makes it
  // -2, the second that holds it.
  if (ms % 1000 < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string utc_date_of_ms(int64_t ms) {
  const std::tm tm = utc_tm(ms);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace vz
