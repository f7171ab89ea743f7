// Turn threads (revisioned, deleted with their thread-scoped rows) and turn
// events (append-only).
#include <algorithm>
#include <array>
#include <limits>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

constexpr std::string_view kThreadLabel = "VNext thread";
constexpr std::string_view kEventLabel = "turn event";
// Used as it stands when the caller gives no limit; only a given limit is clamped, so this value
// has to stay within 1 to kMaxThreadListLimit by hand.
constexpr int64_t kDefaultThreadListLimit = 50;
constexpr int64_t kMaxThreadListLimit = 200;

// The size is written out, so an added kind needs a new number too: an eighteenth entry does not
// compile with 17, while a removed one would leave an empty view at the end of the accepted kinds.
constexpr std::array<std::string_view, 17> kTurnEventKinds = {
    "turn-started",          "turn-preparing",         "turn-ended",           "turn-cancelled",
    "turn-superseded",       "turn-interrupted",       "brain-dispatched",     "brain-failed",
    "brain-concluded",       "brain-public-updated",   "model-first-token",    "expression-visible",
    "acceptance-recorded",   "node-choice-requested",  "node-choice-resolved", "commander-todo-updated",
    "coordination-decision-recorded",
};

// Thread-scoped rows removed with the thread, in this order, before the thread row.
constexpr const char* kDeleteThreadRows[] = {
    "DELETE FROM agent_vnext_turn_events WHERE project_id = ?1 AND thread_id = ?2",
    "DELETE FROM agent_vnext_thread_context_sources WHERE project_id = ?1 AND thread_id = ?2",
    "DELETE FROM agent_vnext_thread_context_snapshots WHERE project_id = ?1 AND thread_id = ?2",
    "DELETE FROM agent_vnext_pending_actions WHERE project_id = ?1 AND thread_id = ?2",
    "DELETE FROM agent_vnext_external_receipts WHERE project_id = ?1 AND thread_id = ?2",
    "DELETE FROM agent_vnext_authorization_grants WHERE project_id = ?1 AND thread_id = ?2",
    "DELETE FROM agent_vnext_authorization_usages WHERE project_id = ?1 AND thread_id = ?2",
};

// Reads by position, so each query that uses it must select revision first and thread_json second.
// Load, save and list all do.
AgentThreadView read_thread_view(RowReader& r) { return AgentThreadView{r.integer(0), r.text(1)}; }

// What a save needs from a thread document once it has passed check_thread. The column values are
// taken from the same parsed document as the stored text, so the two agree when written.
struct CheckedThread {
  std::string id;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  // Text produced from the parsed document, not the caller's own string. It is what the row holds
  // and what the save returns.
  std::string stored;
};

// Does all its checks without a database, so a bad payload is refused before a connection is
// opened. The first failure is the one reported.
Result<CheckedThread> check_thread(const SaveAgentTurnThreadVNextPayload& payload) {
  // A missing expected revision is valid and means create. Zero is valid too, since a new thread
  // is stored at revision 0 and its first update has to name that.
  if (!has_text(payload.project_id) || (payload.expected_revision && *payload.expected_revision < 0)) {
    return fail(invalid_payload("VNext thread project id or expected revision is invalid"));
  }
  // Despite its name, this call yields the parsed document on success and an error only when the
  // text is refused.
  auto doc = invalid_json_error(payload.thread_json, kThreadLabel);
  if (!doc) return fail(doc.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  if (*schema != 1) return fail(invalid_payload("VNext thread schema version is invalid"));
  auto id = require_string_field(*doc, "id");
  if (!id) return fail(id.error());
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  // The project is named twice, in the command and inside the document. They must match, or the
  // row would be filed under one project while its JSON claimed another.
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "VNext thread project does not match command project"));
  }
  auto created = require_i64_field(*doc, "createdAt");
  if (!created) return fail(created.error());
  auto updated = require_i64_field(*doc, "updatedAt");
  if (!updated) return fail(updated.error());
  const std::string fields_invalid = invalid_payload("VNext thread fields are invalid");
  // Equal times are accepted, as for a thread just created: 100 and 100 pass, 100 and 99 do not.
  if (*created < 0 || *updated < *created) return fail(fields_invalid);
  // Title and model are only checked here. They have no columns of their own and live on inside
  // the stored JSON.
  if (auto title = require_string_field(*doc, "title"); !title) return fail(title.error());
  if (auto model = require_string_field(*doc, "model"); !model) return fail(model.error());
  if (!member_is_bool(*doc, "deepThinking") || !member_is_bool(*doc, "webSearchAllowed")) return fail(fields_invalid);
  // The pin flag may be left out, but once present it has to be a boolean.
  if (find_member(*doc, "isPinned") != nullptr && !member_is_bool(*doc, "isPinned")) return fail(fields_invalid);
  // An explicit null counts the same as a missing member: the thread is not archived. Other values
  // must be an integer of zero or more.
  if (const Json* archived = find_member(*doc, "archivedAt"); archived != nullptr && !archived->is_null()) {
    auto at = member_i64(*doc, "archivedAt");
    if (!at || *at < 0) return fail(fields_invalid);
  }
  return CheckedThread{*id, *created, *updated, stored_form(*doc)};
}

}  // namespace

// A thread that is missing, or belongs to another project, comes back as an empty optional and not
// as an error.
Result<std::optional<AgentThreadView>> load_agent_turn_thread_vnext(const std::string& project_id,
                                                                    const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) {
    return fail(invalid_payload("project and VNext thread ids are required"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return first_row(*db, "LOAD", "SELECT revision, thread_json FROM agent_vnext_threads WHERE id = ?1 AND project_id = ?2",
                   read_thread_view, thread_id, project_id);
}

// The stored row and the expected revision together decide the outcome. No row and no expectation
// inserts at revision 0; stored 3 with expected 3 updates to 4. Stored 3 with expected 2, a stored
// row with no expectation, and an expectation with no row are all CONFLICT.
Result<AgentThreadView> save_agent_turn_thread_vnext(const SaveAgentTurnThreadVNextPayload& payload) {
  auto thread = check_thread(payload);
  if (!thread) return fail(thread.error());
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto stored = first_row(*db, "SAVE",
                          "SELECT revision, thread_json FROM agent_vnext_threads WHERE id = ?1 AND project_id = ?2",
                          read_thread_view, thread->id, payload.project_id);
  if (!stored) return fail(stored.error());
  const std::string conflict =
      agent_persistence_error("CONFLICT", "VNext thread revision changed or create was retried with an existing id");
  // The lookup covers this project only, while id alone is the primary key. An id already used in
  // another project therefore gets this far and is stopped by the key when the INSERT runs.
  if (!*stored && !payload.expected_revision) {
    if (auto s = save_statement(*db,
                                "INSERT INTO agent_vnext_threads(id, project_id, revision, thread_json, created_at, "
                                "updated_at) VALUES (?1, ?2, 0, ?3, ?4, ?5)",
                                thread->id, payload.project_id, thread->stored, thread->created_at, thread->updated_at);
        !s) {
      return fail(s.error());
    }
    return AgentThreadView{0, thread->stored};
  }
  if (!*stored || !payload.expected_revision || (*stored)->revision != *payload.expected_revision) return fail(conflict);
  const int64_t revision = (*stored)->revision;
  // The read above and this write are separate statements with no transaction around them, so
  // another connection may save in between. Repeating the revision in the WHERE clause makes the
  // update apply only to the version that was read. The created_at column keeps its value from the
  // insert.
  if (auto s = save_statement(*db,
                              "UPDATE agent_vnext_threads SET revision = ?1, thread_json = ?2, updated_at = ?3 "
                              "WHERE id = ?4 AND project_id = ?5 AND revision = ?6",
                              revision + 1, thread->stored, thread->updated_at, thread->id, payload.project_id, revision);
      !s) {
    return fail(s.error());
  }
  // No changed row means the revision moved or the thread was deleted after the read, which the
  // caller sees as the same CONFLICT.
  if (db->changes() == 0) return fail(conflict);
  return AgentThreadView{revision + 1, thread->stored};
}

Result<std::vector<AgentThreadView>> list_agent_turn_threads_vnext(const std::string& project_id,
                                                                   std::optional<int64_t> limit) {
  if (!has_text(project_id)) return fail(invalid_payload("project id is required"));
  // Out-of-range limits are pulled in, not refused: 0 or -5 becomes 1, 500 becomes 200, and no
  // limit gives 50.
  const int64_t rows = limit ? std::clamp<int64_t>(*limit, 1, kMaxThreadListLimit) : kDefaultThreadListLimit;
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // The id breaks ties between equal update times, so the rows kept by the limit do not vary from
  // call to call.
  return list_rows(*db, "LIST",
                   "SELECT revision, thread_json FROM agent_vnext_threads WHERE project_id = ?1 "
                   "ORDER BY updated_at DESC, id DESC LIMIT ?2",
                   read_thread_view, project_id, rows);
}

// Here the expected revision is required, so a caller can only delete the version of the thread it
// has seen.
Status delete_agent_turn_thread_vnext(const DeleteAgentTurnThreadVNextPayload& payload) {
  if (!has_text(payload.project_id) || !has_text(payload.thread_id) || payload.expected_revision < 0) {
    return fail(invalid_payload("VNext thread delete scope or revision is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // An immediate transaction takes the write lock before the first read. The revision and receipt
  // checks below therefore still hold when the deletes run, because no other connection can write
  // in between.
  auto tx = begin(*db, Transaction::Kind::Immediate, "DELETE");
  if (!tx) return fail(tx.error());
  auto revision = first_integer(*db, "DELETE", "SELECT revision FROM agent_vnext_threads WHERE id = ?1 AND project_id = ?2",
                                payload.thread_id, payload.project_id);
  if (!revision) return fail(revision.error());
  // The result has two layers: the outer one is a database failure, handled above, and the inner
  // one is empty when no row matched.
  if (!*revision) return fail(agent_persistence_error("THREAD_SCOPE", "VNext conversation does not exist"));
  if (**revision != payload.expected_revision) {
    return fail(agent_persistence_error("CONFLICT", "VNext thread revision changed before deletion"));
  }
  // A receipt with no delivered_at is a result the conversation has not received yet, and deleting
  // the thread would lose it. EXISTS gives 1 for one or more such receipts and 0 for none.
  auto pending = first_integer(*db, "DELETE",
                               "SELECT EXISTS(SELECT 1 FROM agent_vnext_external_receipts WHERE project_id = ?1 AND "
                               "thread_id = ?2 AND delivered_at IS NULL)",
                               payload.project_id, payload.thread_id);
  if (!pending) return fail(pending.error());
  if (pending->value_or(0) != 0) {
    return fail(agent_persistence_error("PENDING_EXTERNAL_WORK", "VNext conversation has an undelivered external result"));
  }
  // The tables have no cascading keys, so each is emptied by its own statement. The receipts
  // removed here have all been delivered, since the check above has passed.
  for (const char* sql : kDeleteThreadRows) {
    if (auto s = db->execute(sql, payload.project_id, payload.thread_id); !s) {
      return fail(persistence_op_error("DELETE", s.error()));
    }
  }
  if (auto s = db->execute("DELETE FROM agent_vnext_threads WHERE id = ?1 AND project_id = ?2 AND revision = ?3",
                           payload.thread_id, payload.project_id, payload.expected_revision);
      !s) {
    return fail(persistence_op_error("DELETE", s.error()));
  }
  // No path before this commits, so a failed delete in the loop cannot leave a thread stripped of
  // half its rows by a finished transaction.
  if (auto s = tx->commit(); !s) return fail(persistence_op_error("DELETE", s.error()));
  return ok();
}

// Checks the whole document before opening the store, then checks that the thread exists, then
// inserts. The ids, kind and time are copied into columns for lookup and ordering, while the
// remaining members stay in the JSON alone.
Status save_agent_turn_event_vnext(const SaveAgentTurnEventVNextPayload& payload) {
  if (!has_text(payload.project_id)) return fail(invalid_payload("turn event project id is required"));
  auto doc = invalid_json_error(payload.event_json, kEventLabel);
  if (!doc) return fail(doc.error());
  auto event_id = require_string_field(*doc, "eventId");
  if (!event_id) return fail(event_id.error());
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "turn event project does not match command project"));
  }
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  auto turn = require_string_field(*doc, "turnId");
  if (!turn) return fail(turn.error());
  auto kind = require_string_field(*doc, "kind");
  if (!kind) return fail(kind.error());
  auto occurred = require_i64_field(*doc, "occurredAt");
  if (!occurred) return fail(occurred.error());
  if (*occurred < 0 || !is_one_of(*kind, kTurnEventKinds) || !member_is_bool(*doc, "visibleToUser")) {
    return fail(invalid_payload("turn event kind, time, or visibility is invalid"));
  }
  // The remaining members are optional: absence is fine, but a member that is present must have
  // the right form.
  if (find_member(*doc, "final") != nullptr && !member_is_bool(*doc, "final")) {
    return fail(invalid_payload("turn event final flag is invalid"));
  }
  if (find_member(*doc, "publicTextComplete") != nullptr && !member_is_bool(*doc, "publicTextComplete")) {
    return fail(invalid_payload("turn event public text completion flag is invalid"));
  }
  if (find_member(*doc, "sourceMessageId") != nullptr && !member_has_text(*doc, "sourceMessageId")) {
    return fail(invalid_payload("turn event source message id is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Returned unwrapped, because the shared check has already given the error its THREAD_SCOPE or
  // SAVE code.
  if (auto s = ensure_thread_exists(*db, payload.project_id, *thread); !s) return s;
  // A plain INSERT with the event id as primary key: saving the same id again fails and leaves the
  // first event as it was.
  return save_statement(*db,
                        "INSERT INTO agent_vnext_turn_events(id, project_id, thread_id, turn_id, event_kind, event_json, "
                        "occurred_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                        *event_id, payload.project_id, *thread, *turn, *kind, stored_form(*doc), *occurred);
}

// Does not check that the thread exists, so an unknown thread id is not refused here. There is no
// limit either; the whole history of the thread is read.
Result<std::vector<AgentEventView>> list_agent_turn_events_vnext(const std::string& project_id,
                                                                 const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("project and thread ids are required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Events with equal times are ordered by id, not by arrival. The filter and order follow the
  // columns of the turn events index, so SQLite can read the rows in order without a sort.
  return list_rows(*db, "LIST",
                   "SELECT id, event_json FROM agent_vnext_turn_events WHERE project_id = ?1 AND thread_id = ?2 "
                   "ORDER BY occurred_at, id",
                   [](RowReader& r) { return AgentEventView{r.text(0), r.text(1)}; }, project_id, thread_id);
}

}  // namespace vz
