// Named places where a test build of the host fails on purpose, to show that
// the failure is handled. Only the test build's entry and the tests arm one; in
// the shipped host every point is a single relaxed load.
#pragma once

#include <string>
#include <string_view>

namespace vz {

// Arms `point` for `subject` (a command name, the name of a set of threads, or
// a store's file name); later calls replace it, and an empty point disarms.
// With `nth` 0 every pass fails; with N > 0 only the Nth pass from now on.
// The first call also puts the store points below under SQLite.
void arm_fault_point(std::string point, std::string subject, int nth = 0);
// Whether this pass of `point` for `subject` fails; the pass is counted.
[[nodiscard]] bool fault_point_fails(std::string_view point, std::string_view subject) noexcept;
// Throws std::bad_alloc when this pass fails.
void fault_point(std::string_view point, std::string_view subject);

// The fault point the channel passes while it writes a command's answer.
inline constexpr std::string_view kAnswerSerialisationFault = "answer-serialisation";
// The fault point passed before a thread is started, as if the system had no
// room for it; the subject names whose thread it is.
inline constexpr std::string_view kThreadStartFault = "thread-start";

// SQLite's writes and disk flushes of a store, its log and journal included;
// the subject is the store's file name ("projects.db"). A failing one answers
// SQLite an I/O error and leaves the file untouched. They pass only on
// connections opened after the first arming.
inline constexpr std::string_view kStoreWriteFault = "store-write";
inline constexpr std::string_view kStoreSyncFault = "store-sync";

}  // namespace vz
