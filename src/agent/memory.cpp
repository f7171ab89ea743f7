// Project agent memory: one bounded array of entries per project, saved
// unconditionally or by compare-and-save on the stored update time.
#include <array>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

// Both size limits count bytes, not characters, and are inclusive: a text of exactly 512000 bytes
// passes and 512001 fails. The first one measures the incoming text, before it is rewritten in its
// stored form.
constexpr size_t kMaxMemoryBytes = 512'000;
constexpr size_t kMaxMemoryEntries = 250;
constexpr size_t kMaxMemoryEntryIdBytes = 160;

// The categories the runtime and the panel write; refusing any of them would
// make every later save of that project's memory fail.
constexpr std::array<std::string_view, 6> kMemoryCategories = {
    "confirmed-fact",     "working-assumption", "agent-recommendation",
    "rejected-proposal",  "engineering-fact",   "pending-question",
};
constexpr std::array<std::string_view, 3> kMemoryStatuses = {"active", "candidate", "revoked"};

// One statement covers both first save and overwrite. It compares no times itself, so the
// conditional save has to check the stored time before running it.
constexpr std::string_view kUpsertMemory =
    "INSERT INTO agent_project_memory(project_id, memory_json, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(project_id) DO UPDATE SET memory_json=excluded.memory_json, updated_at=excluded.updated_at";

// The stored form of a checked memory, or its failure.
Result<std::string> validate_project_memory(const std::string& project_id, const std::string& memory_json,
                                            int64_t updated_at) {
  // The size is tested before parsing, so an oversized text never costs a parse.
  if (memory_json.size() > kMaxMemoryBytes || updated_at < 1 || !has_text(project_id)) {
    return fail(invalid_payload("project id, timestamp, and bounded memory are required"));
  }
  auto doc = parse_record_text(memory_json, "project memory");
  if (!doc) return fail(doc.error());
  if (!doc->is_array()) return fail(agent_persistence_error("INVALID_JSON", "project memory must be an array"));
  if (doc->size() > kMaxMemoryEntries) return fail(invalid_payload("project memory has too many entries"));
  // An empty array skips this loop and is stored as a valid memory. An entry that is not an object
  // fails on the first key with "id is required".
  for (const auto& entry : *doc) {
    std::array<std::string, 6> values;
    constexpr std::array<std::string_view, 6> kKeys = {"id", "projectId", "category", "status", "key", "value"};
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto value = require_string_field(entry, kKeys[i]);
      if (!value) return fail(value.error());
      values[i] = std::move(*value);
    }
    // The values follow the order of kKeys, so reordering that list means changing these indexes
    // too. Comparing projectId keeps entries of another project out of this row.
    if (values[0].size() > kMaxMemoryEntryIdBytes || values[1] != project_id || !is_one_of(values[2], kMemoryCategories) ||
        !is_one_of(values[3], kMemoryStatuses)) {
      return fail(invalid_payload("project memory entry is invalid"));
    }
  }
  // The whole parsed document is written back, so entry members beyond the six checked keys are
  // kept.
  return stored_form(*doc);
}

}  // namespace

Result<std::optional<AgentProjectMemoryView>> load_agent_project_memory(const std::string& project_id) {
  if (!has_text(project_id)) return fail(invalid_payload("project id is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // A project without a row gives an empty optional, which is a success and not a failure.
  return first_row(*db, "LOAD",
                   "SELECT project_id, memory_json, updated_at FROM agent_project_memory WHERE project_id = ?1",
                   [](RowReader& r) { return AgentProjectMemoryView{r.text(0), r.text(1), r.integer(2)}; }, project_id);
}

Status save_agent_project_memory(const std::string& project_id, const std::string& memory_json, int64_t updated_at) {
  auto stored = validate_project_memory(project_id, memory_json, updated_at);
  if (!stored) return fail(stored.error());
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return save_statement(*db, kUpsertMemory, project_id, *stored, updated_at);
}

Result<bool> compare_and_save_agent_project_memory(const std::string& project_id, const std::string& memory_json,
                                                   std::optional<int64_t> expected_updated_at, int64_t updated_at) {
  auto stored = validate_project_memory(project_id, memory_json, updated_at);
  if (!stored) return fail(stored.error());
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // An immediate transaction takes SQLite's write lock before the read below, so no other
  // connection can change the row between the comparison and the save.
  auto tx = begin(*db, Transaction::Kind::Immediate, "SAVE");
  if (!tx) return fail(tx.error());
  auto current = first_integer(*db, "LOAD", "SELECT updated_at FROM agent_project_memory WHERE project_id = ?1",
                               project_id);
  if (!current) return fail(current.error());
  // Both sides are optional, so a missing row equals an empty expectation, and that pair creates
  // the first row. With 100 stored, expecting 90 or nothing returns false and writes nothing.
  if (*current != expected_updated_at) return false;  // the guard rolls back
  if (auto s = save_statement(*db, kUpsertMemory, project_id, *stored, updated_at); !s) return fail(s.error());
  if (auto s = tx->commit(); !s) return fail(persistence_op_error("SAVE", s.error()));
  return true;
}

}  // namespace vz
