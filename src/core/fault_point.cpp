// The armed fault point, if any, with its count of passes.
#include "core/fault_point.hpp"

#include <atomic>
#include <mutex>
#include <new>

#include "core/store_fault_vfs.hpp"

namespace vz {
namespace {

// Mirrors whether armed_point is non-empty, so a pass with nothing armed returns without taking
// the mutex.
std::atomic<bool> any_armed{false};
std::mutex armed_mutex;
std::string armed_point;
std::string armed_subject;
int armed_nth = 0;
int armed_passes = 0;

}  // namespace

void arm_fault_point(std::string point, std::string subject, int nth) {
  install_store_fault_vfs();
  std::lock_guard lock(armed_mutex);
  armed_point = std::move(point);
  armed_subject = std::move(subject);
  armed_nth = nth;
  armed_passes = 0;
  // Stored while the lock is still held, so a pass that sees the flag waits for the complete new
  // values.
  any_armed.store(!armed_point.empty(), std::memory_order_release);
}

bool fault_point_fails(std::string_view point, std::string_view subject) noexcept {
  if (!any_armed.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(armed_mutex);
  if (point != armed_point || subject != armed_subject) return false;
  // With nth 3, matching passes one and two succeed, the third fails and later ones succeed; nth 0
  // leaves the counter alone.
  return armed_nth == 0 || ++armed_passes == armed_nth;
}

void fault_point(std::string_view point, std::string_view subject) {
  if (fault_point_fails(point, subject)) throw std::bad_alloc();
}

}  // namespace vz
