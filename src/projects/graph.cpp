#include "projects/graph.hpp"

#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kNodeRowsSql =
    "SELECT node_id, node_type, position_x, position_y, width, height, parent_id, data_json "
    "FROM project_nodes WHERE project_id = ?1 ORDER BY rowid";
constexpr std::string_view kEdgeRowsSql =
    "SELECT edge_id, source, target, source_handle, target_handle, type, data_json "
    "FROM project_edges WHERE project_id = ?1 ORDER BY rowid";

std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// `data` written back compactly with sorted keys; "{}" without the key.
std::string data_text(const Json& object) {
  auto it = object.find("data");
  if (it == object.end()) return kEmptyJsonObject;
  return write_json_sorted(*it);
}

// A row's stored data text; `canonical` when it is already in the sorted
// compact form (every row this store wrote), which also proves its UTF-8.
struct DataColumn {
  std::string_view text;
  bool canonical = false;
};

Result<DataColumn> data_column(const Statement& stmt, int column) {
  auto text = unchecked_text_column_view(stmt, column);
  if (!text) return fail(text.error());
  if (is_canonical_json(*text)) return DataColumn{*text, true};
  if (!is_valid_utf8(*text)) return fail(invalid_utf8_text(stmt, column));
  return DataColumn{*text, false};
}

// The data document with sorted keys; {} when unreadable. Canonical rows are
// copied as they are.
void append_data(std::string& out, const DataColumn& data) {
  if (data.canonical) {
    out += data.text;
    return;
  }
  if (append_canonical_json(out, data.text)) return;
  auto parsed = parse_stored_json(data.text);
  if (parsed) {
    append_json_text_sorted(out, *parsed);
  } else {
    out += kEmptyJsonObject;
  }
}

// Texts here come from the checked column readers.
void append_checked_text(std::string& out, std::string_view text) { (void)append_json_string_if_utf8(out, text); }

void append_optional_text(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_checked_text(out, *text);
  } else {
    out += "null";
  }
}

void append_optional_number(std::string& out, const std::optional<double>& value) {
  if (value) {
    append_json_float(out, *value);
  } else {
    out += "null";
  }
}

// Rows read before the answer's room is reserved from their size.
constexpr size_t kSampleRows = 32;

// Room for the whole array once the first rows show their size: those rows'
// text scaled to the expected row count, with some slack, so the answer is
// written in place rather than copied as it grows. Room never touched costs
// no memory, so a generous guess is cheap and a short one only grows as before.
void reserve_for_rows(std::string& out, size_t rows_done, int64_t expected_rows) {
  if (expected_rows <= static_cast<int64_t>(rows_done)) return;
  const size_t per_row = out.size() / rows_done;
  out.reserve(per_row * static_cast<size_t>(expected_rows) * 9 / 8 + 64);
}

// A stored row as the statement holds it, read without copies.
struct NodeRowView {
  std::string_view node_id;
  std::string_view node_type;
  double position_x = 0;
  double position_y = 0;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string_view> parent_id;
  DataColumn data;
};

struct EdgeRowView {
  std::string_view edge_id;
  std::string_view source;
  std::string_view target;
  std::optional<std::string_view> source_handle;
  std::optional<std::string_view> target_handle;
  std::optional<std::string_view> type;
  DataColumn data;
};

void append_node_text(std::string& out, const NodeRowView& row) {
  // Keys in byte order: data, height, id, parentId, position, type, width.
  out += "{\"data\":";
  append_data(out, row.data);
  out += ",\"height\":";
  append_optional_number(out, row.height);
  out += ",\"id\":";
  append_checked_text(out, row.node_id);
  out += ",\"parentId\":";
  append_optional_text(out, row.parent_id);
  out += ",\"position\":{\"x\":";
  append_json_float(out, row.position_x);
  out += ",\"y\":";
  append_json_float(out, row.position_y);
  out += "},\"type\":";
  append_checked_text(out, row.node_type);
  out += ",\"width\":";
  append_optional_number(out, row.width);
  out += '}';
}

void append_edge_text(std::string& out, const EdgeRowView& row) {
  // Keys in byte order: data, id, source, sourceHandle, target, targetHandle, type.
  out += "{\"data\":";
  append_data(out, row.data);
  out += ",\"id\":";
  append_checked_text(out, row.edge_id);
  out += ",\"source\":";
  append_checked_text(out, row.source);
  out += ",\"sourceHandle\":";
  append_optional_text(out, row.source_handle);
  out += ",\"target\":";
  append_checked_text(out, row.target);
  out += ",\"targetHandle\":";
  append_optional_text(out, row.target_handle);
  out += ",\"type\":";
  append_optional_text(out, row.type);
  out += '}';
}

bool is_number(const ColumnCell& cell) { return cell.type == ColumnType::Integer || cell.type == ColumnType::Real; }
bool is_number_or_null(const ColumnCell& cell) { return is_number(cell) || cell.type == ColumnType::Null; }
bool is_text_or_null(const ColumnCell& cell) { return cell.type == ColumnType::Text || cell.type == ColumnType::Null; }

void append_cell_number(std::string& out, const ColumnCell& cell) {
  if (cell.type == ColumnType::Null) {
    out += "null";
  } else {
    append_json_float(out, cell.number);
  }
}

bool append_cell_text(std::string& out, const ColumnCell& cell) {
  if (cell.type == ColumnType::Null) {
    out += "null";
    return true;
  }
  return append_json_string_if_utf8(out, cell.text);
}

// A row in the form the store writes (every column of its storage class, valid
// UTF-8, canonical data) appended straight from the statement's cells; false,
// with `out` as it was, for any other row, which the checked path below then
// rewrites or refuses with its own error.
bool append_stored_node(std::string& out, const Statement& stmt) {
  const ColumnCell id = stmt.column_cell(0);
  const ColumnCell type = stmt.column_cell(1);
  const ColumnCell x = stmt.column_cell(2);
  const ColumnCell y = stmt.column_cell(3);
  const ColumnCell width = stmt.column_cell(4);
  const ColumnCell height = stmt.column_cell(5);
  const ColumnCell parent = stmt.column_cell(6);
  const ColumnCell data = stmt.column_cell(7);
  if (id.type != ColumnType::Text || type.type != ColumnType::Text || !is_number(x) || !is_number(y) ||
      !is_number_or_null(width) || !is_number_or_null(height) || !is_text_or_null(parent) ||
      data.type != ColumnType::Text || !is_canonical_json(data.text)) {
    return false;
  }
  const size_t mark = out.size();
  // Keys in byte order: data, height, id, parentId, position, type, width.
  out += "{\"data\":";
  out += data.text;
  out += ",\"height\":";
  append_cell_number(out, height);
  out += ",\"id\":";
  bool texts_valid = append_cell_text(out, id);
  out += ",\"parentId\":";
  texts_valid = texts_valid && append_cell_text(out, parent);
  out += ",\"position\":{\"x\":";
  append_json_float(out, x.number);
  out += ",\"y\":";
  append_json_float(out, y.number);
  out += "},\"type\":";
  texts_valid = texts_valid && append_cell_text(out, type);
  out += ",\"width\":";
  append_cell_number(out, width);
  out += '}';
  if (!texts_valid) out.resize(mark);
  return texts_valid;
}

bool append_stored_edge(std::string& out, const Statement& stmt) {
  const ColumnCell id = stmt.column_cell(0);
  const ColumnCell source = stmt.column_cell(1);
  const ColumnCell target = stmt.column_cell(2);
  const ColumnCell source_handle = stmt.column_cell(3);
  const ColumnCell target_handle = stmt.column_cell(4);
  const ColumnCell type = stmt.column_cell(5);
  const ColumnCell data = stmt.column_cell(6);
  if (id.type != ColumnType::Text || source.type != ColumnType::Text || target.type != ColumnType::Text ||
      !is_text_or_null(source_handle) || !is_text_or_null(target_handle) || !is_text_or_null(type) ||
      data.type != ColumnType::Text || !is_canonical_json(data.text)) {
    return false;
  }
  const size_t mark = out.size();
  // Keys in byte order: data, id, source, sourceHandle, target, targetHandle, type.
  out += "{\"data\":";
  out += data.text;
  out += ",\"id\":";
  bool texts_valid = append_cell_text(out, id);
  out += ",\"source\":";
  texts_valid = texts_valid && append_cell_text(out, source);
  out += ",\"sourceHandle\":";
  texts_valid = texts_valid && append_cell_text(out, source_handle);
  out += ",\"target\":";
  texts_valid = texts_valid && append_cell_text(out, target);
  out += ",\"targetHandle\":";
  texts_valid = texts_valid && append_cell_text(out, target_handle);
  out += ",\"type\":";
  texts_valid = texts_valid && append_cell_text(out, type);
  out += '}';
  if (!texts_valid) out.resize(mark);
  return texts_valid;
}

// Any node row, checked column by column in the reader's order.
Status append_checked_node(std::string& out, const Statement& stmt) {
  auto data_json = data_column(stmt, 7);
  auto id = text_column_view(stmt, 0);
  auto type = text_column_view(stmt, 1);
  auto x = real_column(stmt, 2);
  auto y = real_column(stmt, 3);
  auto width = optional_real_column(stmt, 4);
  auto height = optional_real_column(stmt, 5);
  auto parent = optional_text_column_view(stmt, 6);
  for (const std::string* error :
       {data_json ? nullptr : &data_json.error(), id ? nullptr : &id.error(), type ? nullptr : &type.error(),
        x ? nullptr : &x.error(), y ? nullptr : &y.error(), width ? nullptr : &width.error(),
        height ? nullptr : &height.error(), parent ? nullptr : &parent.error()}) {
    if (error != nullptr) return fail("Failed to decode node row: " + *error);
  }
  append_node_text(out, NodeRowView{*id, *type, *x, *y, *width, *height, *parent, *data_json});
  return ok();
}

Status append_checked_edge(std::string& out, const Statement& stmt) {
  auto data_json = data_column(stmt, 6);
  auto id = text_column_view(stmt, 0);
  auto source = text_column_view(stmt, 1);
  auto target = text_column_view(stmt, 2);
  auto source_handle = optional_text_column_view(stmt, 3);
  auto target_handle = optional_text_column_view(stmt, 4);
  auto type = optional_text_column_view(stmt, 5);
  for (const std::string* error :
       {data_json ? nullptr : &data_json.error(), id ? nullptr : &id.error(), source ? nullptr : &source.error(),
        target ? nullptr : &target.error(), source_handle ? nullptr : &source_handle.error(),
        target_handle ? nullptr : &target_handle.error(), type ? nullptr : &type.error()}) {
    if (error != nullptr) return fail("Failed to decode edge row: " + *error);
  }
  append_edge_text(out, EdgeRowView{*id, *source, *target, *source_handle, *target_handle, *type, *data_json});
  return ok();
}

using StoredRowWriter = bool (*)(std::string&, const Statement&);
using CheckedRowWriter = Status (*)(std::string&, const Statement&);

struct RowsQuery {
  std::string_view rows_sql;
  std::string_view noun;  // "node" or "edge", in the errors
  StoredRowWriter stored;
  CheckedRowWriter checked;
};

Result<std::string> read_rows(Db& db, const std::string& project_id, const RowsQuery& query, int64_t expected_rows) {
  const std::string noun(query.noun);
  auto stmt = db.prepare(query.rows_sql);
  if (!stmt) return fail("Failed to prepare " + noun + "s query: " + stmt.error());
  if (auto bound = stmt->bind_all(project_id); !bound) return fail("Failed to query " + noun + "s: " + bound.error());
  std::string out = "[";
  for (size_t done = 0;; ++done) {
    auto row = stmt->step();
    if (!row) return fail("Failed to decode " + noun + " row: " + row.error());
    if (!*row) break;
    if (done == kSampleRows) reserve_for_rows(out, done, expected_rows);
    if (done > 0) out += ',';
    if (query.stored(out, *stmt)) continue;
    if (auto appended = query.checked(out, *stmt); !appended) return fail(appended.error());
  }
  out += ']';
  return out;
}

constexpr RowsQuery kNodeRows{kNodeRowsSql, "node", append_stored_node, append_checked_node};
constexpr RowsQuery kEdgeRows{kEdgeRowsSql, "edge", append_stored_edge, append_checked_edge};

}  // namespace

Result<Json> parse_stored_json(std::string_view text) { return parse_json(text, kStoredJsonOptions); }

Result<Json> parse_stored_array(std::string_view text) {
  auto parsed = parse_stored_json(text);
  if (!parsed) return parsed;
  if (!parsed->is_array()) return fail(codec_detail::invalid_type(*parsed, "a sequence"));
  return parsed;
}

std::string stored_data_text(std::string_view data_json) {
  if (is_canonical_json(data_json)) return std::string(data_json);
  std::string out;
  out.reserve(data_json.size());
  if (append_canonical_json(out, data_json)) return out;
  auto data = parse_stored_json(data_json);
  // An unreadable document is kept as it came: reading it gives {} either way.
  if (!data) return std::string(data_json);
  return write_json_sorted(*data);
}

Status write_node_row(StatementCache& cache, std::string_view sql, const std::string& project_id,
                      const V2NodeRow& row) {
  return run_cached(cache, sql, project_id, row.node_id, row.node_type, row.position_x, row.position_y, row.width,
                    row.height, row.parent_id, stored_data_text(row.data_json));
}

Status write_edge_row(StatementCache& cache, std::string_view sql, const std::string& project_id,
                      const V2EdgeRow& row) {
  return run_cached(cache, sql, project_id, row.edge_id, row.source, row.target, row.source_handle,
                    row.target_handle, row.type, stored_data_text(row.data_json));
}

namespace {

// A canvas node or edge object as a row; nothing when its id is not a
// non-empty text. Other fields take their defaults when missing or of
// another JSON type.
std::optional<V2NodeRow> node_row_from_object(const Json& node) {
  if (!node.is_object()) return std::nullopt;
  auto id = text_member(node, "id");
  if (!id || id->empty()) return std::nullopt;
  V2NodeRow row;
  row.node_id = std::move(*id);
  row.node_type = text_member(node, "type").value_or("unknown");
  if (auto position = node.find("position"); position != node.end() && position->is_object()) {
    row.position_x = number_member(*position, "x").value_or(0.0);
    row.position_y = number_member(*position, "y").value_or(0.0);
  }
  row.width = number_member(node, "width");
  row.height = number_member(node, "height");
  row.parent_id = text_member(node, "parentId");
  row.data_json = data_text(node);
  return row;
}

std::optional<V2EdgeRow> edge_row_from_object(const Json& edge) {
  if (!edge.is_object()) return std::nullopt;
  auto id = text_member(edge, "id");
  if (!id || id->empty()) return std::nullopt;
  V2EdgeRow row;
  row.edge_id = std::move(*id);
  row.source = text_member(edge, "source").value_or("");
  row.target = text_member(edge, "target").value_or("");
  row.source_handle = text_member(edge, "sourceHandle");
  row.target_handle = text_member(edge, "targetHandle");
  row.type = text_member(edge, "type");
  row.data_json = data_text(edge);
  return row;
}

}  // namespace

std::vector<V2NodeRow> node_rows_from_array(const Json& nodes) {
  std::vector<V2NodeRow> rows;
  for (const auto& node : nodes) {
    if (auto row = node_row_from_object(node)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::vector<V2EdgeRow> edge_rows_from_array(const Json& edges) {
  std::vector<V2EdgeRow> rows;
  for (const auto& edge : edges) {
    if (auto row = edge_row_from_object(edge)) rows.push_back(std::move(*row));
  }
  return rows;
}

Result<GraphTexts> read_v2_graph_rows(Db& db, const std::string& project_id, int64_t node_count_hint) {
  // Canvases have about as many edges as nodes; the hint only sizes the answer.
  auto nodes = read_rows(db, project_id, kNodeRows, node_count_hint);
  if (!nodes) return fail(nodes.error());
  auto edges = read_rows(db, project_id, kEdgeRows, node_count_hint);
  if (!edges) return fail(edges.error());
  return GraphTexts{std::move(*nodes), std::move(*edges)};
}

}  // namespace vz
