// The three saves, each in one deferred transaction that is rolled back at the
// first failure: the delta of an open project, the full save of the graph as
// rows (version 2) and the older whole-document save into JSON columns (version 1).
#include "projects/graph.hpp"
#include "projects/image_refs.hpp"
#include "projects/ledgers.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"

namespace vz {
namespace {

// The comparison is exact and case-sensitive, so "Insert" counts as an unknown op.
constexpr std::string_view kOpInsert = "insert";
constexpr std::string_view kOpUpdate = "update";
constexpr std::string_view kOpDelete = "delete";
// A plain pointer and not a string_view like its neighbours, because value_or on an optional
// string needs a fallback that converts implicitly to std::string.
constexpr const char* kUnknownNodeType = "unknown";

// A delta only makes sense against rows written by an earlier version-2 save:
// for a missing project it would leave orphan rows, for one still in JSON
// columns it would replace the whole graph by the few rows it carries. Both
// fail, so the caller sends a full save instead.
Status check_delta_target(Db& db, const std::string& project_id) {
  // A NULL version counts as 1, as in get_project_record, so such a project is refused below.
  auto stmt = db.query("SELECT COALESCE(schema_version, 1) FROM projects WHERE id = ?1", project_id);
  if (!stmt) return fail("Failed to update project meta: " + stmt.error());
  auto row = stmt->step();
  if (!row) return fail("Failed to update project meta: " + row.error());
  if (!*row) return fail("Failed to apply delta: project " + project_id + " not found");
  if (stmt->column_int64(0) < 2) {
    return fail("Failed to apply delta: project " + project_id + " still keeps its graph in JSON columns");
  }
  return ok();
}

// An insert or delete touches the row once, while an update runs one statement for each group of
// fields that is present. A failure midway leaves earlier statements done; the surrounding
// transaction undoes them.
Status apply_node_delta(StatementCache& cache, const std::string& project_id, const NodeDelta& d) {
  const std::string& id = d.node_id;
  if (d.op == kOpInsert) {
    // The initialisers follow the member order of V2NodeRow. Size and parent are passed on as
    // optionals, so absent ones reach the row as NULL.
    V2NodeRow row{id,          d.node_type.value_or(kUnknownNodeType), d.position_x.value_or(0.0),
                  d.position_y.value_or(0.0), d.width, d.height, d.parent_id,
                  d.data_json.value_or(kEmptyJsonObject)};
    if (auto s = write_node_row(cache, kInsertNodeSql, project_id, row); !s) {
      return fail("Failed to insert node " + id + ": " + s.error());
    }
    // Uses the text after the default was applied, so an insert without data is processed as "{}".
    return write_node_image_refs(cache, project_id, id, row.data_json);
  }
  if (d.op == kOpUpdate) {
    // A changed type is stored too (a node converted in place keeps its id).
    if (d.node_type) {
      if (auto s = run_cached(cache, "UPDATE project_nodes SET node_type = ?1 WHERE project_id = ?2 AND node_id = ?3",
                              *d.node_type, project_id, id);
          !s) {
        return fail("Failed to update type " + id + ": " + s.error());
      }
    }
    // An absent coordinate is bound as NULL and COALESCE falls back to the column. With x = 40 and
    // no y, the statement sets position_x to 40 and writes position_y back unchanged.
    if (d.position_x || d.position_y) {
      if (auto s = run_cached(cache,
                              "UPDATE project_nodes SET position_x = COALESCE(?1, position_x), "
                              "position_y = COALESCE(?2, position_y) WHERE project_id = ?3 AND node_id = ?4",
                              d.position_x, d.position_y, project_id, id);
          !s) {
        return fail("Failed to update pos " + id + ": " + s.error());
      }
    }
    if (d.width || d.height) {
      if (auto s = run_cached(cache,
                              "UPDATE project_nodes SET width = COALESCE(?1, width), height = COALESCE(?2, height) "
                              "WHERE project_id = ?3 AND node_id = ?4",
                              d.width, d.height, project_id, id);
          !s) {
        return fail("Failed to update size " + id + ": " + s.error());
      }
    }
    // COALESCE would not do here, since NULL is a value that must be storable: it detaches the
    // node. A given parent_id is written even when the flag is absent or false.
    if (d.parent_id || d.parent_id_changed.value_or(false)) {
      if (auto s = run_cached(cache, "UPDATE project_nodes SET parent_id = ?1 WHERE project_id = ?2 AND node_id = ?3",
                              d.parent_id, project_id, id);
          !s) {
        return fail("Failed to update parent " + id + ": " + s.error());
      }
    }
    if (d.data_json) {
      // The row receives the form made by stored_data_text, while the references below are taken
      // from the text as it was sent.
      if (auto s = run_cached(cache, "UPDATE project_nodes SET data_json = ?1 WHERE project_id = ?2 AND node_id = ?3",
                              stored_data_text(*d.data_json), project_id, id);
          !s) {
        return fail("Failed to update data " + id + ": " + s.error());
      }
      return write_node_image_refs(cache, project_id, id, *d.data_json);
    }
    // Type, position, size and parent do not affect the image references, so they need no update
    // on this path.
    return ok();
  }
  if (d.op == kOpDelete) {
    if (auto s = run_cached(cache, "DELETE FROM project_nodes WHERE project_id = ?1 AND node_id = ?2", project_id, id);
        !s) {
      return fail("Failed to delete node " + id + ": " + s.error());
    }
    // The empty optional tells that the node has no data any more, in place of the text that the
    // two other paths pass.
    return write_node_image_refs(cache, project_id, id, std::nullopt);
  }
  // An unknown op is an error rather than a skipped entry, so the deltas applied before it are
  // rolled back as well.
  return fail("Unknown node delta op: " + d.op);
}

// Insert and update share one fully filled row and differ only in the statement. Edges have no
// image references to maintain, so each path ends with its single write.
Status apply_edge_delta(StatementCache& cache, const std::string& project_id, const EdgeDelta& d) {
  const std::string& id = d.edge_id;
  if (d.op == kOpInsert || d.op == kOpUpdate) {
    // An edge update rewrites every column: absent fields take the defaults.
    V2EdgeRow row{id,           d.source.value_or(""), d.target.value_or(""), d.source_handle, d.target_handle,
                  d.type,       d.data_json.value_or(kEmptyJsonObject)};
    if (d.op == kOpInsert) {
      if (auto s = write_edge_row(cache, kInsertEdgeSql, project_id, row); !s) {
        return fail("Failed to insert edge " + id + ": " + s.error());
      }
      return ok();
    }
    // The ids are ?1 and ?2 here, ahead of the values, whereas the node updates bind them last.
    // Keep the argument list in step with the numbers when adding a column.
    if (auto s = run_cached(cache,
                            "UPDATE project_edges SET source = ?3, target = ?4, source_handle = ?5, "
                            "target_handle = ?6, type = ?7, data_json = ?8 WHERE project_id = ?1 AND edge_id = ?2",
                            project_id, id, row.source, row.target, row.source_handle, row.target_handle, row.type,
                            stored_data_text(row.data_json));
        !s) {
      return fail("Failed to update edge " + id + ": " + s.error());
    }
    return ok();
  }
  if (d.op == kOpDelete) {
    if (auto s = run_cached(cache, "DELETE FROM project_edges WHERE project_id = ?1 AND edge_id = ?2", project_id, id);
        !s) {
      return fail("Failed to delete edge " + id + ": " + s.error());
    }
    return ok();
  }
  return fail("Unknown edge delta op: " + d.op);
}

// Sets a projects column from an optional text of the delta.
Status update_optional_column(StatementCache& cache, std::string_view sql, const std::optional<std::string>& value,
                              const std::string& project_id, std::string_view error_prefix) {
  // The statement passed in must take the value as ?1 and the project id as ?2.
  if (!value) return ok();
  if (auto s = run_cached(cache, sql, *value, project_id); !s) return fail(std::string(error_prefix) + s.error());
  return ok();
}

// The body of the delta inside its transaction.
Status apply_delta(Db& db, const ProjectDeltaPayload& p) {
  // Has to come before the first write: an UPDATE that matches no row is not an SQL error, so the
  // statement below would not notice a missing project.
  if (auto s = check_delta_target(db, p.project_id); !s) return s;
  // Shared by the statements of this delta, so that a long list of node changes can reuse the same
  // few prepared statements.
  StatementCache cache(db);
  if (auto s = run_cached(cache, "UPDATE projects SET updated_at = ?1, node_count = ?2, schema_version = 2 WHERE id = ?3",
                          p.updated_at, p.node_count, p.project_id);
      !s) {
    return fail("Failed to update project meta: " + s.error());
  }
  if (auto s = update_optional_column(cache, "UPDATE projects SET viewport_json = ?1 WHERE id = ?2", p.viewport_json,
                                      p.project_id, "Failed to update viewport: ");
      !s) {
    return s;
  }
  if (auto s = update_optional_column(cache, "UPDATE projects SET history_json = ?1 WHERE id = ?2", p.history_json,
                                      p.project_id, "Failed to update history: ");
      !s) {
    return s;
  }
  if (auto s = update_optional_column(cache, "UPDATE projects SET designer_json = ?1 WHERE id = ?2", p.designer_json,
                                      p.project_id, "Failed to update designer: ");
      !s) {
    return s;
  }
  if (p.decision_records_json) {
    if (auto s = replace_decision_records(db, p.project_id, *p.decision_records_json); !s) return s;
  }
  if (p.operation_receipts_json) {
    if (auto s = replace_operation_receipts(db, p.project_id, *p.operation_receipts_json); !s) return s;
  }
  // Nodes go first and edges second, each list in the order sent.
  for (const auto& delta : p.node_deltas) {
    if (auto s = apply_node_delta(cache, p.project_id, delta); !s) return s;
  }
  for (const auto& delta : p.edge_deltas) {
    if (auto s = apply_edge_delta(cache, p.project_id, delta); !s) return s;
  }
  // Gets only the project id and so depends on what is stored. It must stay last, after the new
  // history and node data have been written.
  return refresh_project_image_refs(db, p.project_id);
}

// Creates the project or overwrites it, whichever version it had. Unlike a delta it needs no
// existing row, which makes it the way to move a graph from JSON columns into rows.
Status save_v2(Db& db, const ProjectSaveV2& s) {
  StatementCache cache(db);
  // The '[]' texts apply to a new row only. On a conflict nodes_json and edges_json are not
  // touched, but with schema_version set to 2 the reader takes the graph from the rows instead.
  if (auto r = run_cached(cache,
                          "INSERT INTO projects (id, name, created_at, updated_at, node_count, nodes_json, edges_json, "
                          "viewport_json, history_json, designer_json, color, schema_version) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, '[]', '[]', ?6, ?7, ?8, ?9, 2) "
                          "ON CONFLICT(id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at, "
                          "updated_at = excluded.updated_at, node_count = excluded.node_count, "
                          "viewport_json = excluded.viewport_json, history_json = excluded.history_json, "
                          "designer_json = excluded.designer_json, color = excluded.color, schema_version = 2",
                          s.project_id, s.name, s.created_at, s.updated_at, s.node_count, s.viewport_json,
                          s.history_json, s.designer_json, s.color);
      !r) {
    return fail("Failed to upsert project metadata: " + r.error());
  }
  // Old rows go before new ones come; otherwise nodes deleted since the last save would stay in
  // the project.
  if (auto r = db.execute("DELETE FROM project_nodes WHERE project_id = ?1", s.project_id); !r) {
    return fail("Failed to clear old nodes: " + r.error());
  }
  if (auto r = db.execute("DELETE FROM project_edges WHERE project_id = ?1", s.project_id); !r) {
    return fail("Failed to clear old edges: " + r.error());
  }
  // No references are written per node here, unlike in apply_node_delta; the rebuild at the end
  // covers all nodes at once.
  for (const auto& node : s.nodes) {
    if (auto r = write_node_row(cache, kInsertNodeSql, s.project_id, node); !r) {
      return fail("Failed to insert node " + node.node_id + ": " + r.error());
    }
  }
  for (const auto& edge : s.edges) {
    if (auto r = write_edge_row(cache, kInsertEdgeSql, s.project_id, edge); !r) {
      return fail("Failed to insert edge " + edge.edge_id + ": " + r.error());
    }
  }
  if (auto r = replace_decision_records(db, s.project_id, s.decision_records_json); !r) return r;
  if (auto r = replace_operation_receipts(db, s.project_id, s.operation_receipts_json); !r) return r;
  return rebuild_project_image_refs(db, s.project_id);
}

// The references of a whole-document save: the current nodes and the node lists
// of the history's past and future snapshots.
PathSet collect_v1_references(Db& db, const ProjectRecord& record) {
  StatementCache cache(db);
  PathSet paths;
  // History is parsed before the nodes because its image pool is also needed to resolve the
  // current nodes. A text that cannot be parsed is no failure: it gives an empty pool and no
  // snapshots, and the save goes on.
  auto history = parse_stored_json(record.history_json);
  const std::vector<std::string> pool = history ? image_pool_of(*history) : std::vector<std::string>{};
  if (auto nodes = parse_stored_json(record.nodes_json); nodes && nodes->is_array()) {
    for (const auto& node : *nodes) collect_image_paths_from_json(node, pool, paths, cache);
  }
  if (history && history->is_object()) {
    // For nodes [b] and a history {"past": [{"nodes": [a]}], "future": []}, the paths of b and
    // then of a end up in the one set. Snapshots are included so that images needed by undo or
    // redo stay referenced.
    for (const char* side : {"past", "future"}) {
      auto snapshots = history->find(side);
      // A missing side or one of the wrong type is passed over, as are malformed snapshots below;
      // the others still count.
      if (snapshots == history->end() || !snapshots->is_array()) continue;
      for (const auto& snapshot : *snapshots) {
        if (!snapshot.is_object()) continue;
        auto nodes = snapshot.find("nodes");
        if (nodes == snapshot.end() || !nodes->is_array()) continue;
        for (const auto& node : *nodes) collect_image_paths_from_json(node, pool, paths, cache);
      }
    }
  }
  return paths;
}

// Runs `body` in a transaction; `begin_prefix` and `commit_prefix` name the
// failures of BEGIN and COMMIT. Any failure leaves the file as it was. The write
// lock is taken at BEGIN: a delta reads its project's row first, and a read
// transaction that then writes while another connection writes fails at once
// as locked, without the busy time-out's wait.
template <class Body>
Status in_transaction(Db& db, std::string_view begin_prefix, std::string_view commit_prefix, Body&& body) {
  auto tx = Transaction::begin(db, Transaction::Kind::Immediate);
  if (!tx) return fail(std::string(begin_prefix) + tx.error());
  // Returning before the commit ends the transaction without keeping its changes. The body's error
  // goes out without a prefix, since the body words its own messages.
  if (Status s = body(); !s) return s;
  if (auto s = tx->commit(); !s) return fail(std::string(commit_prefix) + s.error());
  return ok();
}

}  // namespace

// The turn is taken before the store is fetched, so a save that does not get its turn returns
// without having written anything.
Status upsert_project_delta(const ProjectDeltaPayload& payload, const std::optional<SaveOrder>& order) {
  if (auto turn = take_save_turn(payload.project_id, order); !turn) return turn;
  auto kept = kept_project_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Capturing by reference is fine because in_transaction calls the body before it returns.
  return in_transaction(*db, "Failed to begin delta transaction: ", "Failed to commit delta transaction: ",
                        [&] { return apply_delta(*db, payload); });
}

Status upsert_project_record_v2(const ProjectSaveV2& save, const std::optional<SaveOrder>& order) {
  if (auto turn = take_save_turn(save.project_id, order); !turn) return turn;
  auto kept = kept_project_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return in_transaction(*db, "Failed to begin v2 upsert transaction: ", "Failed to commit v2 upsert transaction: ",
                        [&] { return save_v2(*db, save); });
}

// Opens a store of its own instead of using the kept one, and takes no save turn.
Status upsert_project_record(const ProjectRecord& r) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  // Done before the transaction begins, so that parsing a large history does not hold the write
  // lock.
  const PathSet paths = collect_v1_references(*db, r);
  return in_transaction(*db, "Failed to begin transaction: ", "Failed to commit upsert transaction: ", [&]() -> Status {
    if (auto s = db->execute("INSERT INTO projects (id, name, created_at, updated_at, node_count, nodes_json, "
                             "edges_json, viewport_json, history_json, designer_json, color) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                             "ON CONFLICT(id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at, "
                             "updated_at = excluded.updated_at, node_count = excluded.node_count, "
                             "nodes_json = excluded.nodes_json, edges_json = excluded.edges_json, "
                             "viewport_json = excluded.viewport_json, history_json = excluded.history_json, "
                             "designer_json = excluded.designer_json, color = excluded.color",
                             r.id, r.name, r.created_at, r.updated_at, r.node_count, r.nodes_json, r.edges_json,
                             r.viewport_json, r.history_json, r.designer_json, r.color);
        !s) {
      return fail("Failed to upsert project: " + s.error());
    }
    // Runs in the same transaction as the upsert, so the document and its references change
    // together or not at all. The two prefixes tell a failed clearing from a failed insert.
    return write_project_image_refs(*db, r.id, paths, "Failed to clear project image refs: ",
                                    "Failed to upsert project image ref: ");
  });
}

}  // namespace vz
