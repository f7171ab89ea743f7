// How the process's allocator treats large blocks and many threads.
#pragma once

namespace vz {

// Blocks up to 8 MiB come from the heap and up to 32 MiB of freed heap stays with
// the process. By default every block past 128 KiB is mapped afresh and handed
// back when freed, so each large message (a session of a few MiB is copied
// several times on its way from the request to SQLite and back) paid a page
// fault per 4 KiB: most of such a save's host time.
void keep_large_blocks_for_reuse();

// At most one allocator arena per core. Each arena reserves 64 MiB of address
// space, and by default a new thread gets a new one up to eight per core: the
// host's pools and its image work's threads took gigabytes of address space
// that way, which under an address-space limit was the room the images
// needed; more arenas than cores gain little, as threads past the cores wait.
void bound_allocator_arenas();

}  // namespace vz
