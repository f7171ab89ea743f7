// How the process's allocator treats large blocks and threads, and when it
// hands freed memory back to the system.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vz {

// Once, at start. Blocks up to 8 MiB come from the heap and up to 32 MiB of
// freed heap stays with the process: by default every block past 128 KiB is
// mapped afresh and handed back when freed, so each large message (a session
// of a few MiB is copied several times on its way from the request to SQLite
// and back) paid a page fault per 4 KiB, most of such a save's host time. The
// threads share a few heaps: with one of its own per thread (glibc makes up to
// eight per core) each kept its own freed memory, and the channel's threads
// took turns at the requests, so the host grew with every large one.
void set_up_allocator();

// Hands the freed heap back to the system once nothing has been noted for
// `quiet`: what a burst of large requests leaves on the heap is kept for the
// requests right after it, never for good.
class FreedMemoryReturn {
 public:
  explicit FreedMemoryReturn(std::chrono::milliseconds quiet);
  ~FreedMemoryReturn();
  FreedMemoryReturn(const FreedMemoryReturn&) = delete;
  FreedMemoryReturn& operator=(const FreedMemoryReturn&) = delete;

  // Work that allocates has begun: the return waits for another quiet spell.
  void note_activity();

 private:
  void run();

  const std::chrono::milliseconds quiet_;
  std::atomic<int64_t> last_activity_ns_{0};  // steady clock
  std::atomic<bool> returned_{true};          // nothing noted since the last return
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// At most one allocator arena per core. Each arena reserves 64 MiB of address
// space, and by default a new thread gets a new one up to eight per core: the
// host's pools and its image work's threads took gigabytes of address space
// that way, which under an address-space limit was the room the images
// needed; more arenas than cores gain little, as threads past the cores wait.
void bound_allocator_arenas();

}  // namespace vz
