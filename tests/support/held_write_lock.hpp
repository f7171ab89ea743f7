// Another connection's write transaction, held for a while and then committed on a thread of its own: a
// command that writes meanwhile must wait for it (the busy time-out) rather than fail as locked.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "core/sqlite.hpp"

namespace vz::test {

class HeldWriteLock {
 public:
  // Shorter than every store's busy time-out, long enough for the command to meet the lock.
  static constexpr std::chrono::milliseconds kHold{300};

  explicit HeldWriteLock(Db db) : db_(std::move(db)) {
    const auto begun = db_.exec("BEGIN IMMEDIATE");
    EXPECT_TRUE(begun) << begun.error();
    release_ = std::jthread([this] {
      std::this_thread::sleep_for(kHold);
      (void)db_.exec("COMMIT");
    });
  }

 private:
  Db db_;
  std::jthread release_;
};

// What `run` answers when it runs while another connection (`db`) holds the write lock.
template <class Run>
auto while_write_locked(Db db, Run run) {
  HeldWriteLock lock(std::move(db));
  return run();
}

}  // namespace vz::test
