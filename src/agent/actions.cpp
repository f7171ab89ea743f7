// Pending actions (write-once, resolved exactly once) and external receipts
// (write-once, marked delivered exactly once).
#include <array>
#include <limits>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

// This label and the one below go to invalid_json_error with the JSON text, so a parse error can
// tell which kind of record was bad. The other messages in this file spell the words out again,
// and a rename has to touch those too.
constexpr std::string_view kActionLabel = "pending action";
constexpr std::string_view kReceiptLabel = "external receipt";
// Used only for the check on save. The SQL of the list and resolve functions writes the same
// literal inside its query text, so a changed spelling here must be changed there as well, or
// newly saved actions would match neither query.
constexpr std::string_view kAwaiting = "awaiting-confirmation";

// A present member that must be a string with text in it.
bool optional_text_ok(const Json& doc, std::string_view key) {
  // A missing key passes, because the null test comes first. Keys that must be there go through
  // require_string_field instead.
  return find_member(doc, key) == nullptr || member_has_text(doc, key);
}

// Kept apart from the submission check so that it can run before targetId is required. With both a
// bad batchIndex and no targetId, the caller gets the batch index error. Both members may be
// absent. An index of 0 is accepted and -1 is refused.
Status check_receipt_optionals_before_target(const Json& doc) {
  if (!optional_text_ok(doc, "originTurnId")) return fail(invalid_payload("external receipt origin turn id is invalid"));
  if (find_member(doc, "batchIndex") != nullptr) {
    auto index = member_i64(doc, "batchIndex");
    if (!index || *index < 0) return fail(invalid_payload("external receipt batch index is invalid"));
  }
  return ok();
}

// Checks two members that are independent of each other and may both be absent. It only decides
// pass or fail: the content stays in the receipt JSON and gets no column of its own.
Status check_receipt_submission(const Json& doc) {
  if (const Json* versions = find_member(doc, "submissionTargetVersions"); versions != nullptr) {
    if (!versions->is_array()) {
      return fail(invalid_payload("external receipt submission target versions must be an array"));
    }
    // An empty array is refused with the same text as a bad element. A receipt without target
    // versions has to leave the member out.
    if (versions->empty()) return fail(invalid_payload("external receipt submission target versions are invalid"));
    // One bad element refuses the whole receipt. The object test stands first, so the member
    // lookups run on objects only.
    for (const auto& element : *versions) {
      if (!element.is_object() || !member_has_text(element, "targetId") || !member_has_text(element, "version")) {
        return fail(invalid_payload("external receipt submission target versions are invalid"));
      }
    }
  }
  if (const Json* content = find_member(doc, "submissionContent"); content != nullptr) {
    if (!content->is_object()) return fail(invalid_payload("external receipt submission content must be an object"));
    const Json* kind = find_member(*content, "mediaKind");
    const Json* text = find_member(*content, "text");
    // The order of the tests matters: the null and is_string checks guard the get call and the
    // dereference of text. The text member must be a string but may be empty, while modelId needs
    // text in it.
    if (kind == nullptr || !kind->is_string() ||
        !is_one_of(kind->get<std::string>(), {"image", "video", "music", "tts"}) ||
        !member_has_text(*content, "modelId") || text == nullptr || !text->is_string()) {
      return fail(invalid_payload("external receipt submission content is invalid"));
    }
  }
  return ok();
}

}  // namespace

// ---- pending actions ----

Status save_agent_pending_action_vnext(const SaveAgentPendingActionVNextPayload& payload) {
  // The whole payload is checked before the store is opened, so a bad one never reaches the
  // database. The checks stop at the first failure, and their order decides which error the caller
  // sees when several members are wrong.
  if (!has_text(payload.project_id)) return fail(invalid_payload("pending action project id is required"));
  auto doc = invalid_json_error(payload.action_json, kActionLabel);
  if (!doc) return fail(doc.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  if (*schema != 1) return fail(invalid_payload("pending action schema version is invalid"));
  auto action_id = require_string_field(*doc, "actionId");
  if (!action_id) return fail(action_id.error());
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  // The row is filed under payload.project_id while the JSON carries its own projectId. Requiring
  // them to be equal keeps the column and the document from naming different projects.
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "pending action project does not match command project"));
  }
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  auto status = require_string_field(*doc, "status");
  if (!status) return fail(status.error());
  auto created = require_i64_field(*doc, "createdAt");
  if (!created) return fail(created.error());
  const Json* conclusion = find_member(*doc, "conclusion");
  // An action can enter the table only in the waiting state; the other states are set by
  // resolve_agent_pending_action_vnext. A createdAt of 0 is valid, and the conclusion only has to
  // be an object, its members are not looked at here.
  if (*status != kAwaiting || *created < 0 || conclusion == nullptr || !conclusion->is_object()) {
    return fail(invalid_payload("pending action must be awaiting confirmation with an action conclusion"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_thread_exists(*db, payload.project_id, *thread); !s) return s;
  // The same string serves as the text to compare and as the inserted action_json. Comparing the
  // raw payload text instead would set a different form against what the table holds.
  const std::string stored = stored_form(*doc);
  // The lookup uses action_id alone, without project or thread, so an id taken in one project
  // cannot be bound again in another. The trailing arguments follow the order of ?1 to ?6 in the
  // INSERT.
  return write_once(*db, "SELECT action_json FROM agent_vnext_pending_actions WHERE action_id = ?1", *action_id, stored,
                    "pending action id is already bound to different evidence",
                    "INSERT INTO agent_vnext_pending_actions(action_id, project_id, thread_id, status, action_json, "
                    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    *action_id, payload.project_id, *thread, *status, stored, *created);
}

// Looks an action up by its full scope and does not filter on status, so a resolved action can
// still be loaded here although the list function no longer shows it. An id that exists under
// another project or thread gives an empty optional, not an error.
Result<std::optional<PendingActionView>> load_agent_pending_action_vnext(const std::string& project_id,
                                                                         const std::string& thread_id,
                                                                         const std::string& action_id) {
  if (!has_text(project_id) || !has_text(thread_id) || !has_text(action_id)) {
    return fail(invalid_payload("pending action scope is required"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return first_row(*db, "LOAD",
                   "SELECT action_json FROM agent_vnext_pending_actions WHERE action_id = ?1 AND project_id = ?2 AND "
                   "thread_id = ?3",
                   [](RowReader& r) { return PendingActionView{r.text(0)}; }, action_id, project_id, thread_id);
}

Result<std::vector<PendingActionView>> list_agent_pending_actions_vnext(const std::string& project_id,
                                                                        const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("pending action scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Oldest first, with action_id as the tie-break, so two actions created at the same time keep a
  // fixed order between calls.
  return list_rows(*db, "LOAD",
                   "SELECT action_json FROM agent_vnext_pending_actions WHERE project_id = ?1 AND thread_id = ?2 AND "
                   "status = 'awaiting-confirmation' ORDER BY created_at ASC, action_id ASC",
                   [](RowReader& r) { return PendingActionView{r.text(0)}; }, project_id, thread_id);
}

// Moves a waiting action to its final state inside one transaction: read the stored JSON, set
// status and resolvedAt in it, write it back, commit, and return the new text. An empty optional
// means that no waiting action matched.
Result<std::optional<PendingActionView>> resolve_agent_pending_action_vnext(
    const ResolveAgentPendingActionVNextPayload& payload) {
  // Only the three final states are accepted, so an action cannot be put back to waiting through
  // this call. A resolved_at of 0 is valid.
  if (!has_text(payload.project_id) || !has_text(payload.thread_id) || !has_text(payload.action_id) ||
      payload.resolved_at < 0 || !is_one_of(payload.status, {"approved", "declined", "expired"})) {
    return fail(invalid_payload("pending action resolution is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Takes the write lock before the read. The JSON is changed in memory between the SELECT and the
  // UPDATE, and no other connection may write the row in that gap.
  auto tx = begin(*db, Transaction::Kind::Immediate, "SAVE");
  if (!tx) return fail(tx.error());
  auto stored = first_text(*db, "SAVE",
                           "SELECT action_json FROM agent_vnext_pending_actions WHERE action_id = ?1 AND "
                           "project_id = ?2 AND thread_id = ?3 AND status = 'awaiting-confirmation'",
                           payload.action_id, payload.project_id, payload.thread_id);
  if (!stored) return fail(stored.error());
  // An unknown id, another scope and an action that is already resolved all end here, and the
  // caller cannot tell them apart. A second resolve therefore leaves the first outcome in place.
  if (!*stored) return std::optional<PendingActionView>{};
  auto doc = invalid_json_error(**stored, kActionLabel);
  if (!doc) return fail(doc.error());
  (*doc)["status"] = payload.status;
  (*doc)["resolvedAt"] = payload.resolved_at;
  // The outcome lives in two places. Resolving with "approved" at 500 puts status "approved" and
  // resolvedAt 500 in the JSON, and the UPDATE writes the same two values to the status and
  // resolved_at columns. The queries filter on the column while callers receive the JSON, so both
  // must change together.
  const std::string resolved = stored_form(*doc);
  if (auto s = save_statement(*db,
                              "UPDATE agent_vnext_pending_actions SET status = ?1, action_json = ?2, resolved_at = ?3 "
                              "WHERE action_id = ?4 AND project_id = ?5 AND thread_id = ?6 AND "
                              "status = 'awaiting-confirmation'",
                              payload.status, resolved, payload.resolved_at, payload.action_id, payload.project_id,
                              payload.thread_id);
      !s) {
    return fail(s.error());
  }
  // changes() reports on the latest write, so no other statement may come between it and the
  // UPDATE. Anything but one row leaves without a commit and reports that nothing was resolved.
  if (db->changes() != 1) return std::optional<PendingActionView>{};
  // The view is returned only after the commit succeeded, so a caller never gets a resolution that
  // failed to be stored.
  if (auto s = tx->commit(); !s) return fail(persistence_op_error("SAVE", s.error()));
  return std::optional<PendingActionView>{PendingActionView{resolved}};
}

// ---- external receipts ----

Status save_agent_external_receipt_vnext(const SaveAgentExternalReceiptVNextPayload& payload) {
  if (!has_text(payload.project_id)) return fail(invalid_payload("external receipt project id is required"));
  auto doc = invalid_json_error(payload.receipt_json, kReceiptLabel);
  if (!doc) return fail(doc.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  if (*schema != 1) return fail(invalid_payload("external receipt schema version is invalid"));
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  // As with actions, the project named in the JSON must be the one the row is filed under.
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "external receipt project does not match command project"));
  }
  auto receipt_id = require_string_field(*doc, "receiptId");
  if (!receipt_id) return fail(receipt_id.error());
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  auto action = require_string_field(*doc, "actionId");
  if (!action) return fail(action.error());
  // The checks from here to observedAt run in a fixed order that settles which error is reported
  // first. Moving one changes the error for input with several faults.
  if (auto s = check_receipt_optionals_before_target(*doc); !s) return s;
  // targetId, and providerTaskId below, are only checked for presence. Their values are dropped
  // here and survive in receipt_json alone.
  if (auto target = require_string_field(*doc, "targetId"); !target) return fail(target.error());
  if (auto s = check_receipt_submission(*doc); !s) return s;
  if (auto task = require_string_field(*doc, "providerTaskId"); !task) return fail(task.error());
  if (!optional_text_ok(*doc, "providerId")) return fail(invalid_payload("external receipt provider id is invalid"));
  auto status = require_string_field(*doc, "status");
  if (!status) return fail(status.error());
  auto observed = require_i64_field(*doc, "observedAt");
  if (!observed) return fail(observed.error());
  // "uncertain" is a valid outcome to record, so a receipt does not have to state success or
  // failure.
  if (*observed < 0 || !is_one_of(*status, {"succeeded", "failed", "uncertain"})) {
    return fail(invalid_payload("external receipt status or timestamp is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_thread_exists(*db, payload.project_id, *thread); !s) return s;
  const std::string stored = stored_form(*doc);
  // The receipt's status goes to the provider_status column. delivered_at is not among the
  // inserted columns; it is set later by mark_agent_external_receipt_delivered_vnext, and the two
  // list functions split the receipts on whether it is NULL.
  return write_once(*db, "SELECT receipt_json FROM agent_vnext_external_receipts WHERE receipt_id = ?1", *receipt_id,
                    stored, "external receipt id is already bound to different evidence",
                    "INSERT INTO agent_vnext_external_receipts(receipt_id, project_id, thread_id, action_id, "
                    "provider_status, receipt_json, observed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    *receipt_id, payload.project_id, *thread, *action, *status, stored, *observed);
}

// Returns the receipts still to be delivered, oldest observation first. A receipt leaves this list
// and appears in the delivered one as soon as its delivered_at is set.
Result<std::vector<ExternalReceiptView>> list_agent_external_receipts_vnext(const std::string& project_id,
                                                                            const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("external receipt scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return list_rows(*db, "LOAD",
                   "SELECT receipt_json FROM agent_vnext_external_receipts WHERE project_id = ?1 AND thread_id = ?2 "
                   "AND delivered_at IS NULL ORDER BY observed_at ASC, receipt_id ASC",
                   [](RowReader& r) { return ExternalReceiptView{r.text(0)}; }, project_id, thread_id);
}

Result<std::vector<ExternalReceiptView>> list_delivered_agent_external_receipts_vnext(const std::string& project_id,
                                                                                      const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("external receipt scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Sorted by observed_at, not by delivered_at, so the order shows when the outcomes were seen and
  // not when they were handed over.
  return list_rows(*db, "LOAD",
                   "SELECT receipt_json FROM agent_vnext_external_receipts WHERE project_id = ?1 AND thread_id = ?2 "
                   "AND delivered_at IS NOT NULL ORDER BY observed_at ASC, receipt_id ASC",
                   [](RowReader& r) { return ExternalReceiptView{r.text(0)}; }, project_id, thread_id);
}

Result<bool> mark_agent_external_receipt_delivered_vnext(const MarkAgentExternalReceiptDeliveredVNextPayload& payload) {
  if (!has_text(payload.project_id) || !has_text(payload.thread_id) || !has_text(payload.receipt_id) ||
      payload.delivered_at < 0) {
    return fail(invalid_payload("external receipt delivery is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // The test for NULL and the write are one statement, so no explicit transaction is needed. Of
  // two calls for the same receipt, only one can find delivered_at still NULL. A delivered_at of 0
  // also counts as delivered, because the lists test for NULL and not for zero.
  if (auto s = save_statement(*db,
                              "UPDATE agent_vnext_external_receipts SET delivered_at = ?1 WHERE receipt_id = ?2 AND "
                              "project_id = ?3 AND thread_id = ?4 AND delivered_at IS NULL",
                              payload.delivered_at, payload.receipt_id, payload.project_id, payload.thread_id);
      !s) {
    return fail(s.error());
  }
  // True means this call made the mark. False covers an unknown receipt, another scope and one
  // already delivered: marking at 900 and again at 950 gives true, then false, and 900 stays
  // stored.
  return db->changes() == 1;
}

}  // namespace vz
