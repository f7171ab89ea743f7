// The documents in which projects cross the command channel: the stored
// project, its incremental and full saves, the graph rows, the two ledgers and
// the list rows. Records read from an object by key or from an array of their
// fields in declaration order, without coercion, and write in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.hpp"

namespace vz {

// Initial value of both ledger texts in ProjectRecord, so that a record whose ledgers were not
// filled still carries a valid JSON array rather than an empty string.
inline constexpr const char* kEmptyJsonArray = "[]";
// Stands in for the data of a node or edge whose delta brings none; see the delta functions in
// save.cpp.
inline constexpr const char* kEmptyJsonObject = "{}";

// Serves in both directions: get_project_record fills it from the store, and upsert_project_record
// takes it as the whole-document save. The graph, viewport, history and designer state travel as
// JSON text inside string fields, so a consumer has to parse them a second time.
struct ProjectRecord {
  static constexpr std::string_view kName = "ProjectRecord";
  std::string id;
  std::string name;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  // A stored number of its own. The saves write it as they receive it and do not compare it with
  // the nodes that come along.
  int64_t node_count = 0;
  // For a project at version 2 this text and edges_json are built from the graph rows on each
  // read; at version 1 they are the stored columns.
  std::string nodes_json;
  std::string edges_json;
  std::string viewport_json;
  std::string history_json;
  std::string designer_json;
  std::string color;
  // The initialisers of the two ledgers belong with the or_default marks in fields(); the other
  // keys have no such mark.
  std::string decision_records_json = kEmptyJsonArray;
  std::string operation_receipts_json = kEmptyJsonArray;
  static constexpr auto fields() {
    return std::tuple{field("id", &ProjectRecord::id),
                      field("name", &ProjectRecord::name),
                      field("createdAt", &ProjectRecord::created_at),
                      field("updatedAt", &ProjectRecord::updated_at),
                      field("nodeCount", &ProjectRecord::node_count),
                      field("nodesJson", &ProjectRecord::nodes_json),
                      field("edgesJson", &ProjectRecord::edges_json),
                      field("viewportJson", &ProjectRecord::viewport_json),
                      field("historyJson", &ProjectRecord::history_json),
                      field("designerJson", &ProjectRecord::designer_json),
                      field("color", &ProjectRecord::color),
                      field("decisionRecordsJson", &ProjectRecord::decision_records_json).or_default(),
                      field("operationReceiptsJson", &ProjectRecord::operation_receipts_json).or_default()};
  }
};

// One change of a canvas node; only the id and op are required.
struct NodeDelta {
  static constexpr std::string_view kName = "NodeDelta";
  std::string node_id;
  // Must be exactly "insert", "update" or "delete". The type does not enforce this:
  // apply_node_delta checks it, and any other text fails the whole delta.
  std::string op;
  // Without a type, an insert stores "unknown" and an update leaves the stored type alone.
  std::optional<std::string> node_type;
  // Each coordinate stands alone. An insert puts 0 for a missing one, while an update keeps the
  // stored value, so a delta with only positionX = 40 moves the node sideways and leaves its y.
  std::optional<double> position_x;
  std::optional<double> position_y;
  // A missing size is stored as NULL by an insert but means "keep" in an update. An update can
  // therefore change a width or height but cannot turn it back to NULL.
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> parent_id;
  // Needed because an empty parent_id alone cannot tell "not changed" from "parent removed". With
  // this flag true and no parent_id, the update stores NULL; with neither, the parent stays.
  std::optional<bool> parent_id_changed;
  // Replaces the whole data text, with no merging of keys. When it is absent in an update, the
  // stored data and the image references taken from it both stay.
  std::optional<std::string> data_json;
  static constexpr auto fields() {
    return std::tuple{field("nodeId", &NodeDelta::node_id),
                      field("op", &NodeDelta::op),
                      field("nodeType", &NodeDelta::node_type),
                      field("positionX", &NodeDelta::position_x),
                      field("positionY", &NodeDelta::position_y),
                      field("width", &NodeDelta::width),
                      field("height", &NodeDelta::height),
                      field("parentId", &NodeDelta::parent_id),
                      field("parentIdChanged", &NodeDelta::parent_id_changed),
                      field("dataJson", &NodeDelta::data_json)};
  }
};

// One change of a canvas edge; only the id and op are required.
struct EdgeDelta {
  static constexpr std::string_view kName = "EdgeDelta";
  std::string edge_id;
  std::string op;
  // Unlike the fields of a node update, a missing one here is not "keep". An update that carries
  // only a type stores empty strings for source and target and NULL for both handles, so the
  // sender has to repeat the full edge each time.
  std::optional<std::string> source;
  std::optional<std::string> target;
  std::optional<std::string> source_handle;
  std::optional<std::string> target_handle;
  std::optional<std::string> type;
  std::optional<std::string> data_json;
  static constexpr auto fields() {
    return std::tuple{field("edgeId", &EdgeDelta::edge_id),
                      field("op", &EdgeDelta::op),
                      field("source", &EdgeDelta::source),
                      field("target", &EdgeDelta::target),
                      field("sourceHandle", &EdgeDelta::source_handle),
                      field("targetHandle", &EdgeDelta::target_handle),
                      field("type", &EdgeDelta::type),
                      field("dataJson", &EdgeDelta::data_json)};
  }
};

// Changes a project whose graph already lies in rows; apply_delta refuses it for a project that is
// missing or still at version 1. Whatever it leaves out stays as stored, apart from the fields of
// an edge update.
struct ProjectDeltaPayload {
  static constexpr std::string_view kName = "ProjectDeltaPayload";
  std::string project_id;
  int64_t updated_at = 0;
  // The new total, not a difference: it overwrites the stored count and is not derived from the
  // inserts and deletes in node_deltas.
  int64_t node_count = 0;
  // Applied in list order, so later entries win. Two updates of one node with positionX 10 and
  // then 20 leave 20, and an insert has to stand before the updates of the same node.
  std::vector<NodeDelta> node_deltas;
  std::vector<EdgeDelta> edge_deltas;
  // For this and the next two texts, absent means the column is not touched, while an empty string
  // is a value and gets written.
  std::optional<std::string> viewport_json;
  std::optional<std::string> history_json;
  std::optional<std::string> designer_json;
  // Each ledger is replaced as a whole when present and left alone when absent; there is no delta
  // of single entries.
  std::optional<std::string> decision_records_json;
  std::optional<std::string> operation_receipts_json;
  static constexpr auto fields() {
    return std::tuple{field("projectId", &ProjectDeltaPayload::project_id),
                      field("updatedAt", &ProjectDeltaPayload::updated_at),
                      field("nodeCount", &ProjectDeltaPayload::node_count),
                      field("nodeDeltas", &ProjectDeltaPayload::node_deltas),
                      field("edgeDeltas", &ProjectDeltaPayload::edge_deltas),
                      field("viewportJson", &ProjectDeltaPayload::viewport_json),
                      field("historyJson", &ProjectDeltaPayload::history_json),
                      field("designerJson", &ProjectDeltaPayload::designer_json),
                      field("decisionRecordsJson", &ProjectDeltaPayload::decision_records_json),
                      field("operationReceiptsJson", &ProjectDeltaPayload::operation_receipts_json)};
  }
};

// A whole node row of the full save.
struct V2NodeRow {
  // apply_node_delta builds this row with positional braces, so the order of the members matters
  // beyond the wire format. Exchanging two neighbours of one type, such as position_x and
  // position_y, would still compile and store the values in the wrong columns. Static members take
  // no part in that initialisation.
  static constexpr std::string_view kName = "V2NodeRow";
  std::string node_id;
  std::string node_type;
  double position_x = 0;
  double position_y = 0;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> parent_id;
  // Required here, in contrast to the delta, where a missing text becomes "{}" before this row is
  // built.
  std::string data_json;
  static constexpr auto fields() {
    return std::tuple{field("nodeId", &V2NodeRow::node_id),         field("nodeType", &V2NodeRow::node_type),
                      field("positionX", &V2NodeRow::position_x),   field("positionY", &V2NodeRow::position_y),
                      field("width", &V2NodeRow::width),            field("height", &V2NodeRow::height),
                      field("parentId", &V2NodeRow::parent_id),     field("dataJson", &V2NodeRow::data_json)};
  }
};

// A whole edge row of the full save.
struct V2EdgeRow {
  // Also built with positional braces, in apply_edge_delta. The first three members are all plain
  // strings, so a changed order would pass the compiler and mix up the edge's id and its ends.
  static constexpr std::string_view kName = "V2EdgeRow";
  std::string edge_id;
  std::string source;
  std::string target;
  std::optional<std::string> source_handle;
  std::optional<std::string> target_handle;
  std::optional<std::string> type;
  std::string data_json;
  static constexpr auto fields() {
    return std::tuple{field("edgeId", &V2EdgeRow::edge_id),
                      field("source", &V2EdgeRow::source),
                      field("target", &V2EdgeRow::target),
                      field("sourceHandle", &V2EdgeRow::source_handle),
                      field("targetHandle", &V2EdgeRow::target_handle),
                      field("type", &V2EdgeRow::type),
                      field("dataJson", &V2EdgeRow::data_json)};
  }
};

// The arguments of the version-2 full save, in the order the binding reads them.
struct ProjectSaveV2 {
  static constexpr std::string_view kName = "ProjectSaveV2";
  std::string project_id;
  std::string name;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  // Stored as sent; it is not set from the length of `nodes`.
  int64_t node_count = 0;
  std::string viewport_json;
  std::string history_json;
  std::string designer_json;
  std::string color;
  // Both ledgers are required in this save and have no default, since the save replaces them each
  // time.
  std::string decision_records_json;
  std::string operation_receipts_json;
  // The complete graph, not a part of it. save_v2 deletes the stored rows before it inserts these,
  // so a node or edge left out is gone afterwards, and two empty lists leave the project without
  // graph rows.
  std::vector<V2NodeRow> nodes;
  std::vector<V2EdgeRow> edges;
  // The save command's argument keys, read in this order.
  static constexpr auto fields() {
    using P = ProjectSaveV2;
    return std::tuple{field("projectId", &P::project_id),
                      field("name", &P::name),
                      field("createdAt", &P::created_at),
                      field("updatedAt", &P::updated_at),
                      field("nodeCount", &P::node_count),
                      field("viewportJson", &P::viewport_json),
                      field("historyJson", &P::history_json),
                      field("designerJson", &P::designer_json),
                      field("color", &P::color),
                      field("decisionRecordsJson", &P::decision_records_json),
                      field("operationReceiptsJson", &P::operation_receipts_json),
                      field("nodes", &P::nodes),
                      field("edges", &P::edges)};
  }
};

// One entry of the decision ledger. Apart from raw_user_expression each field is required, so a
// text that does not apply must still be sent as a string.
struct ProjectDecisionRecordPayload {
  static constexpr std::string_view kName = "ProjectDecisionRecordPayload";
  std::string id;
  std::string project_id;
  std::string kind;
  std::string target_node_id;
  std::string target_revision_id;
  std::string outcome;
  std::string entry_point;
  std::string decided_by;
  std::string executed_by;
  std::string display_fingerprint;
  int64_t created_at = 0;
  std::optional<std::string> raw_user_expression;
  static constexpr auto fields() {
    using R = ProjectDecisionRecordPayload;
    return std::tuple{field("id", &R::id),
                      field("projectId", &R::project_id),
                      field("kind", &R::kind),
                      field("targetNodeId", &R::target_node_id),
                      field("targetRevisionId", &R::target_revision_id),
                      field("outcome", &R::outcome),
                      field("entryPoint", &R::entry_point),
                      field("decidedBy", &R::decided_by),
                      field("executedBy", &R::executed_by),
                      field("displayFingerprint", &R::display_fingerprint),
                      field("createdAt", &R::created_at),
                      field("rawUserExpression", &R::raw_user_expression)};
  }
};

struct ZezazeOperationReceiptPayload {
  static constexpr std::string_view kName = "ZezazeOperationReceiptPayload";
  std::string operation_id;
  std::string operation_type;
  std::string input_fingerprint;
  std::string status;
  // Both id lists are required vectors: an operation that affected nothing is written with an
  // empty array, not with a missing key.
  std::vector<std::string> affected_node_ids;
  std::vector<std::string> affected_revision_ids;
  std::string decision_id;
  int64_t created_at = 0;
  static constexpr auto fields() {
    using R = ZezazeOperationReceiptPayload;
    return std::tuple{field("operationId", &R::operation_id),
                      field("operationType", &R::operation_type),
                      field("inputFingerprint", &R::input_fingerprint),
                      field("status", &R::status),
                      field("affectedNodeIds", &R::affected_node_ids),
                      field("affectedRevisionIds", &R::affected_revision_ids),
                      field("decisionId", &R::decision_id),
                      field("createdAt", &R::created_at)};
  }
};

// Holds the metadata without any of the JSON texts, so a list of projects does not have to carry
// their graphs and histories.
struct ProjectSummary {
  static constexpr std::string_view kName = "ProjectSummary";
  std::string id;
  std::string name;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  int64_t node_count = 0;
  std::string color;
  static constexpr auto fields() {
    return std::tuple{field("id", &ProjectSummary::id),
                      field("name", &ProjectSummary::name),
                      field("createdAt", &ProjectSummary::created_at),
                      field("updatedAt", &ProjectSummary::updated_at),
                      field("nodeCount", &ProjectSummary::node_count),
                      field("color", &ProjectSummary::color)};
  }
};

// Differs from ProjectSummary in more than one added field: color is missing, and deleted_at
// stands third with the two other times moved to the end. In array form index 2 is therefore
// deletedAt here but createdAt there.
struct DeletedProjectSummary {
  static constexpr std::string_view kName = "DeletedProjectSummary";
  std::string id;
  std::string name;
  int64_t deleted_at = 0;
  int64_t node_count = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  static constexpr auto fields() {
    return std::tuple{field("id", &DeletedProjectSummary::id),
                      field("name", &DeletedProjectSummary::name),
                      field("deletedAt", &DeletedProjectSummary::deleted_at),
                      field("nodeCount", &DeletedProjectSummary::node_count),
                      field("createdAt", &DeletedProjectSummary::created_at),
                      field("updatedAt", &DeletedProjectSummary::updated_at)};
  }
};

// The backup's own id comes first and the project's id second. Both are strings, so in array form
// exchanged values would not be caught by their type.
struct ProjectBackupSummary {
  static constexpr std::string_view kName = "ProjectBackupSummary";
  std::string backup_id;
  std::string project_id;
  std::string backup_name;
  int64_t created_at = 0;
  int64_t node_count = 0;
  static constexpr auto fields() {
    return std::tuple{field("backupId", &ProjectBackupSummary::backup_id),
                      field("projectId", &ProjectBackupSummary::project_id),
                      field("backupName", &ProjectBackupSummary::backup_name),
                      field("createdAt", &ProjectBackupSummary::created_at),
                      field("nodeCount", &ProjectBackupSummary::node_count)};
  }
};

}  // namespace vz
