// The armed fault point, if any: set once at start by a test build.
#include "core/fault_point.hpp"

#include <atomic>
#include <mutex>
#include <new>

namespace vz {
namespace {

std::atomic<bool> any_armed{false};
std::mutex armed_mutex;
std::string armed_point;
std::string armed_subject;

}  // namespace

void arm_fault_point(std::string point, std::string subject) {
  std::lock_guard lock(armed_mutex);
  armed_point = std::move(point);
  armed_subject = std::move(subject);
  any_armed.store(true, std::memory_order_release);
}

void fault_point(std::string_view point, std::string_view subject) {
  if (!any_armed.load(std::memory_order_acquire)) return;
  std::lock_guard lock(armed_mutex);
  if (point == armed_point && subject == armed_subject) throw std::bad_alloc();
}

}  // namespace vz
