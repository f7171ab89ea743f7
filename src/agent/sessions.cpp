// Main-brain sessions (revisioned), context sources (write-once) and the
// context snapshot (compare-and-save on a version that advances by one).
#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

constexpr std::string_view kSessionLabel = "main-brain session";
constexpr std::string_view kSourceLabel = "context source";
constexpr std::string_view kSnapshotLabel = "context snapshot";

// A missing key and a value of another type both give false, so callers report them alike. An
// empty array passes.
bool member_is_array(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  return value != nullptr && value->is_array();
}

// What the save needs once the payload has passed its checks, kept so that the JSON is not parsed
// a second time.
struct CheckedSession {
  std::string thread_id;
  int64_t updated_at = 0;
  std::string stored;
};

// Works without the database. The thread id and update time are taken out of the document, since
// the payload itself is read only for the project id, the expected revision and the JSON text.
Result<CheckedSession> check_session(const SaveAgentMainBrainSessionPayload& payload) {
  // An absent expected revision passes, because it marks a create. Only a negative one is refused,
  // and 0 is a valid expectation.
  if (!has_text(payload.project_id) || (payload.expected_revision && *payload.expected_revision < 0)) {
    return fail(invalid_payload("main-brain session project id or expected revision is invalid"));
  }
  auto doc = invalid_json_error(payload.session_json, kSessionLabel);
  if (!doc) return fail(doc.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  // Looked up by hand and not through require_string_field, so that a missing, non-string or
  // different project id all end in the same PROJECT_SCOPE error. The is_string test has to stay
  // ahead of get_ref, which demands a string.
  const Json* project = find_member(*doc, "projectId");
  if (*schema != 1 || project == nullptr || !project->is_string() ||
      project->get_ref<const std::string&>() != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "main-brain session schema or project scope is invalid"));
  }
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  // The model id must be there, but its value is not used further. It stays inside the stored
  // document.
  if (auto model = require_string_field(*doc, "modelId"); !model) return fail(model.error());
  auto updated = require_i64_field(*doc, "updatedAt");
  if (!updated) return fail(updated.error());
  if (*updated < 0 || !member_is_array(*doc, "messages")) {
    return fail(invalid_payload("main-brain session messages or update time is invalid"));
  }
  // A checkpoint is optional, and a session without one skips this block. One that is found must
  // be complete, or the whole session is refused.
  if (const Json* checkpoint = find_member(*doc, "checkpoint"); checkpoint != nullptr) {
    if (!checkpoint->is_object()) return fail(invalid_payload("main-brain checkpoint must be an object"));
    // Comparing with a filled optional lets an empty answer from member_i64 count as unequal, so a
    // checkpoint without a version is refused just like one with version 2.
    if (member_i64(*checkpoint, "schemaVersion") != std::optional<int64_t>(1) ||
        !member_is_array(*checkpoint, "messages") || !member_is_array(*checkpoint, "pendingToolCalls")) {
      return fail(invalid_payload("main-brain checkpoint shape is invalid"));
    }
  }
  // The text to store is produced from the parsed document and is not the payload string itself.
  return CheckedSession{*thread, *updated, stored_form(*doc)};
}

}  // namespace

// A thread without a session is an empty optional, not an error.
Result<std::optional<MainBrainSessionView>> load_agent_main_brain_session(const std::string& project_id,
                                                                          const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) {
    return fail(invalid_payload("main-brain session project and thread ids are required"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // The lambda reads columns by position, so the SELECT list and the initialiser have to change
  // together.
  return first_row(*db, "LOAD",
                   "SELECT revision, session_json FROM agent_vnext_main_brain_sessions WHERE project_id = ?1 AND "
                   "thread_id = ?2",
                   [](RowReader& r) { return MainBrainSessionView{r.integer(0), r.text(1)}; }, project_id, thread_id);
}

// Decides between create and update by comparing the stored revision with the expected one. No row
// and no expectation inserts revision 0. Stored 3 and expected 3 writes 4. Stored 3 with expected
// 2, stored 3 with no expectation, and no row with expected 0 are all conflicts.
Result<MainBrainSessionView> save_agent_main_brain_session(const SaveAgentMainBrainSessionPayload& payload) {
  auto session = check_session(payload);
  if (!session) return fail(session.error());
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_thread_exists(*db, payload.project_id, session->thread_id); !s) return fail(s.error());
  auto revision = first_integer(*db, "SAVE",
                                "SELECT revision FROM agent_vnext_main_brain_sessions WHERE project_id = ?1 AND "
                                "thread_id = ?2",
                                payload.project_id, session->thread_id);
  if (!revision) return fail(revision.error());
  // The star opens the Result, so this asks whether a row exists. A stored revision of 0 is a
  // filled optional and does not count as absent.
  if (!*revision && !payload.expected_revision) {
    if (auto s = save_statement(*db,
                                "INSERT INTO agent_vnext_main_brain_sessions(project_id, thread_id, revision, "
                                "session_json, updated_at) VALUES (?1, ?2, 0, ?3, ?4)",
                                payload.project_id, session->thread_id, session->stored, session->updated_at);
        !s) {
      return fail(s.error());
    }
    return MainBrainSessionView{0, std::move(session->stored)};
  }
  // The order of the tests matters: both optionals are known to be filled before the last test
  // reads their values.
  if (!*revision || !payload.expected_revision || **revision != *payload.expected_revision) {
    return fail(agent_persistence_error(
        "CONFLICT", "main-brain session revision changed or create was retried with an existing scope"));
  }
  const int64_t current = **revision;
  // The WHERE clause checks the revision again inside the write, because the earlier read holds no
  // lock. If two connections both read 5 and the first one writes 6, the second looks for revision
  // 5 and matches no row.
  if (auto s = save_statement(*db,
                              "UPDATE agent_vnext_main_brain_sessions SET revision = ?1, session_json = ?2, "
                              "updated_at = ?3 WHERE project_id = ?4 AND thread_id = ?5 AND revision = ?6",
                              current + 1, session->stored, session->updated_at, payload.project_id, session->thread_id,
                              current);
      !s) {
    return fail(s.error());
  }
  // An UPDATE that matches no row is still a success to SQLite, so only the change count reveals
  // the lost race. It must be read before another write on this connection replaces it.
  if (db->changes() != 1) return fail(agent_persistence_error("CONFLICT", "main-brain session revision changed"));
  return MainBrainSessionView{current + 1, std::move(session->stored)};
}

// Checks the source document field by field, then stores it under its own id. The thread, sequence
// and creation time are copied into columns from the document, which keeps row and JSON in
// agreement.
Status save_agent_thread_context_source_vnext(const SaveAgentThreadContextSourceVNextPayload& payload) {
  if (!has_text(payload.project_id)) return fail(invalid_payload("context source project id is required"));
  auto doc = invalid_json_error(payload.source_json, kSourceLabel);
  if (!doc) return fail(doc.error());
  if (member_i64(*doc, "schemaVersion") != std::optional<int64_t>(1)) {
    return fail(invalid_payload("context source schema version is invalid"));
  }
  auto source_id = require_string_field(*doc, "sourceId");
  if (!source_id) return fail(source_id.error());
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  // The row is filed under the payload's project, so a document that names another project would
  // contradict its own row.
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "context source project does not match command project"));
  }
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  auto sequence = require_i64_field(*doc, "sequence");
  if (!sequence) return fail(sequence.error());
  auto created = require_i64_field(*doc, "createdAt");
  if (!created) return fail(created.error());
  auto role = require_string_field(*doc, "role");
  if (!role) return fail(role.error());
  const Json* content = find_member(*doc, "content");
  // Zero is allowed for both numbers. Content must be a string but may be empty, since only its
  // type is tested.
  if (*sequence < 0 || *created < 0 || (*role != "user" && *role != "assistant") || content == nullptr ||
      !content->is_string()) {
    return fail(invalid_payload("context source fields are invalid"));
  }
  // The key must be present even when there are no attachments. An empty array passes, because the
  // loop below then has nothing to refuse.
  const Json* refs = find_member(*doc, "attachmentRefs");
  if (refs == nullptr || !refs->is_array()) return fail(invalid_payload("context source attachment refs are required"));
  for (const auto& ref : *refs) {
    if (!ref.is_string() || !has_text(ref.get_ref<const std::string&>())) {
      return fail(invalid_payload("context source attachment refs are invalid"));
    }
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_thread_exists(*db, payload.project_id, *thread); !s) return s;
  // Built once, so that the text compared with an existing row is the very text that would be
  // inserted.
  const std::string stored = stored_form(*doc);
  // The lookup uses the id alone, without project or thread, so an id already used in another
  // project collides here as well. The values after the INSERT text are bound in the order of its
  // placeholders.
  return write_once(*db, "SELECT source_json FROM agent_vnext_thread_context_sources WHERE id = ?1", *source_id, stored,
                    "context source id is already bound to different evidence",
                    "INSERT INTO agent_vnext_thread_context_sources(id, project_id, thread_id, sequence, source_json, "
                    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    *source_id, payload.project_id, *thread, *sequence, stored, *created);
}

// Sorting by id after sequence gives sources with equal sequence a repeatable order.
Result<std::vector<ContextSourceView>> list_agent_thread_context_sources_vnext(const std::string& project_id,
                                                                               const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("project and thread ids are required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return list_rows(*db, "LIST",
                   "SELECT id, source_json FROM agent_vnext_thread_context_sources WHERE project_id = ?1 AND "
                   "thread_id = ?2 ORDER BY sequence, id",
                   [](RowReader& r) { return ContextSourceView{r.text(0), r.text(1)}; }, project_id, thread_id);
}

// Selects only the JSON. A caller that plans to save reads the current version from that document.
Result<std::optional<ContextSnapshotView>> load_agent_thread_context_snapshot_vnext(const std::string& project_id,
                                                                                    const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("project and thread ids are required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return first_row(*db, "LOAD",
                   "SELECT snapshot_json FROM agent_vnext_thread_context_snapshots WHERE project_id = ?1 AND "
                   "thread_id = ?2",
                   [](RowReader& r) { return ContextSnapshotView{r.text(0)}; }, project_id, thread_id);
}

// Compares the stored version with the expected one and also requires the document to carry the
// next number. Nothing stored and nothing expected needs document version 0. Stored 4 and expected
// 4 needs 5. Stored 4 with expected 3, or nothing stored with expected 0, answers false.
Result<bool> compare_and_save_agent_thread_context_snapshot_vnext(
    const SaveAgentThreadContextSnapshotVNextPayload& payload) {
  if (!has_text(payload.project_id) || (payload.expected_version && *payload.expected_version < 0)) {
    return fail(invalid_payload("context snapshot project id or expected version is invalid"));
  }
  auto doc = invalid_json_error(payload.snapshot_json, kSnapshotLabel);
  if (!doc) return fail(doc.error());
  if (member_i64(*doc, "schemaVersion") != std::optional<int64_t>(1)) {
    return fail(invalid_payload("context snapshot schema version is invalid"));
  }
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "context snapshot project does not match command project"));
  }
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  auto version = require_i64_field(*doc, "version");
  if (!version) return fail(version.error());
  auto status = require_string_field(*doc, "status");
  if (!status) return fail(status.error());
  auto committed = require_i64_field(*doc, "committedAt");
  if (!committed) return fail(committed.error());
  // Status is limited to two spellings, and version and commit time may be 0. The entries array
  // must exist, but its elements are not looked at.
  if (*version < 0 || *committed < 0 || (*status != "pending-sync" && *status != "committed") ||
      !member_is_array(*doc, "entries")) {
    return fail(invalid_payload("context snapshot fields are invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Done before the transaction begins, so a failure here returns without the write lock having
  // been taken.
  if (auto s = ensure_thread_exists(*db, payload.project_id, *thread); !s) return fail(s.error());
  // The write lock at BEGIN: the stored version is read before the write, and a read transaction that
  // then meets another connection's write fails at once instead of waiting for it.
  auto tx = begin(*db, Transaction::Kind::Immediate, "SAVE");
  if (!tx) return fail(tx.error());
  // Read under the write lock, so no other connection can change the version before the write
  // below. That is why the upsert needs no version condition of its own, unlike the session
  // update.
  auto stored_version = first_integer(*db, "SAVE",
                                      "SELECT version FROM agent_vnext_thread_context_snapshots WHERE project_id = ?1 "
                                      "AND thread_id = ?2",
                                      payload.project_id, *thread);
  if (!stored_version) return fail(stored_version.error());
  // Stays 0 when there is neither a stored nor an expected version, which makes 0 the only version
  // a first snapshot can have.
  int64_t next = 0;
  if (*stored_version && payload.expected_version && **stored_version == *payload.expected_version) {
    next = **stored_version + 1;
  } else if (*stored_version || payload.expected_version) {
    return false;  // stale: the guard rolls back
  }
  // An error and not false, because the expectation matched and it is the document that is
  // misnumbered. With 4 stored and expected, a document saying 4 or 6 fails here, and loading
  // again would not help.
  if (*version != next) return fail(invalid_payload("context snapshot version must advance exactly once"));
  // One statement serves the first save and the later ones. The conflict key is project and
  // thread, so a thread keeps a single snapshot and the older one is replaced.
  if (auto s = save_statement(*db,
                              "INSERT INTO agent_vnext_thread_context_snapshots(project_id, thread_id, version, status, "
                              "snapshot_json, committed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(project_id, "
                              "thread_id) DO UPDATE SET version=excluded.version, status=excluded.status, "
                              "snapshot_json=excluded.snapshot_json, committed_at=excluded.committed_at",
                              payload.project_id, *thread, *version, *status, stored_form(*doc), *committed);
      !s) {
    return fail(s.error());
  }
  // The commit can fail too, so true is returned only after it has succeeded.
  if (auto s = tx->commit(); !s) return fail(persistence_op_error("SAVE", s.error()));
  return true;
}

}  // namespace vz
