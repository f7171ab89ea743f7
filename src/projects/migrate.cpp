// migrate_project_to_schema_v2: builds a version-1 project's node and edge rows
// from its JSON columns and marks it version 2, in one transaction. The JSON
// columns are left as they are; a project already at version 2 is untouched.
#include "projects/graph.hpp"
#include "projects/image_refs.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"

namespace vz {

// Returns the number of node rows written; 0 can mean already migrated, empty, or holding no
// nodes, so it does not tell these apart.
Result<int64_t> migrate_project_to_schema_v2(const std::string& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  // A NULL schema_version reads as 1, so such a project is migrated.
  auto version = db->query_int64("SELECT COALESCE(schema_version, 1) FROM projects WHERE id = ?1", project_id);
  if (!version) return fail("Failed to read schema_version: " + version.error());
  if (*version > 1) return int64_t{0};

  std::string nodes_text;
  std::string edges_text;
  {
    // Both texts are moved out before the block closes, which ends this read before any write
    // starts.
    auto stmt = db->query("SELECT nodes_json, edges_json FROM projects WHERE id = ?1", project_id);
    if (!stmt) return fail("Failed to read v1 data for migration: " + stmt.error());
    auto row = stmt->step();
    if (!row) return fail("Failed to read v1 data for migration: " + row.error());
    if (!*row) return fail("Failed to read v1 data for migration: " + std::string(kNoRowsText));
    auto nodes = text_column(*stmt, 0);
    if (!nodes) return fail("Failed to read v1 data for migration: " + nodes.error());
    auto edges = text_column(*stmt, 1);
    if (!edges) return fail("Failed to read v1 data for migration: " + edges.error());
    nodes_text = std::move(*nodes);
    edges_text = std::move(*edges);
  }
  // Only when both texts are empty is the parsing skipped and the version set alone. A text of []
  // is not empty: it takes the full path below.
  if (nodes_text.empty() && edges_text.empty()) {
    if (auto s = db->execute("UPDATE projects SET schema_version = 2 WHERE id = ?1", project_id); !s) {
      return fail("Failed to mark empty project as v2: " + s.error());
    }
    return int64_t{0};
  }
  // Parsing and row building come before the transaction, so JSON that does not parse returns an
  // error with nothing written and the version still 1.
  auto stored_nodes = parse_stored_array(nodes_text);
  if (!stored_nodes) return fail("Failed to parse nodes_json: " + stored_nodes.error());
  auto stored_edges = parse_stored_array(edges_text);
  if (!stored_edges) return fail("Failed to parse edges_json: " + stored_edges.error());
  const std::vector<V2NodeRow> node_rows = node_rows_from_array(*stored_nodes);
  const std::vector<V2EdgeRow> edge_rows = edge_rows_from_array(*stored_edges);

  // A deferred transaction takes SQLite's write lock at its first write, not here. Every return
  // before commit leaves the rows and the version change uncommitted.
  auto tx = Transaction::begin(*db, Transaction::Kind::Deferred);
  if (!tx) return fail("Failed to begin migration transaction: " + tx.error());
  StatementCache cache(*db);
  int64_t written = 0;
  for (const auto& row : node_rows) {
    if (auto s = write_node_row(cache, kReplaceNodeSql, project_id, row); !s) {
      return fail("Failed to insert node " + row.node_id + ": " + s.error());
    }
    // Only nodes are counted: 3 nodes and 2 edges return 3.
    ++written;
  }
  for (const auto& row : edge_rows) {
    if (auto s = write_edge_row(cache, kReplaceEdgeSql, project_id, row); !s) {
      return fail("Failed to insert edge " + row.edge_id + ": " + s.error());
    }
  }
  // Must follow the node inserts, since it reads project_nodes back on this same connection, where
  // the uncommitted rows are visible.
  if (auto s = rebuild_node_image_refs(*db, project_id); !s) return fail(s.error());
  // Committed together with the rows, so a project is not marked version 2 without them.
  if (auto s = db->execute("UPDATE projects SET schema_version = 2 WHERE id = ?1", project_id); !s) {
    return fail("Failed to update schema_version: " + s.error());
  }
  if (auto s = tx->commit(); !s) return fail("Failed to commit migration: " + s.error());
  return written;
}

}  // namespace vz
