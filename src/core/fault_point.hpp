// Named places where a test build of the host fails on purpose, to show that
// the failure is handled. Only the test build's entry arms one; in the shipped
// host every point is a single relaxed load.
#pragma once

#include <string>
#include <string_view>

namespace vz {

// Arms `point` for `subject` (a command name, or the name of a set of
// threads); later calls replace it.
void arm_fault_point(std::string point, std::string subject);
// Throws std::bad_alloc when `point` is armed for `subject`.
void fault_point(std::string_view point, std::string_view subject);

// The fault point the channel passes while it writes a command's answer.
inline constexpr std::string_view kAnswerSerialisationFault = "answer-serialisation";
// The fault point passed before a thread is started, as if the system had no
// room for it; the subject names whose thread it is.
inline constexpr std::string_view kThreadStartFault = "thread-start";

}  // namespace vz
