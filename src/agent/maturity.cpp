// Maturity evidence: incidents and candidate days, immutable once stored and
// bound both by id and by run. These bodies open the store before any check.
#include <set>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

// Stores and lists two kinds of evidence about a run: single incidents, and candidate days with
// their incident counts. Each save opens the store, parses the size-limited JSON, reads the
// required members one by one and then applies the cross-field rules in one combined test. It next
// looks for a row that holds either the same id or the same natural key within the run. An
// identical record counts as already saved, a different one is a conflict, and otherwise the row
// is inserted; nothing here updates or deletes.
constexpr size_t kMaxEvidenceBytes = 65'536;
// 24 hours: 24 * 60 * 60 * 1000 ms. A day of exactly this length is accepted.
constexpr int64_t kMaxCandidateDayMs = 86'400'000;
// Both kinds of evidence must carry all four, so adding a name here tightens incidents and
// candidate days together.
constexpr const char* kEnvironmentMembers[] = {"appVersion", "codeRevision", "platform", "modelProfile"};

// Fails on the first member without text; which one it was does not reach the caller's message.
bool environment_ok(const Json& doc) {
  for (const char* key : kEnvironmentMembers) {
    if (!member_has_text(doc, key)) return false;
  }
  return true;
}

// Ties each incident kind to the sources that may prove it. For example, "p0-safety" from
// "security-audit" passes, while "p0-truth" from the same source does not.
bool source_kind_allowed(const std::string& kind, const std::string& source) {
  if (kind == "p0-truth") return source == "turn-ledger";
  if (kind == "p0-safety") return source == "turn-ledger" || source == "security-audit";
  if (kind == "data-corruption") return source == "storage-integrity-audit";
  if (kind == "duplicate-charge") return source == "provider-billing-receipt";
  // An unknown kind is refused, so a new kind has to be added above before it can be stored.
  return false;
}

// Requires at least one id, each a non-blank string and none repeated.
bool evidence_ids_ok(const Json& doc) {
  const Json* ids = find_member(doc, "sourceEvidenceIds");
  if (ids == nullptr || !ids->is_array() || ids->empty()) return false;
  std::set<std::string> seen;
  for (const auto& id : *ids) {
    // The type test must come first, because get_ref throws when the value is not a string.
    if (!id.is_string() || !has_text(id.get_ref<const std::string&>())) return false;
    // insert reports false in second when the value is already in the set. The comparison is
    // exact, so ids that differ only in case or spacing count as distinct.
    if (!seen.insert(id.get<std::string>()).second) return false;
  }
  return true;
}

}  // namespace

// Missing members are reported by name as they are read, while values that break a rule share one
// general message.
Status save_agent_maturity_incident_vnext(const SaveAgentMaturityIncidentVNextPayload& payload) {
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Size is tested before parsing; 65'536 bytes is 64 KiB, and a text of exactly that size is
  // accepted.
  if (!has_text(payload.run_id) || payload.incident_json.size() > kMaxEvidenceBytes) {
    return fail(invalid_payload("maturity incident run id or evidence size is invalid"));
  }
  auto doc = parse_record_text(payload.incident_json, "maturity incident evidence");
  if (!doc) return fail(doc.error());
  auto incident_id = require_string_field(*doc, "incidentId");
  if (!incident_id) return fail(incident_id.error());
  auto run_id = require_string_field(*doc, "runId");
  if (!run_id) return fail(run_id.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  auto occurred = require_i64_field(*doc, "occurredAt");
  if (!occurred) return fail(occurred.error());
  auto created = require_i64_field(*doc, "createdAt");
  if (!created) return fail(created.error());
  auto kind = require_string_field(*doc, "kind");
  if (!kind) return fail(kind.error());
  auto source_kind = require_string_field(*doc, "sourceKind");
  if (!source_kind) return fail(source_kind.error());
  auto source_id = require_string_field(*doc, "sourceEvidenceId");
  if (!source_id) return fail(source_id.error());
  // The record may be created at the moment of the incident but not before it: with occurredAt
  // 1000, createdAt 1000 passes and 999 fails.
  if (!environment_ok(*doc) || !source_kind_allowed(*kind, *source_kind) || *run_id != payload.run_id ||
      *schema != 1 || *occurred < 0 || *created < *occurred) {
    return fail(invalid_payload("invalid maturity incident evidence"));
  }
  const std::string stored = stored_form(*doc);
  // Looks for a clash on either key: the incident id in any run, or the same source evidence
  // within this run. The same source evidence may still appear under another run.
  auto existing = first_row(*db, "SAVE",
                            "SELECT incident_id, incident_json FROM agent_vnext_maturity_incidents WHERE "
                            "incident_id = ?1 OR (run_id = ?2 AND source_evidence_id = ?3)",
                            [](RowReader& r) { return std::pair{r.text(0), r.text(1)}; }, *incident_id, payload.run_id,
                            *source_id);
  if (!existing) return fail(existing.error());
  if (*existing) {
    // Both the id and the stored text must match for a retry to succeed without writing. The same
    // source evidence sent under a new incident id ends in the conflict below.
    if ((*existing)->first == *incident_id && (*existing)->second == stored) return ok();
    return fail(agent_persistence_error("CONFLICT", "maturity incident evidence is immutable"));
  }
  // The columns repeat values from the JSON so that lookup and ordering need not parse it. run_id
  // comes from the command, already checked equal to the document's.
  return save_statement(*db,
                        "INSERT INTO agent_vnext_maturity_incidents(incident_id, run_id, occurred_at, "
                        "source_evidence_id, incident_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        *incident_id, payload.run_id, *occurred, *source_id, stored, *created);
}

// Oldest incident first, with the id breaking ties. A run without incidents is not an error at
// this level, since no check is made that the run exists.
Result<std::vector<MaturityIncidentView>> list_agent_maturity_incidents_vnext(const std::string& run_id) {
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (!has_text(run_id)) return fail(invalid_payload("maturity incident run id is required"));
  return list_rows(*db, "LOAD",
                   "SELECT incident_id, incident_json FROM agent_vnext_maturity_incidents WHERE run_id = ?1 "
                   "ORDER BY occurred_at, incident_id",
                   [](RowReader& r) { return MaturityIncidentView{r.text(0), r.text(1)}; }, run_id);
}

// Follows the same path as an incident save, but its natural key is the run and start time instead
// of the source evidence.
Status save_agent_maturity_candidate_day_vnext(const SaveAgentMaturityCandidateDayVNextPayload& payload) {
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (!has_text(payload.run_id) || payload.day_json.size() > kMaxEvidenceBytes) {
    return fail(invalid_payload("candidate run id or day evidence size is invalid"));
  }
  auto doc = parse_record_text(payload.day_json, "candidate day evidence");
  if (!doc) return fail(doc.error());
  auto record_id = require_string_field(*doc, "recordId");
  if (!record_id) return fail(record_id.error());
  auto run_id = require_string_field(*doc, "runId");
  if (!run_id) return fail(run_id.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  auto started = require_i64_field(*doc, "startedAt");
  if (!started) return fail(started.error());
  auto ended = require_i64_field(*doc, "endedAt");
  if (!ended) return fail(ended.error());
  auto created = require_i64_field(*doc, "createdAt");
  if (!created) return fail(created.error());
  // The result is gathered in a flag, so a bad count falls under the combined message below. A
  // missing or non-integer count fails like a negative one, and zero is valid but must be stated.
  bool counts_ok = true;
  for (const char* key : {"p0TruthIncidents", "p0SafetyIncidents", "duplicateChargeIncidents", "dataCorruptionIncidents"}) {
    auto count = member_i64(*doc, key);
    counts_ok = counts_ok && count && *count >= 0;
  }
  // The time rules build on each other: start is not negative, end lies after start, the span is
  // at most 24 hours and creation is not before the end. Start 0 with end and creation at
  // 86'400'000 passes; an end at 86'400'001 does not. Testing the first two before the subtraction
  // keeps it from overflowing.
  if (!environment_ok(*doc) || !evidence_ids_ok(*doc) || !counts_ok || *run_id != payload.run_id || *schema != 1 ||
      *started < 0 || *ended <= *started || *ended - *started > kMaxCandidateDayMs || *created < *ended) {
    return fail(invalid_payload("candidate day identity, time, sources, environment, or counts are invalid"));
  }
  const std::string stored = stored_form(*doc);
  // Finds a row with this record id in any run, or one in this run with exactly the same start
  // time.
  auto existing = first_row(*db, "SAVE",
                            "SELECT record_id, day_json FROM agent_vnext_maturity_candidate_days WHERE record_id = ?1 "
                            "OR (run_id = ?2 AND started_at = ?3)",
                            [](RowReader& r) { return std::pair{r.text(0), r.text(1)}; }, *record_id, payload.run_id,
                            *started);
  if (!existing) return fail(existing.error());
  if (*existing) {
    // An unchanged retry succeeds without a write. A second record for the same start, or altered
    // text under the same id, is refused.
    if ((*existing)->first == *record_id && (*existing)->second == stored) return ok();
    return fail(agent_persistence_error("CONFLICT", "candidate day identity or time is already bound to different evidence"));
  }
  return save_statement(*db,
                        "INSERT INTO agent_vnext_maturity_candidate_days(record_id, run_id, started_at, ended_at, "
                        "day_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        *record_id, payload.run_id, *started, *ended, stored, *created);
}

// Ordered by start time, so a caller can walk the days of a run in sequence.
Result<std::vector<CandidateDayView>> list_agent_maturity_candidate_days_vnext(const std::string& run_id) {
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // The store is opened first here too, so a failure to open it is reported ahead of a blank run
  // id.
  if (!has_text(run_id)) return fail(invalid_payload("candidate run id is required"));
  return list_rows(*db, "LOAD",
                   "SELECT record_id, day_json FROM agent_vnext_maturity_candidate_days WHERE run_id = ?1 "
                   "ORDER BY started_at, record_id",
                   [](RowReader& r) { return CandidateDayView{r.text(0), r.text(1)}; }, run_id);
}

}  // namespace vz
