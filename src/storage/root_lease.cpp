// The root lease: one reader count and one writer flag behind a mutex; waiting
// writers hold new readers back so a migration is not starved.
#include "storage/root_lease.hpp"

#include <condition_variable>
#include <mutex>

namespace vz {
namespace {

struct LeaseState {
  std::mutex mutex;
  std::condition_variable changed;
  int readers = 0;
  bool writer = false;
  int writers_waiting = 0;
};

LeaseState& state() {
  static LeaseState s;
  return s;
}

// Scopes may nest on a thread; the shared lease ends when the outermost one brings the depth back
// to 0.
thread_local int scope_depth = 0;
thread_local bool holds_shared = false;
thread_local bool holds_exclusive = false;

void release_shared() {
  if (!holds_shared) return;
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    --s.readers;
  }
  holds_shared = false;
  s.changed.notify_all();
}

}  // namespace

CommandLeaseScope::CommandLeaseScope() { ++scope_depth; }

CommandLeaseScope::~CommandLeaseScope() {
  if (--scope_depth == 0) release_shared();
}

void hold_shared_root_lease() {
  if (holds_exclusive || holds_shared) return;
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return !s.writer && s.writers_waiting == 0; });
  // Outside a scope nothing would give the count back, so such a thread waits but is not counted.
  if (scope_depth > 0) {
    ++s.readers;
    holds_shared = true;
  }
}

Result<ExclusiveRootLease> ExclusiveRootLease::acquire(std::chrono::milliseconds wait) {
  // A nested lease is not held, so its destructor leaves the outer one in force.
  if (holds_exclusive) return ExclusiveRootLease(false);
  // This thread's own share would keep readers above 0 and make the wait below run out.
  release_shared();
  auto& s = state();
  std::unique_lock lock(s.mutex);
  ++s.writers_waiting;
  const bool free = s.changed.wait_for(lock, wait, [&] { return !s.writer && s.readers == 0; });
  --s.writers_waiting;
  if (!free) {
    lock.unlock();
    // Readers held back by writers_waiting must be woken to see that it has dropped.
    s.changed.notify_all();
    return fail(std::string(kStorageBusyText));
  }
  s.writer = true;
  holds_exclusive = true;
  return ExclusiveRootLease(true);
}

ExclusiveRootLease::~ExclusiveRootLease() {
  if (!held_) return;
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.writer = false;
  }
  // This flag belongs to the thread, so a held lease must end on the thread that acquired it.
  holds_exclusive = false;
  s.changed.notify_all();
}

}  // namespace vz
