// Waiting in tests for something the code under test reports. The bound is one that only a real hang
// reaches, also on a busy machine with 2 cores; a failure says what was awaited.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace vz::test {

inline constexpr std::chrono::seconds kTestWait{120};

// Polls `done` until it holds; fails after kTestWait.
template <typename Done>
[[nodiscard]] testing::AssertionResult eventually(std::string_view what, Done&& done,
                                                  std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + kTestWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return testing::AssertionFailure() << "timed out after " << kTestWait.count() << " s waiting for " << what;
    }
    std::this_thread::sleep_for(every);
  }
  return testing::AssertionSuccess();
}

}  // namespace vz::test
