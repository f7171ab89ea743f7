#include "platform/allocator.hpp"

#include <malloc.h>

namespace vz {

void keep_large_blocks_for_reuse() {
#ifdef __GLIBC__
  (void)::mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  (void)::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

}  // namespace vz
