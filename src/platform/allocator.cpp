#include "platform/allocator.hpp"

#include <malloc.h>

namespace vz {
namespace {

// Heaps the threads share; more only add heaps that each keep freed memory of
// their own and reserve 64 MiB of address space (under an address-space limit,
// the room image work needs), and the host's allocations are few and large
// next to their work.
constexpr int kSharedHeaps = 4;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void set_up_allocator() {
#ifdef __GLIBC__
  (void)::mallopt(M_ARENA_MAX, kSharedHeaps);
  (void)::mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  (void)::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

FreedMemoryReturn::FreedMemoryReturn(std::chrono::milliseconds quiet) : quiet_(quiet) {
  thread_ = std::thread([this] { run(); });
}

FreedMemoryReturn::~FreedMemoryReturn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FreedMemoryReturn::note_activity() {
  last_activity_ns_.store(now_ns(), std::memory_order_relaxed);
  returned_.store(false, std::memory_order_relaxed);
}

void FreedMemoryReturn::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, quiet_);
    if (stopping_ || returned_.load(std::memory_order_relaxed)) continue;
    const auto quiet_for = std::chrono::nanoseconds(now_ns() - last_activity_ns_.load(std::memory_order_relaxed));
    if (quiet_for < quiet_) continue;
    returned_.store(true, std::memory_order_relaxed);
#ifdef __GLIBC__
    (void)::malloc_trim(0);
#endif
  }
}

}  // namespace vz
