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
void append_optional_text(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_json_utf8_string(out, *text);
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
// text scaled to the row count, with some slack, so the answer is written in
// place rather than copied as it grows.
void reserve_for_rows(std::string& out, size_t rows_done, std::optional<int64_t> row_count) {
  if (!row_count || *row_count <= static_cast<int64_t>(rows_done)) return;
  const size_t per_row = out.size() / rows_done;
  out.reserve(per_row * static_cast<size_t>(*row_count) * 9 / 8 + 64);
}

std::optional<int64_t> row_count(Db& db, std::string_view sql, const std::string& project_id) {
  auto count = db.query_int64(sql, project_id);
  if (!count) return std::nullopt;  // only a hint: the rows' own query reports the failure
  return *count;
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
  append_json_utf8_string(out, row.node_id);
  out += ",\"parentId\":";
  append_optional_text(out, row.parent_id);
  out += ",\"position\":{\"x\":";
  append_json_float(out, row.position_x);
  out += ",\"y\":";
  append_json_float(out, row.position_y);
  out += "},\"type\":";
  append_json_utf8_string(out, row.node_type);
  out += ",\"width\":";
  append_optional_number(out, row.width);
  out += '}';
}

void append_edge_text(std::string& out, const EdgeRowView& row) {
  // Keys in byte order: data, id, source, sourceHandle, target, targetHandle, type.
  out += "{\"data\":";
  append_data(out, row.data);
  out += ",\"id\":";
  append_json_utf8_string(out, row.edge_id);
  out += ",\"source\":";
  append_json_utf8_string(out, row.source);
  out += ",\"sourceHandle\":";
  append_optional_text(out, row.source_handle);
  out += ",\"target\":";
  append_json_utf8_string(out, row.target);
  out += ",\"targetHandle\":";
  append_optional_text(out, row.target_handle);
  out += ",\"type\":";
  append_optional_text(out, row.type);
  out += '}';
}

Result<std::string> read_node_rows(Db& db, const std::string& project_id) {
  const auto count = row_count(db, "SELECT COUNT(*) FROM project_nodes WHERE project_id = ?1", project_id);
  auto stmt = db.prepare(kNodeRowsSql);
  if (!stmt) return fail("Failed to prepare nodes query: " + stmt.error());
  if (auto bound = stmt->bind_all(project_id); !bound) return fail("Failed to query nodes: " + bound.error());
  std::string out = "[";
  for (size_t done = 0;; ++done) {
    auto row = stmt->step();
    if (!row) return fail("Failed to decode node row: " + row.error());
    if (!*row) break;
    auto data_json = data_column(*stmt, 7);
    auto id = text_column_view(*stmt, 0);
    auto type = text_column_view(*stmt, 1);
    auto x = real_column(*stmt, 2);
    auto y = real_column(*stmt, 3);
    auto width = optional_real_column(*stmt, 4);
    auto height = optional_real_column(*stmt, 5);
    auto parent = optional_text_column_view(*stmt, 6);
    for (const std::string* error :
         {data_json ? nullptr : &data_json.error(), id ? nullptr : &id.error(), type ? nullptr : &type.error(),
          x ? nullptr : &x.error(), y ? nullptr : &y.error(), width ? nullptr : &width.error(),
          height ? nullptr : &height.error(), parent ? nullptr : &parent.error()}) {
      if (error != nullptr) return fail("Failed to decode node row: " + *error);
    }
    if (done == kSampleRows) reserve_for_rows(out, done, count);
    if (done > 0) out += ',';
    append_node_text(out, NodeRowView{*id, *type, *x, *y, *width, *height, *parent, *data_json});
  }
  out += ']';
  return out;
}

Result<std::string> read_edge_rows(Db& db, const std::string& project_id) {
  const auto count = row_count(db, "SELECT COUNT(*) FROM project_edges WHERE project_id = ?1", project_id);
  auto stmt = db.prepare(kEdgeRowsSql);
  if (!stmt) return fail("Failed to prepare edges query: " + stmt.error());
  if (auto bound = stmt->bind_all(project_id); !bound) return fail("Failed to query edges: " + bound.error());
  std::string out = "[";
  for (size_t done = 0;; ++done) {
    auto row = stmt->step();
    if (!row) return fail("Failed to decode edge row: " + row.error());
    if (!*row) break;
    auto data_json = data_column(*stmt, 6);
    auto id = text_column_view(*stmt, 0);
    auto source = text_column_view(*stmt, 1);
    auto target = text_column_view(*stmt, 2);
    auto source_handle = optional_text_column_view(*stmt, 3);
    auto target_handle = optional_text_column_view(*stmt, 4);
    auto type = optional_text_column_view(*stmt, 5);
    for (const std::string* error :
         {data_json ? nullptr : &data_json.error(), id ? nullptr : &id.error(), source ? nullptr : &source.error(),
          target ? nullptr : &target.error(), source_handle ? nullptr : &source_handle.error(),
          target_handle ? nullptr : &target_handle.error(), type ? nullptr : &type.error()}) {
      if (error != nullptr) return fail("Failed to decode edge row: " + *error);
    }
    if (done == kSampleRows) reserve_for_rows(out, done, count);
    if (done > 0) out += ',';
    append_edge_text(out, EdgeRowView{*id, *source, *target, *source_handle, *target_handle, *type, *data_json});
  }
  out += ']';
  return out;
}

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

Result<GraphTexts> read_v2_graph_rows(Db& db, const std::string& project_id) {
  auto nodes = read_node_rows(db, project_id);
  if (!nodes) return fail(nodes.error());
  auto edges = read_edge_rows(db, project_id);
  if (!edges) return fail(edges.error());
  return GraphTexts{std::move(*nodes), std::move(*edges)};
}

}  // namespace vz
