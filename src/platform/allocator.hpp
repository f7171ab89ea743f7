// How the process's allocator treats large blocks.
#pragma once

namespace vz {

// Blocks up to 8 MiB come from the heap and up to 32 MiB of freed heap stays with
// the process. By default every block past 128 KiB is mapped afresh and handed
// back when freed, so each large message (a session of a few MiB is copied
// several times on its way from the request to SQLite and back) paid a page
// fault per 4 KiB: most of such a save's host time.
void keep_large_blocks_for_reuse();

}  // namespace vz
