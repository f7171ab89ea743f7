/*
 * Replaces and reads back two per-project lists, each held as one table row per item. A replace
 * decodes the whole JSON text, checks every item, and only then deletes the project's rows and
 * inserts the new ones, so a text that fails to decode or fails a check changes nothing. A read
 * runs one SELECT through a shared loop, which turns each row into a JSON object by column
 * position and writes the array out as text. No transaction is opened here, so a failed insert
 * leaves the delete and the earlier inserts for the caller to roll back.
 */
#include "projects/ledgers.hpp"

#include <vector>

#include "projects/records.hpp"
#include "core/sqlite_rows.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Text made only of white space counts as blank, so an id of three spaces is refused just like an
// empty one.
bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// A decoded list of records; `prefix` names the list in the error.
template <class T>
Result<std::vector<T>> decode_list(std::string_view text, std::string_view prefix) {
  auto list = decode_json_text<std::vector<T>>(text);
  if (!list) return fail(std::string(prefix) + list.error());
  return list;
}

// Reads by position, so kKeys must stay in the column order of the SELECT in
// read_decision_records_json: 0 to 9 are required texts, 10 is an optional text and 11 an integer.
// The first column that cannot be read fails the whole row.
Result<Json> decision_record_from_row(const Statement& stmt) {
  static constexpr const char* kKeys[] = {"id",         "projectId",  "kind",      "targetNodeId",
                                          "targetRevisionId", "outcome", "entryPoint", "decidedBy",
                                          "executedBy", "displayFingerprint"};
  Json record = Json::object();
  for (int column = 0; column < 10; ++column) {
    auto text = text_column(stmt, column);
    if (!text) return fail(text.error());
    record[kKeys[column]] = std::move(*text);
  }
  auto raw = optional_text_column(stmt, 10);
  if (!raw) return fail(raw.error());
  // A missing expression is written as an explicit null, so the key is present in every record.
  record["rawUserExpression"] = *raw ? Json(**raw) : Json(nullptr);
  auto created = integer_column(stmt, 11);
  if (!created) return fail(created.error());
  record["createdAt"] = *created;
  return record;
}

// A stored id list; anything but a JSON array of strings reads as [].
Json id_list(const Statement& stmt, int column) {
  auto text = text_column(stmt, column);
  if (!text) return Json::array();
  auto ids = decode_json_text<std::vector<std::string>>(*text);
  return ids ? encode_json(*ids) : Json::array();
}

// Column numbers follow the SELECT in read_operation_receipts_json. The two id lists (4 and 5)
// fall back to an empty array, while a failure in one of the other columns fails the row.
Result<Json> operation_receipt_from_row(const Statement& stmt) {
  Json receipt = Json::object();
  receipt["affectedNodeIds"] = id_list(stmt, 4);
  receipt["affectedRevisionIds"] = id_list(stmt, 5);
  // Columns are paired with keys because the texts are not contiguous: 4 and 5 were taken above as
  // id lists, so decisionId sits at 6.
  static constexpr std::pair<int, const char*> kTexts[] = {
      {0, "operationId"}, {1, "operationType"}, {2, "inputFingerprint"}, {3, "status"}, {6, "decisionId"}};
  for (const auto& [column, key] : kTexts) {
    auto text = text_column(stmt, column);
    if (!text) return fail(text.error());
    receipt[key] = std::move(*text);
  }
  auto created = integer_column(stmt, 7);
  if (!created) return fail(created.error());
  receipt["createdAt"] = *created;
  return receipt;
}

// Error prefixes by stage: prepare for compiling the statement, query for binding the project id,
// and decode for both stepping and converting a row.
struct ReadTexts {
  const char* prepare;
  const char* query;
  const char* decode;
};

// Reads the rows of `sql` (?1 = project id) through `from_row` into one array text.
Result<std::string> read_list(Db& db, std::string_view sql, const std::string& project_id,
                              Result<Json> (*from_row)(const Statement&), const ReadTexts& texts) {
  // One row that fails to step or convert fails the whole read, so a caller never gets a shortened
  // list. A project without rows gives an empty array, not an error. Items keep the order of the
  // SELECT; the sorting in write_json_sorted concerns object keys.
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(texts.prepare + stmt.error());
  if (auto bound = stmt->bind_all(project_id); !bound) return fail(texts.query + bound.error());
  Json list = Json::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(texts.decode + row.error());
    if (!*row) break;
    auto item = from_row(*stmt);
    if (!item) return fail(texts.decode + item.error());
    list.push_back(std::move(*item));
  }
  return write_json_sorted(list);
}

}  // namespace

Status replace_decision_records(Db& db, const std::string& project_id, std::string_view records_json) {
  auto records = decode_list<ProjectDecisionRecordPayload>(records_json, "Failed to decode project decision records: ");
  if (!records) return fail(records.error());
  // Checked before the DELETE: a single record with another project's id or a blank id rejects the
  // whole list while the stored rows are still intact. An empty list passes and simply clears the
  // project.
  for (const auto& record : *records) {
    if (record.project_id != project_id || is_blank(record.id)) {
      return fail("Project decision records do not belong to the target project");
    }
  }
  if (auto s = db.execute("DELETE FROM project_decision_records WHERE project_id = ?1", project_id); !s) {
    return fail("Failed to clear project decision records: " + s.error());
  }
  StatementCache cache(db);
  for (const auto& r : *records) {
    // Values are bound in the order of the column list, ?1 being the id, so a new column needs the
    // same place in both.
    if (auto s = run_cached(cache,
                            "INSERT INTO project_decision_records (id, project_id, kind, target_node_id, "
                            "target_revision_id, outcome, entry_point, decided_by, executed_by, display_fingerprint, "
                            "raw_user_expression, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                            r.id, r.project_id, r.kind, r.target_node_id, r.target_revision_id, r.outcome,
                            r.entry_point, r.decided_by, r.executed_by, r.display_fingerprint,
                            r.raw_user_expression, r.created_at);
        !s) {
      return fail("Failed to insert project decision record: " + s.error());
    }
  }
  return ok();
}

Status replace_operation_receipts(Db& db, const std::string& project_id, std::string_view receipts_json) {
  auto receipts =
      decode_list<ZezazeOperationReceiptPayload>(receipts_json, "Failed to decode canvas operation receipts: ");
  if (!receipts) return fail(receipts.error());
  for (const auto& receipt : *receipts) {
    // Unlike decision records, receipts are not compared with the target project; the insert below
    // binds the project_id argument instead.
    if (is_blank(receipt.operation_id) || is_blank(receipt.decision_id)) {
      return fail("Vurevo operation receipts require operation and decision ids");
    }
  }
  if (auto s = db.execute("DELETE FROM zezaze_operation_receipts WHERE project_id = ?1", project_id); !s) {
    return fail("Failed to clear canvas operation receipts: " + s.error());
  }
  StatementCache cache(db);
  for (const auto& r : *receipts) {
    // Encoding a list of strings cannot fail.
    const std::string node_ids = write_json(encode_json(r.affected_node_ids));
    // Both id lists are stored as JSON array texts in one column each, the form id_list decodes on
    // reading.
    const std::string revision_ids = write_json(encode_json(r.affected_revision_ids));
    if (auto s = run_cached(cache,
                            "INSERT INTO zezaze_operation_receipts (operation_id, project_id, operation_type, "
                            "input_fingerprint, status, affected_node_ids_json, affected_revision_ids_json, "
                            "decision_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                            r.operation_id, project_id, r.operation_type, r.input_fingerprint, r.status, node_ids,
                            revision_ids, r.decision_id, r.created_at);
        !s) {
      return fail("Failed to insert canvas operation receipt: " + s.error());
    }
  }
  return ok();
}

Result<std::string> read_decision_records_json(Db& db, const std::string& project_id) {
  // Ordering by id after created_at gives records with equal times a fixed order, so unchanged
  // rows read back in the same sequence. The column order here is what decision_record_from_row
  // relies on.
  return read_list(db,
                   "SELECT id, project_id, kind, target_node_id, target_revision_id, outcome, "
                   "entry_point, decided_by, executed_by, display_fingerprint, raw_user_expression, created_at "
                   "FROM project_decision_records WHERE project_id = ?1 ORDER BY created_at ASC, id ASC",
                   project_id, decision_record_from_row,
                   {"Failed to prepare project decision record read: ", "Failed to read project decision records: ",
                    "Failed to decode project decision record row: "});
}

Result<std::string> read_operation_receipts_json(Db& db, const std::string& project_id) {
  // The project id is only a filter and is not selected, so it does not appear in the receipt
  // objects. Ties in created_at are settled by operation_id.
  return read_list(db,
                   "SELECT operation_id, operation_type, input_fingerprint, status, "
                   "affected_node_ids_json, affected_revision_ids_json, decision_id, created_at "
                   "FROM zezaze_operation_receipts WHERE project_id = ?1 ORDER BY created_at ASC, operation_id ASC",
                   project_id, operation_receipt_from_row,
                   {"Failed to prepare canvas operation receipt read: ", "Failed to read canvas operation receipts: ",
                    "Failed to decode canvas operation receipt row: "});
}

}  // namespace vz
