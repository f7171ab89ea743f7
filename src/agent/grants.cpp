// Authorisation grants (write-once, revoked exactly once) and usages (a newer
// provider fact replaces the stored one, never another record's row).
#include <limits>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

// Validates, stores, revokes and lists two kinds of JSON evidence kept in SQLite: grants, and
// usages recorded against a grant. A save checks the document against its contract and the
// command's project, then opens the record store, confirms the thread exists and writes the
// document's stored form beside a few columns copied from it for lookup and ordering. Grants go in
// through write_once and change afterwards by revocation, which reads and updates inside one
// immediate transaction. Usages are inserted, accepted again when identical, or replaced by a
// later recordedAt. The listings return the stored JSON text, newest first.
constexpr std::string_view kGrantLabel = "authorization grant";
constexpr std::string_view kUsageLabel = "authorization usage";

// Grant contract members after issuedAt; a missing or blank string is "{key} is required".
Status check_grant_contract(const Json& doc, int64_t issued_at) {
  // One text covers wrong values, while an absent string keeps the error of require_string_field,
  // so a caller can tell a missing member from a disallowed one.
  const std::string invalid = invalid_payload("authorization grant contract is invalid");
  if (issued_at < 0) return fail(invalid);
  auto source = require_string_field(doc, "source");
  if (!source) return fail(source.error());
  if (!is_one_of(*source, {"user-confirmed", "policy-automatic"})) return fail(invalid);
  auto scope = require_string_field(doc, "scope");
  if (!scope) return fail(scope.error());
  if (!is_one_of(*scope, {"single", "batch", "task", "project"})) return fail(invalid);
  if (auto currency = require_string_field(doc, "currency"); !currency) return fail(currency.error());
  // Both limits have to be present as numbers, and zero is accepted. The two are not compared with
  // each other here.
  if (!member_is_non_negative_number(doc, "maxSingleEstimatedCost") ||
      !member_is_non_negative_number(doc, "maxCumulativeEstimatedCost")) {
    return fail(invalid);
  }
  auto retries = member_i64(doc, "maxRetries");
  const Json* targets = find_member(doc, "targetVersions");
  // Zero retries is valid. targetVersions must be an array but may be empty, and its elements are
  // not inspected.
  if (!retries || *retries < 0 || targets == nullptr || !targets->is_array()) return fail(invalid);
  return ok();
}

// The usage row's identity columns, which a newer document may not change.
struct UsageIdentity {
  // These five, together with the command's project id, form the WHERE clause of the usage update.
  // A new identity member has to be added there and in the insert as well.
  std::string usage_id, thread_id, grant_id, action_id, provider_task_id;
  // Not part of the identity match: this is the ordering value, which an update must raise.
  int64_t recorded_at = 0;
};

// Reads the document in a fixed order and returns at the first failure, so the order of the checks
// decides which error a caller sees when several members are bad.
Result<UsageIdentity> check_usage(const SaveAuthorizationUsageV1Payload& payload, const Json& doc) {
  const std::string scope_invalid = invalid_payload("authorization usage schema or project is invalid");
  auto schema = require_i64_field(doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  if (*schema != 1) return fail(scope_invalid);
  auto project = require_string_field(doc, "projectId");
  if (!project) return fail(project.error());
  // The project inside the document must equal the command's, because the command's value is what
  // the row is stored under.
  if (*project != payload.project_id) return fail(scope_invalid);
  UsageIdentity id;
  // Each pair ties a JSON key to the field it fills, and the loop writes through the pointer. A
  // failure midway leaves id partly filled, which does no harm because the error is returned
  // instead of it.
  for (auto [key, out] : {std::pair{"usageId", &id.usage_id}, std::pair{"threadId", &id.thread_id},
                          std::pair{"grantId", &id.grant_id}, std::pair{"actionId", &id.action_id},
                          std::pair{"providerTaskId", &id.provider_task_id}}) {
    auto value = require_string_field(doc, key);
    if (!value) return fail(value.error());
    *out = std::move(*value);
  }
  auto recorded = require_i64_field(doc, "recordedAt");
  if (!recorded) return fail(recorded.error());
  id.recorded_at = *recorded;
  const std::string invalid = invalid_payload("authorization usage contract is invalid");
  // Zero passes; the column orders the listings and decides which of two facts is newer.
  if (id.recorded_at < 0) return fail(invalid);
  auto state = require_string_field(doc, "state");
  if (!state) return fail(state.error());
  // The state must be one of these three, but no transition between them is checked: a later
  // recordedAt may carry any of the three.
  if (!is_one_of(*state, {"submitted", "settled", "refunded"}) || !member_is_non_negative_number(doc, "estimatedCost")) {
    return fail(invalid);
  }
  return id;
}

}  // namespace

// All checks on the document run before the store is opened, so a malformed grant costs no
// database work. The columns written are taken from the same parsed document as the JSON, which
// keeps the two in agreement.
Status save_authorization_grant_v1(const SaveAuthorizationGrantV1Payload& payload) {
  if (!has_text(payload.project_id)) return fail(invalid_payload("authorization grant project id is required"));
  auto doc = invalid_json_error(payload.grant_json, kGrantLabel);
  if (!doc) return fail(doc.error());
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  if (*schema != 1) return fail(invalid_payload("authorization grant schema version is invalid"));
  auto grant_id = require_string_field(*doc, "grantId");
  if (!grant_id) return fail(grant_id.error());
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  // A mismatch gets its own PROJECT_SCOPE code here, unlike the usage path, which reports it as an
  // invalid payload.
  if (*project != payload.project_id) {
    return fail(agent_persistence_error("PROJECT_SCOPE", "authorization grant project does not match command project"));
  }
  auto thread = require_string_field(*doc, "threadId");
  if (!thread) return fail(thread.error());
  auto issued = require_i64_field(*doc, "issuedAt");
  if (!issued) return fail(issued.error());
  if (auto s = check_grant_contract(*doc, *issued); !s) return s;
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Looks the thread up under the command's project, so a grant is not stored for a thread that
  // this check cannot find there.
  if (auto s = ensure_thread_exists(*db, payload.project_id, *thread); !s) return s;
  // The same string serves for the comparison and the insert, so a repeated save is judged on the
  // stored form and not on the caller's raw text.
  const std::string stored = stored_form(*doc);
  // The lookup is by grant_id alone, so an id used in one project is taken for all of them.
  // Revocation rewrites grant_json, so after one this query returns the text with revokedAt and no
  // longer the document first saved.
  return write_once(*db, "SELECT grant_json FROM agent_vnext_authorization_grants WHERE grant_id = ?1", *grant_id,
                    stored, "authorization grant id is already bound to different evidence",
                    "INSERT INTO agent_vnext_authorization_grants(grant_id, project_id, thread_id, issued_at, "
                    "grant_json) VALUES (?1, ?2, ?3, ?4, ?5)",
                    *grant_id, payload.project_id, *thread, *issued, stored);
}

// Returns the thread's own grants plus those of scope "project" issued from other threads of the
// same project. Scopes "single", "batch" and "task" are visible only from the issuing thread.
Result<std::vector<AuthorizationGrantView>> list_authorization_grants_v1(const std::string& project_id,
                                                                         const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("authorization grant scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Revoked grants are not filtered out; a reader recognises them by revokedAt in the JSON.
  // grant_id breaks ties between equal issue times, so the order is stable.
  return list_rows(*db, "LOAD",
                   "SELECT grant_json FROM agent_vnext_authorization_grants WHERE project_id = ?1 AND (thread_id = ?2 "
                   "OR json_extract(grant_json, '$.scope') = 'project') ORDER BY issued_at DESC, grant_id ASC",
                   [](RowReader& r) { return AuthorizationGrantView{r.text(0)}; }, project_id, thread_id);
}

// Every thread's grants: the automatic spending cap counts the whole project.
Result<std::vector<AuthorizationGrantView>> list_project_authorization_grants_v1(const std::string& project_id) {
  if (!has_text(project_id)) return fail(invalid_payload("authorization grant project scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Takes no account of scope or revocation, so the caller receives revoked grants too and has to
  // sort them out from the JSON.
  return list_rows(*db, "LOAD",
                   "SELECT grant_json FROM agent_vnext_authorization_grants WHERE project_id = ?1 "
                   "ORDER BY issued_at DESC, grant_id ASC",
                   [](RowReader& r) { return AuthorizationGrantView{r.text(0)}; }, project_id);
}

// An empty optional means that nothing was revoked, and an error means that the request or the
// store failed. On success the view holds the rewritten document, including revokedAt.
Result<std::optional<AuthorizationGrantView>> revoke_authorization_grant_v1(
    const RevokeAuthorizationGrantV1Payload& payload) {
  if (!has_text(payload.project_id) || !has_text(payload.thread_id) || !has_text(payload.grant_id) ||
      payload.revoked_at < 0) {
    return fail(invalid_payload("authorization grant revocation is invalid"));
  }
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Immediate takes SQLite's write lock before the read, so no other connection can change the
  // grant between the select and the update. The early returns below leave without a commit.
  auto tx = begin(*db, Transaction::Kind::Immediate, "SAVE");
  if (!tx) return fail(tx.error());
  // Uses the same visibility rule as the thread listing: a project-wide grant can be revoked from
  // any thread of its project, the others only from their own.
  auto stored = first_text(*db, "SAVE",
                           "SELECT grant_json FROM agent_vnext_authorization_grants WHERE grant_id = ?1 AND "
                           "project_id = ?2 AND revoked_at IS NULL AND (thread_id = ?3 OR "
                           "json_extract(grant_json, '$.scope') = 'project')",
                           payload.grant_id, payload.project_id, payload.thread_id);
  if (!stored) return fail(stored.error());
  // Unknown id, other project, thread out of scope and already revoked all end here alike, so a
  // second revocation yields an empty result and keeps the first revokedAt.
  if (!*stored) return std::optional<AuthorizationGrantView>{};
  auto doc = invalid_json_error(**stored, kGrantLabel);
  if (!doc) return fail(doc.error());
  auto issued = require_i64_field(*doc, "issuedAt");
  if (!issued) return fail(issued.error());
  // Equal times are allowed: for a grant issued at 1000, revoking at 1000 passes and at 999 fails.
  if (payload.revoked_at < *issued) return fail(invalid_payload("authorization grant revocation predates issuance"));
  (*doc)["revokedAt"] = payload.revoked_at;
  // Serialised after revokedAt is added, so the JSON and the revoked_at column written below carry
  // the same time.
  const std::string revoked = stored_form(*doc);
  // Repeats the conditions of the select, including revoked_at IS NULL, so the statement cannot
  // overwrite an earlier revocation even when read on its own.
  if (auto s = save_statement(*db,
                              "UPDATE agent_vnext_authorization_grants SET revoked_at = ?1, grant_json = ?2 WHERE "
                              "grant_id = ?3 AND project_id = ?4 AND revoked_at IS NULL AND (thread_id = ?5 OR "
                              "json_extract(grant_json, '$.scope') = 'project')",
                              payload.revoked_at, revoked, payload.grant_id, payload.project_id, payload.thread_id);
      !s) {
    return fail(s.error());
  }
  // The view is handed back only if exactly one row changed; otherwise the function leaves before
  // the commit.
  if (db->changes() != 1) return std::optional<AuthorizationGrantView>{};
  // The revocation takes effect here. A failed commit is reported as a SAVE error, and the caller
  // gets no view.
  if (auto s = tx->commit(); !s) return fail(persistence_op_error("SAVE", s.error()));
  return std::optional<AuthorizationGrantView>{AuthorizationGrantView{revoked}};
}

// Has three successful outcomes: a first insert, an identical repeat that writes nothing, and a
// replacement by a newer fact for the same record.
Status save_authorization_usage_v1(const SaveAuthorizationUsageV1Payload& payload) {
  if (!has_text(payload.project_id)) return fail(invalid_payload("authorization usage project id is required"));
  auto doc = invalid_json_error(payload.usage_json, kUsageLabel);
  if (!doc) return fail(doc.error());
  auto usage = check_usage(payload, *doc);
  if (!usage) return fail(usage.error());
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_thread_exists(*db, payload.project_id, usage->thread_id); !s) return s;
  const std::string stored = stored_form(*doc);
  // Selects by usage_id without the project, so an id held by another project is found here and
  // then rejected by the update's WHERE clause instead of being inserted again.
  auto existing = first_row(*db, "SAVE",
                            "SELECT usage_json, recorded_at FROM agent_vnext_authorization_usages WHERE usage_id = ?1",
                            [](RowReader& r) { return std::pair{r.text(0), r.integer(1)}; }, usage->usage_id);
  if (!existing) return fail(existing.error());
  if (!*existing) {
    return save_statement(*db,
                          "INSERT INTO agent_vnext_authorization_usages(usage_id, project_id, thread_id, grant_id, "
                          "action_id, provider_task_id, recorded_at, usage_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                          usage->usage_id, payload.project_id, usage->thread_id, usage->grant_id, usage->action_id,
                          usage->provider_task_id, usage->recorded_at, stored);
  }
  // Tested before the time comparison, because a plain retry has an equal recordedAt and would
  // otherwise be refused as not newer.
  if ((*existing)->first == stored) return ok();
  const std::string not_newer =
      agent_persistence_error("CONFLICT", "authorization usage is not newer than its stored provider fact");
  // Strictly newer is required: with 500 stored, a different document at 500 or 499 is a conflict
  // and one at 501 goes on to the update.
  if ((*existing)->second >= usage->recorded_at) return fail(not_newer);
  // A newer fact replaces only the same record: the row's project, thread,
  // grant, action and provider task must be the document's.
  if (auto s = save_statement(*db,
                              "UPDATE agent_vnext_authorization_usages SET recorded_at = ?1, usage_json = ?2 WHERE "
                              "usage_id = ?3 AND project_id = ?4 AND thread_id = ?5 AND grant_id = ?6 AND "
                              "action_id = ?7 AND provider_task_id = ?8",
                              usage->recorded_at, stored, usage->usage_id, payload.project_id, usage->thread_id,
                              usage->grant_id, usage->action_id, usage->provider_task_id);
      !s) {
    return fail(s.error());
  }
  // The row exists, so no change means that one of the identity columns differs from the document.
  // That is a conflict, not a missing record.
  if (db->changes() != 1) {
    return fail(agent_persistence_error("CONFLICT", "authorization usage id is already bound to different evidence"));
  }
  return ok();
}

// Matches the issuing thread only; usages have no counterpart to the project-wide scope of grants.
Result<std::vector<AuthorizationUsageView>> list_authorization_usages_v1(const std::string& project_id,
                                                                         const std::string& thread_id) {
  if (!has_text(project_id) || !has_text(thread_id)) return fail(invalid_payload("authorization usage scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return list_rows(*db, "LOAD",
                   "SELECT usage_json FROM agent_vnext_authorization_usages WHERE project_id = ?1 AND thread_id = ?2 "
                   "ORDER BY recorded_at DESC, usage_id ASC",
                   [](RowReader& r) { return AuthorizationUsageView{r.text(0)}; }, project_id, thread_id);
}

// Spans every thread of the project, which lets a caller total usage across threads. The states
// are mixed, so settled and refunded entries arrive together.
Result<std::vector<AuthorizationUsageView>> list_project_authorization_usages_v1(const std::string& project_id) {
  if (!has_text(project_id)) return fail(invalid_payload("authorization usage project scope is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return list_rows(*db, "LOAD",
                   "SELECT usage_json FROM agent_vnext_authorization_usages WHERE project_id = ?1 "
                   "ORDER BY recorded_at DESC, usage_id ASC",
                   [](RowReader& r) { return AuthorizationUsageView{r.text(0)}; }, project_id);
}

}  // namespace vz
