// Brain runs (their own revision rule: the first save stores 1) and brain
// events (plain inserts). No page calls them; they are part of the command set.
#include <array>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

// The array size is part of the type, so adding a status means raising the 8 too. Runs accept
// exactly these values; events accept them and "blocked" as well.
constexpr std::array<std::string_view, 8> kRuntimeStatuses = {
    "queued", "running", "succeeded", "failed", "timed-out", "cancelled", "superseded", "invalid-output"};

bool is_runtime_status(const std::string& value) { return is_one_of(value, kRuntimeStatuses); }

// Reads by position, so the indexes must follow the column order of kSelectRun. A column added in
// the middle there shifts each index after it. Only the conclusion is read as nullable, since a
// run may be saved without one.
AgentBrainRunView read_run(RowReader& r) {
  AgentBrainRunView v;
  v.assignment_id = r.text(0);
  v.revision = r.integer(1);
  v.contract_version = r.integer(2);
  v.assignment_json = r.text(3);
  v.conclusion_json = r.text_or_null(4);
  v.runtime_json = r.text(5);
  v.created_at = r.integer(6);
  v.updated_at = r.integer(7);
  return v;
}

// Ends in a space because the callers append their WHERE clause directly to it.
constexpr std::string_view kSelectRun =
    "SELECT id, revision, contract_version, assignment_json, conclusion_json, runtime_json, created_at, updated_at "
    "FROM agent_brain_runs ";

// The values taken out of the assignment JSON that fill columns of their own. The thread id also
// serves the thread check, and the id and role are compared with the conclusion.
struct Assignment {
  std::string id, thread_id, turn_id, brain_id, brain_role;
};

// Turns the assignment JSON into the column values and ties it to the payload: the project and the
// contract version must agree on both sides. It does not touch the database.
Result<Assignment> check_assignment(const SaveAgentBrainRunPayload& payload, const Json& doc) {
  Assignment a;
  auto id = require_string_field(doc, "assignmentId");
  if (!id) return fail(id.error());
  a.id = *id;
  auto project = require_string_field(doc, "projectId");
  if (!project) return fail(project.error());
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "brain assignment project does not match command project"));
  }
  // Each pair joins a JSON key to the field that receives it. The loop stops at the first key that
  // fails, so the order here is the order in which errors are reported.
  for (auto [key, out] : {std::pair{"threadId", &a.thread_id}, std::pair{"turnId", &a.turn_id},
                          std::pair{"brainId", &a.brain_id}, std::pair{"brainRole", &a.brain_role}}) {
    auto value = require_string_field(doc, key);
    if (!value) return fail(value.error());
    *out = std::move(*value);
  }
  auto schema = require_i64_field(doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  // The assignment's schemaVersion is the contract version under another name. A document with
  // schemaVersion 2 sent with contract_version 3 is refused.
  if (*schema != payload.contract_version) {
    return fail(invalid_payload("brain assignment contract version does not match payload"));
  }
  return a;
}

// The thread check of the brain records, with their own text.
Status brain_thread_exists(Db& db, const std::string& project_id, const std::string& thread_id,
                           std::string_view missing_text) {
  // Both ids are in the query, so a thread that exists under another project counts as not found.
  auto found = first_text(db, "SAVE", "SELECT id FROM agent_vnext_threads WHERE id = ?1 AND project_id = ?2",
                          thread_id, project_id);
  if (!found) return fail(found.error());
  // Two levels are tested: the line above handles a failed query, this one a query that ran and
  // found no row.
  if (!*found) return fail(agent_persistence_error("THREAD_SCOPE", missing_text));
  return ok();
}

}  // namespace

// All three ids must match one row; a run filed under another thread or project gives an empty
// optional instead of an error.
Result<std::optional<AgentBrainRunView>> load_agent_brain_run(const std::string& project_id,
                                                              const std::string& thread_id,
                                                              const std::string& assignment_id) {
  if (!has_text(project_id) || !has_text(thread_id) || !has_text(assignment_id)) {
    return fail(invalid_payload("project, thread, and assignment ids are required"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return first_row(*db, "LOAD", std::string(kSelectRun) + "WHERE id = ?1 AND project_id = ?2 AND thread_id = ?3",
                   read_run, assignment_id, project_id, thread_id);
}

// Saves a run with an optimistic revision check. The JSON parts are checked first, then the
// thread; after that, one transaction reads the stored revision, compares it with
// expected_revision and writes the next one. The result is the revision now stored, which the
// caller has to send as expected_revision on its next save.
Result<int64_t> save_agent_brain_run(const SaveAgentBrainRunPayload& payload) {
  // An expected_revision of 0 is valid and stands for a run not stored yet. updated_at may equal
  // created_at but not precede it, while the contract version starts at 1.
  if (!has_text(payload.project_id) || payload.expected_revision < 0 || payload.contract_version < 1 ||
      payload.created_at < 0 || payload.updated_at < payload.created_at) {
    return fail(invalid_payload("brain run project, revision, contract version, and timestamps are invalid"));
  }
  auto assignment_doc = invalid_json_error(payload.assignment_json, "brain assignment");
  if (!assignment_doc) return fail(assignment_doc.error());
  auto assignment = check_assignment(payload, *assignment_doc);
  if (!assignment) return fail(assignment.error());
  auto runtime_doc = invalid_json_error(payload.runtime_json, "brain runtime");
  if (!runtime_doc) return fail(runtime_doc.error());
  auto status = require_string_field(*runtime_doc, "status");
  if (!status) return fail(status.error());
  if (!is_runtime_status(*status)) return fail(invalid_payload("brain runtime status is invalid"));
  std::optional<Json> conclusion_doc;
  // A run may be saved without a conclusion. When there is one, it has to repeat the assignment's
  // id, role and version, so that a conclusion of one assignment cannot be stored with another.
  if (payload.conclusion_json) {
    auto conclusion = invalid_json_error(*payload.conclusion_json, "brain conclusion");
    if (!conclusion) return fail(conclusion.error());
    auto id = require_string_field(*conclusion, "assignmentId");
    if (!id) return fail(id.error());
    auto role = require_string_field(*conclusion, "brainRole");
    if (!role) return fail(role.error());
    auto schema = require_i64_field(*conclusion, "schemaVersion");
    if (!schema) return fail(schema.error());
    if (*id != assignment->id || *role != assignment->brain_role || *schema != payload.contract_version) {
      return fail(invalid_payload("brain conclusion does not match its assignment"));
    }
    conclusion_doc = std::move(*conclusion);
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = brain_thread_exists(*db, payload.project_id, assignment->thread_id,
                                   "brain run belongs to a missing agent thread");
      !s) {
    return fail(s.error());
  }
  // The write lock at BEGIN: the stored revision is read before the write, and a read transaction that
  // then meets another connection's write fails at once instead of waiting for it.
  auto tx = begin(*db, Transaction::Kind::Immediate, "SAVE");
  if (!tx) return fail(tx.error());
  // Holds just what the checks below need: the owner, the revision to compare and the creation
  // time to keep.
  struct StoredRun {
    std::string project_id;
    int64_t revision = 0, created_at = 0;
  };
  // Searches by id alone. With the project in the WHERE clause, a run of another project would
  // look like a new one, and the upsert below would then overwrite it through its id conflict.
  auto stored = first_row(*db, "SAVE", "SELECT project_id, revision, created_at FROM agent_brain_runs WHERE id = ?1",
                          [](RowReader& r) { return StoredRun{r.text(0), r.integer(1), r.integer(2)}; },
                          assignment->id);
  if (!stored) return fail(stored.error());
  // These defaults hold for a run that is not stored yet; the branch for an existing row replaces
  // both.
  int64_t revision = 1;
  int64_t created_at = payload.created_at;
  if (*stored) {
    if ((*stored)->project_id != payload.project_id) {
      return fail(agent_persistence_error("PROJECT_SCOPE", "brain run belongs to another project"));
    }
    // The caller must have seen the latest revision. If the store holds 3, a save expecting 3
    // writes 4, and a second save still expecting 3 then fails with REVISION_CONFLICT instead of
    // overwriting the first.
    if ((*stored)->revision != payload.expected_revision) {
      return fail(agent_persistence_error("REVISION_CONFLICT", "brain run changed in another window"));
    }
    revision = (*stored)->revision + 1;
    // The first creation time is kept, whatever later payloads say.
    created_at = (*stored)->created_at;
  } else if (payload.expected_revision != 0) {
    // With no stored row, an expected revision such as 2 means the caller knew a run that is not
    // there, so it is not created anew.
    return fail(agent_persistence_error("REVISION_CONFLICT", "new brain run must start at revision zero"));
  }
  // Stays empty when the payload has no conclusion. The upsert assigns conclusion_json on every
  // update, so a conclusion from an earlier save is not carried over.
  std::optional<std::string> conclusion_text;
  if (conclusion_doc) conclusion_text = stored_form(*conclusion_doc);
  // One statement covers both the new and the existing run. The update part leaves out project_id,
  // which was found equal above, and created_at, which must not change. The revision was worked
  // out beforehand and is only copied, so the lock taken at BEGIN has to last until the commit.
  if (auto s = save_statement(
          *db,
          "INSERT INTO agent_brain_runs(id, project_id, thread_id, turn_id, brain_id, brain_role, contract_version, "
          "revision, assignment_json, conclusion_json, runtime_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
          "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) ON CONFLICT(id) DO UPDATE SET thread_id=excluded.thread_id, "
          "turn_id=excluded.turn_id, brain_id=excluded.brain_id, brain_role=excluded.brain_role, "
          "contract_version=excluded.contract_version, revision=excluded.revision, "
          "assignment_json=excluded.assignment_json, conclusion_json=excluded.conclusion_json, "
          "runtime_json=excluded.runtime_json, updated_at=excluded.updated_at",
          assignment->id, payload.project_id, assignment->thread_id, assignment->turn_id, assignment->brain_id,
          assignment->brain_role, payload.contract_version, revision, stored_form(*assignment_doc), conclusion_text,
          stored_form(*runtime_doc), created_at, payload.updated_at);
      !s) {
    return fail(s.error());
  }
  if (auto s = tx->commit(); !s) return fail(persistence_op_error("SAVE", s.error()));
  return revision;
}

// Ordered by created_at, then updated_at, then id, so runs with equal times still come back in a
// fixed order.
Result<std::vector<AgentBrainRunView>> list_agent_brain_runs(const std::string& project_id,
                                                             const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("project and thread ids are required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return list_rows(*db, "LIST",
                   std::string(kSelectRun) + "WHERE project_id = ?1 AND thread_id = ?2 ORDER BY created_at, updated_at, id",
                   read_run, project_id, thread_id);
}

// Checks one event and appends it. Unlike a run, an event has no revision to compare and no update
// path, so a single INSERT is enough and no transaction is opened.
Status save_agent_brain_event(const SaveAgentBrainEventPayload& payload) {
  if (!has_text(payload.project_id)) return fail(invalid_payload("brain event project id is required"));
  auto doc = invalid_json_error(payload.event_json, "brain event");
  if (!doc) return fail(doc.error());
  auto event_id = require_string_field(*doc, "eventId");
  if (!event_id) return fail(event_id.error());
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "brain event project does not match command project"));
  }
  std::string thread, turn, assignment, brain, role, kind;
  // As in check_assignment, each key is paired with its target and the first failure ends the
  // save. All six are required, so an event has to name the assignment it belongs to.
  for (auto [key, out] : {std::pair{"threadId", &thread}, std::pair{"turnId", &turn},
                          std::pair{"assignmentId", &assignment}, std::pair{"brainId", &brain},
                          std::pair{"brainRole", &role}, std::pair{"eventKind", &kind}}) {
    auto value = require_string_field(*doc, key);
    if (!value) return fail(value.error());
    *out = std::move(*value);
  }
  auto occurred = require_i64_field(*doc, "occurredAt");
  if (!occurred) return fail(occurred.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  // The event carries no separate contract version in its payload: its schemaVersion must be at
  // least 1 and is stored in the contract_version column. "blocked" is valid as an event kind but
  // not as the status of a run.
  if (*schema < 1 || *occurred < 0 || !(is_runtime_status(kind) || kind == "blocked")) {
    return fail(invalid_payload("brain event version, time, or kind is invalid"));
  }
  // Tested only when a value is there, so an event without runRevision is accepted. It is not
  // compared with the revision of the stored run and is kept in the event JSON only.
  if (auto run_revision = member_i64(*doc, "runRevision"); run_revision && *run_revision < 0) {
    return fail(invalid_payload("brain event run revision is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = brain_thread_exists(*db, payload.project_id, thread, "brain event belongs to a missing agent thread"); !s) {
    return s;
  }
  return save_statement(*db,
                        "INSERT INTO agent_brain_events(id, project_id, thread_id, turn_id, assignment_id, brain_id, "
                        "brain_role, contract_version, event_kind, event_json, occurred_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                        "?6, ?7, ?8, ?9, ?10, ?11)",
                        *event_id, payload.project_id, thread, turn, assignment, brain, role, *schema, kind,
                        stored_form(*doc), *occurred);
}

Result<std::vector<AgentEventView>> list_agent_brain_events(const std::string& project_id,
                                                            const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("project and thread ids are required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Returns the id beside the JSON, sorted by time of occurrence and then by id for events of the
  // same moment.
  return list_rows(*db, "LIST",
                   "SELECT id, event_json FROM agent_brain_events WHERE project_id = ?1 AND thread_id = ?2 "
                   "ORDER BY occurred_at, id",
                   [](RowReader& r) { return AgentEventView{r.text(0), r.text(1)}; }, project_id, thread_id);
}

}  // namespace vz
