// The canvas graph as rows of project_nodes and project_edges: reading stored
// JSON leniently, turning node and edge objects into rows, writing rows, and
// rebuilding the node and edge arrays from the rows (keys in byte order, compact).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/records.hpp"
#include "core/sqlite_rows.hpp"
#include "core/json.hpp"

namespace vz {

// Stored documents nesting 128 levels or more are unreadable (their original
// writer refused them); a repeated member keeps its last value.
inline constexpr JsonReadOptions kStoredJsonOptions{/*last_duplicate_wins=*/true, /*max_depth=*/127};

// One stored JSON document, or the reader's message.
[[nodiscard]] Result<Json> parse_stored_json(std::string_view text);
// The same for a document that must be an array ("invalid type: map, expected a sequence").
[[nodiscard]] Result<Json> parse_stored_array(std::string_view text);

inline constexpr std::string_view kInsertNodeSql =
    "INSERT INTO project_nodes (project_id, node_id, node_type, position_x, position_y, width, height, "
    "parent_id, data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
inline constexpr std::string_view kReplaceNodeSql =
    "INSERT OR REPLACE INTO project_nodes (project_id, node_id, node_type, position_x, position_y, width, height, "
    "parent_id, data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
inline constexpr std::string_view kInsertEdgeSql =
    "INSERT INTO project_edges (project_id, edge_id, source, target, source_handle, target_handle, type, "
    "data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
inline constexpr std::string_view kReplaceEdgeSql =
    "INSERT OR REPLACE INTO project_edges (project_id, edge_id, source, target, source_handle, target_handle, "
    "type, data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// A node's or edge's data as stored: compact with sorted keys, so reading it
// back is a copy.
[[nodiscard]] std::string stored_data_text(std::string_view data_json);

// Runs one of the node (edge) insert statements above for `row` (its data as stored).
[[nodiscard]] Status write_node_row(StatementCache& cache, std::string_view sql, const std::string& project_id,
                                    const V2NodeRow& row);
[[nodiscard]] Status write_edge_row(StatementCache& cache, std::string_view sql, const std::string& project_id,
                                    const V2EdgeRow& row);

// The rows of arrays of node and edge objects (rows without an id are left out).
[[nodiscard]] std::vector<V2NodeRow> node_rows_from_array(const Json& nodes);
[[nodiscard]] std::vector<V2EdgeRow> edge_rows_from_array(const Json& edges);

struct GraphTexts {
  std::string nodes_json;
  std::string edges_json;
};

// The project's rows as node and edge array texts, in row order; the stored
// node count, when known, only sizes the answer's room.
[[nodiscard]] Result<GraphTexts> read_v2_graph_rows(Db& db, const std::string& project_id,
                                                    int64_t node_count_hint = 0);

}  // namespace vz
