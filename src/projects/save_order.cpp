/*
 * Keeps one process-wide table of the newest sequence run per session and project, guarded by one
 * mutex and one condition variable. wait_for_save_turn reads that table and sleeps before a save
 * is queued; take_save_turn, called as the save runs, is what advances it and wakes the sleepers.
 * The wait is a courtesy with a time limit, while the refusal in take_save_turn is what keeps an
 * older save from running after a newer one.
 */
#include "projects/save_order.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace vz {
namespace {

struct Turns {
  std::mutex mutex;
  std::condition_variable changed;
  // (session, project) -> the newest sequence that ran.
  std::map<std::pair<std::string, std::string>, int64_t> last_run;
  size_t waiting = 0;
};

Turns& turns() {
  static Turns* t = new Turns();
  return *t;
}

// The project and order of a save invocation, when it carries one.
std::optional<std::pair<std::string, SaveOrder>> order_of(std::string_view command, const Json& args) {
  if (!args.is_object()) return std::nullopt;
  const Json* project = nullptr;
  if (command == "upsert_project_delta") {
    auto payload = args.find("payload");
    if (payload == args.end() || !payload->is_object()) return std::nullopt;
    if (auto id = payload->find("projectId"); id != payload->end()) project = &*id;
  } else if (command == "upsert_project_record_v2") {
    if (auto id = args.find("projectId"); id != args.end()) project = &*id;
  } else {
    return std::nullopt;
  }
  auto order = args.find("saveOrder");
  if (project == nullptr || !project->is_string() || order == args.end() || order->is_null()) return std::nullopt;
  auto decoded = Codec<SaveOrder>::decode(*order);
  if (!decoded) return std::nullopt;  // the binding reports it
  return std::pair{project->get<std::string>(), std::move(*decoded)};
}

}  // namespace

void wait_for_save_turn(std::string_view command, const Json& args, std::chrono::milliseconds limit) {
  auto save = order_of(command, args);
  if (!save) return;
  auto& [project, order] = *save;
  Turns& t = turns();
  std::unique_lock lock(t.mutex);
  const auto key = std::pair{order.session, project};
  const auto its_turn = [&] {
    auto it = t.last_run.find(key);
    const int64_t last = it == t.last_run.end() ? 0 : it->second;
    // With 3 as the last run, sequence 4 goes at once (3 >= 3) and 5 waits (3 < 4). An unknown key
    // counts as 0, so sequence 1 never waits.
    return last >= order.sequence - 1;
  };
  if (its_turn()) return;
  ++t.waiting;
  // The result is dropped: a save that timed out goes on too, and take_save_turn decides whether
  // it may run.
  t.changed.wait_for(lock, limit, its_turn);
  --t.waiting;
}

Status take_save_turn(std::string_view project_id, const std::optional<SaveOrder>& order) {
  if (!order) return ok();
  Turns& t = turns();
  {
    std::lock_guard lock(t.mutex);
    int64_t& last = t.last_run[std::pair{order->session, std::string(project_id)}];
    // A new key starts at 0, so sequences must start at 1. Gaps are accepted: after 3, 5 runs and
    // a late 4 is refused.
    if (order->sequence <= last) {
      return fail("Save overtaken: a newer save of project " + std::string(project_id) + " is already stored");
    }
    last = order->sequence;
  }
  // One condition variable serves every key, so waking a single waiter could pick one whose turn
  // has not come.
  t.changed.notify_all();
  return ok();
}

size_t saves_waiting_for_their_turn() {
  std::lock_guard lock(turns().mutex);
  return turns().waiting;
}

}  // namespace vz
