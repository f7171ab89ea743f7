// The settable wall clock: what every reader sees while it is fixed, and the
// refusal of a clock before the epoch.
#include <gtest/gtest.h>

#include "core/time.hpp"

namespace vz {
namespace {

struct FixedClock {
  explicit FixedClock(int64_t ms) { set_fixed_clock_millis(ms); }
  ~FixedClock() { set_fixed_clock_millis(std::nullopt); }
};

TEST(Clock, FixedTimeReachesEveryReader) {
  {
    FixedClock clock(1'700'000'123'456);
    EXPECT_EQ(now_millis(), 1'700'000'123'456);
    EXPECT_EQ(now_seconds(), 1'700'000'123);
    EXPECT_EQ(checked_now_millis().value(), 1'700'000'123'456);
  }
  EXPECT_GT(now_millis(), 1'700'000'123'456);
}

TEST(Clock, BeforeTheEpochReadsZeroOrFails) {
  FixedClock clock(-1);
  EXPECT_EQ(now_millis(), 0);
  EXPECT_EQ(now_seconds(), 0);
  auto checked = checked_now_millis();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Failed to get current time: the system clock is before the Unix epoch");
}

}  // namespace
}  // namespace vz
