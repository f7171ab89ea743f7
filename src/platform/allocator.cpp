#include "platform/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace vz {

void keep_large_blocks_for_reuse() {
#ifdef __GLIBC__
  (void)::mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  (void)::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void bound_allocator_arenas() {
#ifdef __GLIBC__
  (void)::mallopt(M_ARENA_MAX, static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)));
#endif
}

}  // namespace vz
