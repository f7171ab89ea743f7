// The live-stream turns of projects.db: the page's mirror of each turn's live
// output, kept as opaque JSON text per project and turn.
#pragma once

#include <string>
#include <vector>

#include "agent/payloads.hpp"
#include "core/sqlite.hpp"

namespace vz {

// Creates live_stream_turns and its index when missing;
// "Failed to ensure live_stream_turns table: {error}" on failure.
[[nodiscard]] Status ensure_live_stream_turns_table(Db& db);

// Each row its own statement; the first failure ends the call, earlier rows stay.
[[nodiscard]] Status upsert_live_stream_turns(const std::vector<LiveStreamTurnRow>& rows);
// Oldest updatedAt first.
[[nodiscard]] Result<std::vector<LiveStreamTurnRow>> load_live_stream_turns(const std::string& project_id);
// An empty id list opens nothing.
[[nodiscard]] Status delete_live_stream_turns(const std::string& project_id, const std::vector<std::string>& turn_ids);

}  // namespace vz
