// The media task registry and the FFmpeg runner.
#include "media/runner.hpp"

#include <mutex>
#include <system_error>
#include <unordered_map>

#include "core/text.hpp"
#include "platform/child_process.hpp"

namespace vz {
namespace {

// The mutex guards the map. Each flag is shared with the registration that made it, so erasing or
// replacing an entry leaves a running task's flag alive.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, MediaTaskFlag> tasks;
};

Registry& registry() {
  // Allocated once and never deleted, so a registration destroyed during static destruction still
  // finds a live mutex and map.
  static auto* r = new Registry();
  return *r;
}

// The registry's lock, or nothing when it cannot be taken.
std::unique_lock<std::mutex> lock_registry() {
  try {
    return std::unique_lock(registry().mutex);
  } catch (const std::system_error&) {
    return {};
  }
}

std::string failure_text(const ChildEnd& end) {
  // Diagnostics that are not valid UTF-8 are dropped whole. Like blank ones, they lead to the exit
  // status text below.
  const std::string diagnostics = is_valid_utf8(end.stderr_text) ? end.stderr_text : std::string();
  const std::string_view trimmed = trim_unicode(diagnostics);
  if (!trimmed.empty()) return std::string(trimmed);
  return "FFmpeg exited with status " + end.status_text();
}

}  // namespace

MediaTaskFlag new_media_task_flag() { return std::make_shared<std::atomic<bool>>(false); }

Result<MediaTaskRegistration> MediaTaskRegistration::register_task(std::string_view task_id) {
  auto lock = lock_registry();
  if (!lock.owns_lock()) return fail(std::string(kMediaRegistryUnavailable));
  std::string key(trim_unicode(task_id));
  MediaTaskFlag flag = new_media_task_flag();
  // With a second registration under the same id, cancel reaches only the newer flag; the older
  // run keeps its own, which nothing raises through the registry any more.
  registry().tasks.insert_or_assign(key, flag);
  return MediaTaskRegistration(std::move(key), std::move(flag));
}

MediaTaskRegistration::~MediaTaskRegistration() {
  if (!flag_) return;  // moved from
  auto lock = lock_registry();
  if (!lock.owns_lock()) return;
  auto& tasks = registry().tasks;
  // Compares the pointers, not the booleans: two unraised flags both hold false but belong to
  // different runs.
  if (auto it = tasks.find(key_); it != tasks.end() && it->second == flag_) tasks.erase(it);
}

Result<bool> cancel_local_media_task(const std::string& task_id) {
  auto lock = lock_registry();
  if (!lock.owns_lock()) return fail(std::string(kMediaRegistryUnavailable));
  auto& tasks = registry().tasks;
  auto it = tasks.find(std::string(trim_unicode(task_id)));
  if (it == tasks.end()) return false;
  // Relaxed order is enough, as the flag publishes no other data. The entry stays until its
  // registration ends, so cancelling again before then also returns true.
  it->second->store(true, std::memory_order_relaxed);
  return true;
}

Status run_media_process(const std::string& ffmpeg, const std::vector<std::string>& args, const MediaTaskFlag& flag) {
  // Waited for on this thread, which lives until the child has ended (the
  // child is tied to it); the stop flag is looked at while it waits.
  auto run = run_child(ffmpeg, args, ChildOptions{.stop = flag.get()});
  if (!run) {
    switch (run.error().kind) {
      case ChildFailureKind::Stopped: return fail(std::string(kMediaTaskCancelled));
      case ChildFailureKind::StartFailed: return fail("Failed to start FFmpeg: " + run.error().text);
      case ChildFailureKind::WaitFailed: return fail(run.error().text);
    }
  }
  if (!run->success()) return fail(failure_text(*run));
  return ok();
}

}  // namespace vz
