// get_project_record: one stored project with its graph (JSON columns at
// version 1, rebuilt from the rows at version 2) and its two ledgers. Writes
// nothing and opens no transaction.
#include "projects/graph.hpp"
#include "projects/ledgers.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"

namespace vz {

// The outcome has three forms: a failure when the store or a query fails, a success holding an
// empty optional when no project has this id, and a success holding the record. Callers must test
// both levels.
Result<std::optional<ProjectRecord>> get_project_record(const std::string& project_id) {
  auto kept = kept_project_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  ProjectRecord record;
  int64_t version = 1;
  {
    // The column order here is a contract with the two tables below, which are indexed by column
    // number. The inner block ends the statement before the graph and ledger queries run.
    auto stmt = db->query(
        "SELECT id, name, created_at, updated_at, node_count, nodes_json, edges_json, viewport_json, history_json, "
        "designer_json, COALESCE(color, ''), COALESCE(schema_version, 1) FROM projects WHERE id = ?1 LIMIT 1",
        project_id);
    if (!stmt) return fail("Failed to load project: " + stmt.error());
    auto row = stmt->step();
    if (!row) return fail("Failed to load project: " + row.error());
    if (!*row) return std::optional<ProjectRecord>{};
    // A null entry marks a column that is read as an integer instead. Columns 2, 3 and 4 are null
    // here and filled in `integers`, whose five entries are enough because columns 5 to 10 all
    // have a text target.
    std::string* texts[] = {&record.id,           &record.name,         nullptr,
                            nullptr,              nullptr,              &record.nodes_json,
                            &record.edges_json,   &record.viewport_json, &record.history_json,
                            &record.designer_json, &record.color};
    int64_t* integers[] = {nullptr, nullptr, &record.created_at, &record.updated_at, &record.node_count};
    for (int column = 0; column < 11; ++column) {
      if (texts[column] != nullptr) {
        auto text = text_column(*stmt, column);
        if (!text) return fail("Failed to load project: " + text.error());
        *texts[column] = std::move(*text);
      } else {
        auto number = integer_column(*stmt, column);
        if (!number) return fail("Failed to load project: " + number.error());
        *integers[column] = *number;
      }
    }
    // Column 11 stays out of the loop because the version is no field of the record; it only
    // decides where the graph comes from.
    auto stored_version = integer_column(*stmt, 11);
    if (!stored_version) return fail("Failed to load project: " + stored_version.error());
    version = *stored_version;
  }
  // The rows replace whatever the two JSON columns held, so those texts do not count from version
  // 2 on.
  if (version > 1) {
    auto graph = read_v2_graph_rows(*db, project_id, record.node_count);
    if (!graph) return fail(graph.error());
    record.nodes_json = std::move(graph->nodes_json);
    record.edges_json = std::move(graph->edges_json);
  }
  auto decisions = read_decision_records_json(*db, project_id);
  if (!decisions) return fail(decisions.error());
  record.decision_records_json = std::move(*decisions);
  auto receipts = read_operation_receipts_json(*db, project_id);
  if (!receipts) return fail(receipts.error());
  record.operation_receipts_json = std::move(*receipts);
  return std::optional<ProjectRecord>{std::move(record)};
}

}  // namespace vz
