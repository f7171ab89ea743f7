// The order of one page's saves of a project. A save sent as the page goes away
// does not wait for the save before it, so two saves of a project can be with
// the host together and arrive in either order; the later one may be a delta on
// top of the earlier. Each save carries its page's session and a sequence the
// page numbers per project; a save waits for the one before it before it is
// queued to run, and a save older than one that already ran is refused (the
// page then sends its next save in full).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vz {

struct SaveOrder {
  static constexpr std::string_view kName = "SaveOrder";
  std::string session;
  int64_t sequence = 0;
  static constexpr auto fields() {
    return std::tuple{field("session", &SaveOrder::session), field("sequence", &SaveOrder::sequence)};
  }
};

inline constexpr std::chrono::milliseconds kSaveTurnWait{5000};

// Off the main thread, before an invocation is queued: a project save with an
// order waits until the save before it in its session has run, at most `limit`
// (that save may never come: its page went away first). Other invocations pass.
void wait_for_save_turn(std::string_view command, const Json& args,
                        std::chrono::milliseconds limit = kSaveTurnWait);

// As a save runs: refuses one older than a save of the same session that ran,
// else records it as run and wakes the save after it.
[[nodiscard]] Status take_save_turn(std::string_view project_id, const std::optional<SaveOrder>& order);

// How many saves are waiting for their turn (tests wait on it).
[[nodiscard]] size_t saves_waiting_for_their_turn();

}  // namespace vz
