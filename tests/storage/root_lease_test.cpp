// The root lease between commands and a migration, on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "storage/config.hpp"
#include "storage/root_lease.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

using namespace std::chrono_literals;

// The command thread keeps its scope open by spinning on release, so the main thread decides
// exactly when the shared lease ends.
TEST(RootLease, ACommandThatResolvedTheRootHoldsOffAMigrationUntilItEnds) {
  TempHome home;
  std::atomic<bool> resolved{false}, release{false};
  std::thread command([&] {
    CommandLeaseScope scope;
    (void)effective_storage_root();
    // Set only after the root has been resolved, so the attempt below is sure to meet a lease that
    // is already held.
    resolved = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (!resolved) std::this_thread::sleep_for(1ms);
  auto refused = ExclusiveRootLease::acquire(50ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kStorageBusyText);
  release = true;
  command.join();
  EXPECT_TRUE(ExclusiveRootLease::acquire(50ms));
}

TEST(RootLease, AResolutionDuringAMigrationWaitsForItAndItsOwnPassThrough) {
  TempHome home;
  std::atomic<bool> done{false};
  std::thread command;
  {
    // The lease lives in this inner block so that it is released before the join below; held any
    // longer, the join would wait for a command that is itself waiting for the lease.
    auto lease = ExclusiveRootLease::acquire(50ms);
    ASSERT_TRUE(lease);
    EXPECT_TRUE(effective_storage_root()) << "the migration's own resolutions pass";
    command = std::thread([&] {
      CommandLeaseScope scope;
      (void)effective_storage_root();
      done = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(done) << "a command's resolution waits while the migration runs";
  }
  command.join();
  EXPECT_TRUE(done);
}

TEST(RootLease, AMigrationInsideACommandGivesUpItsOwnSharedLease) {
  TempHome home;
  CommandLeaseScope scope;
  (void)effective_storage_root();
  // The shared lease belongs to this same thread, so waiting for it to end could only run into the
  // time-out.
  EXPECT_TRUE(ExclusiveRootLease::acquire(50ms));
}

}  // namespace
}  // namespace vz::test
