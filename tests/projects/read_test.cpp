// Reading a project: the graph from JSON columns or rebuilt from rows, the
// rebuilt texts (sorted keys, float forms, unreadable data as {}), and the
// failures that end the read.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

using ReadTest = ProjectStoreTest;

// There are two layers to check: the outer result holds a database or decode error, the inner
// optional is empty for an unknown id. Either one is reported here and answered with a default
// record, so the calling test goes on without dereferencing nothing.
ProjectRecord read(const std::string& id) {
  auto record = get_project_record(id);
  EXPECT_TRUE(record) << record.error();
  EXPECT_TRUE(record && record->has_value()) << id;
  return record && *record ? **record : ProjectRecord{};
}

TEST_F(ReadTest, AnUnknownIdAnswersNothingAndATrashedProjectIsReadLikeALiveOne) {
  // An unknown id is a success holding an empty optional, so callers must test both layers before
  // using the record.
  auto missing = get_project_record("nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  save(full_save("p", {node("a")}));
  exec("UPDATE projects SET deleted_at = 5 WHERE id = 'p'");
  EXPECT_EQ(read("p").name, "Project");
}

TEST_F(ReadTest, VersionOneTextsPassThroughAndVersionTwoReadsOnlyTheRows) {
  // Text that is not JSON comes back byte for byte, and so does the odd spacing in the edges: a
  // version-1 read does not parse or reformat these columns.
  insert_v1("old", "not json at all", R"([ {"id" : "e"} ])");
  ProjectRecord old = read("old");
  EXPECT_EQ(old.nodes_json, "not json at all");
  EXPECT_EQ(old.edges_json, R"([ {"id" : "e"} ])");
  EXPECT_EQ(old.decision_records_json, "[]");
  EXPECT_EQ(old.operation_receipts_json, "[]");

  save(full_save("v2"));
  // Plants a node in the old JSON column of a version-2 project that has no rows. If the read
  // still looked at that column, "stale" would show up in place of the empty array.
  exec("UPDATE projects SET nodes_json = '[{\"id\":\"stale\"}]' WHERE id = 'v2'");
  ProjectRecord fresh = read("v2");
  EXPECT_EQ(fresh.nodes_json, "[]");
  EXPECT_EQ(fresh.edges_json, "[]");
}

TEST_F(ReadTest, RebuiltNodesAndEdgesHaveEveryKeyInByteOrder) {
  // The key "a" occurs twice, and the later value "last" replaces the whole earlier object.
  V2NodeRow sized = node("b", R"({"z":1,"a":{"y":[1,2.5],"b":true},"a":"last"})", 120, -0.5);
  // These two sizes pin down the exponent forms of floats: 1e16 and 1e-6 are written without a
  // plus sign or padding, while 120 becomes 120.0.
  sized.width = 1e16;
  sized.height = 0.000001;
  sized.parent_id = "group";
  V2EdgeRow full_edge = edge("e1", "a", "b");
  full_edge.source_handle = "out";
  full_edge.type = "smooth";
  full_edge.data_json = R"({"label":"x\"y"})";
  save(full_save("p", {node("a", "not json"), sized, node("c", "42")}, {full_edge}));

  ProjectRecord r = read("p");
  // Unreadable data becomes {}, but 42 is valid JSON and is kept although it is not an object.
  // Absent sizes and parents are written as null instead of being left out.
  EXPECT_EQ(r.nodes_json,
            R"([{"data":{},"height":null,"id":"a","parentId":null,"position":{"x":0.0,"y":0.0},"type":"textNode",)"
            R"("width":null},)"
            R"({"data":{"a":"last","z":1},"height":1e-6,"id":"b","parentId":"group","position":{"x":120.0,"y":-0.5},)"
            R"("type":"textNode","width":1e16},)"
            R"({"data":42,"height":null,"id":"c","parentId":null,"position":{"x":0.0,"y":0.0},"type":"textNode",)"
            R"("width":null}])");
  EXPECT_EQ(r.edges_json,
            R"([{"data":{"label":"x\"y"},"id":"e1","source":"a","sourceHandle":"out","target":"b",)"
            R"("targetHandle":null,"type":"smooth"}])");
}

TEST_F(ReadTest, DataNestedTooDeeplyReadsAsAnEmptyObject) {
  // The limit lies between these two: 127 nested arrays are still read, 128 are not.
  const std::string ok_depth = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  // The "trail" node covers another way to be unreadable: a complete value followed by more text.
  save(full_save("p", {node("ok", ok_depth), node("deep", too_deep), node("trail", "{} x")}));
  ProjectRecord r = read("p");
  EXPECT_NE(r.nodes_json.find(R"("data":)" + ok_depth), std::string::npos);
  EXPECT_NE(r.nodes_json.find(R"({"data":{},"height":null,"id":"deep")"), std::string::npos);
  EXPECT_NE(r.nodes_json.find(R"({"data":{},"height":null,"id":"trail")"), std::string::npos);
}

TEST_F(ReadTest, NodesInsertedByDeltasComeLastInInsertOrder) {
  save(full_save("p", {node("a"), node("b")}));
  ProjectDeltaPayload d{"p", 300, 4, {}, {}};
  // z is inserted before m, so sorting by id would swap them. The update of a must not move it to
  // the end either.
  d.node_deltas.push_back(NodeDelta{"z", "insert"});
  d.node_deltas.push_back(NodeDelta{"m", "insert"});
  d.node_deltas.push_back(NodeDelta{"a", "update", std::nullopt, 5.0});
  ASSERT_TRUE(upsert_project_delta(d));
  auto ids = decode_json_text<std::vector<Json>>(read("p").nodes_json);
  ASSERT_TRUE(ids);
  std::vector<std::string> order;
  for (const auto& n : *ids) order.push_back(n["id"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "z", "m"}));
}

TEST_F(ReadTest, AColumnOfTheWrongKindFailsTheWholeRead) {
  save(full_save("p", {node("a")}));
  // The word cannot be converted to a number, so SQLite stores it as text even in a numeric
  // column. The index in the error counts from 0.
  exec("UPDATE project_nodes SET position_x = 'left' WHERE node_id = 'a'");
  auto r = get_project_record("p");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to decode node row: Invalid column type Text at index: 2, name: position_x");

  // Rows whose data is canonical but whose other columns are not what the store
  // writes fail with the column's own error, whichever column it is.
  struct Case {
    const char* change;
    const char* error;
  };
  // CAST of a blob to TEXT keeps the bytes unchecked, which is how invalid UTF-8 gets into a text
  // column. C0AF is an overlong form, EDA080 a surrogate and F4908080 lies above U+10FFFF, so a
  // check of lead and continuation bytes alone would let these three through.
  const Case cases[] = {
      {"UPDATE project_nodes SET node_type = CAST(X'C0AF' AS TEXT)",
       "Failed to decode node row: Invalid UTF-8 text at index: 1, name: node_type"},
      {"UPDATE project_nodes SET parent_id = CAST(X'61FF' AS TEXT)",
       "Failed to decode node row: Invalid UTF-8 text at index: 6, name: parent_id"},
      {"UPDATE project_nodes SET node_id = CAST(X'EDA080' AS TEXT) WHERE node_id = 'b'",
       "Failed to decode node row: Invalid UTF-8 text at index: 0, name: node_id"},
      {"UPDATE project_nodes SET width = 'wide'", "Failed to decode node row: Invalid column type Text at index: 4, name: width"},
      {"UPDATE project_nodes SET data_json = X'7B7D'", "Failed to decode node row: Invalid column type Blob at index: 7, name: data_json"},
      {"UPDATE project_edges SET target_handle = CAST(X'F4908080' AS TEXT)",
       "Failed to decode edge row: Invalid UTF-8 text at index: 4, name: target_handle"},
      {"UPDATE project_edges SET type = X'00'", "Failed to decode edge row: Invalid column type Blob at index: 5, name: type"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case damages a project of its own, so an earlier case's rows cannot cause the error
    // that a later one expects.
    const std::string id = "bad" + std::to_string(n++);
    save(full_save(id, {node("a"), node("b")}, {edge("e", "a", "b")}));
    // Limits the change to this case's project. The change for node_id already has a WHERE, so it
    // is extended with AND; the others get their own WHERE.
    exec(std::string(c.change) + (std::string(c.change).find("WHERE") == std::string::npos ? " WHERE " : " AND ") +
         "project_id = '" + id + "'");
    auto bad = get_project_record(id);
    ASSERT_FALSE(bad) << c.change;
    EXPECT_EQ(bad.error(), c.error) << c.change;
  }

  save(full_save("q"));
  // created_at is the twelfth column named here, hence index 11. The NULL in raw_user_expression,
  // at index 10, is accepted, as the error names the column after it.
  exec("INSERT INTO project_decision_records (id, project_id, kind, target_node_id, target_revision_id, outcome, "
       "entry_point, decided_by, executed_by, display_fingerprint, raw_user_expression, created_at) "
       "VALUES ('d', 'q', 'k', 'n', 'r', 'o', 'e', 'u', 'u', 'f', NULL, 'noon')");
  auto q = get_project_record("q");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error(),
            "Failed to decode project decision record row: Invalid column type Text at index: 11, name: created_at");
}


// Rows written now are stored sorted and compact, so the read copies them;
// a row from another writer is still read in that form.
TEST_F(ReadTest, StoredDataIsCanonicalAndOlderRowsAreCanonicalisedOnRead) {
  save(full_save("p", {node("new", R"({"b":1, "a":{"y":"\u0041","x":[1.50]}})")}));
  EXPECT_EQ(text("SELECT data_json FROM project_nodes WHERE node_id = 'new'"), R"({"a":{"x":[1.5],"y":"A"},"b":1})");
  // Inserting by SQL goes around the store's own rewriting, so this row keeps its spaces, key
  // order and duplicate key until it is read.
  exec("INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES ('p', 'old', 't', ?1)",
       std::string(" {\"z\" : 1e2, \"a\" : \"\\u00e9\", \"a\" : \"last\"} "));
  exec("INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES ('p', 'bad', 't', 'not json')");
  // Compact and sorted, yet not the stored form: an escaped slash, "-0", a long float.
  exec("INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES ('p', 'near', 't', ?1)",
       std::string(R"({"a":"\/","b":-0,"c":1.50})"));
  // The remaining checks look for fragments, since one read returns all four nodes in a single
  // text. For "old", 1e2 comes out as 100.0 and the second "a" wins; for "near", -0 comes out as
  // 0.
  const std::string nodes = read("p").nodes_json;
  EXPECT_NE(nodes.find(R"({"data":{"a":{"x":[1.5],"y":"A"},"b":1},)"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find(R"({"data":{"a":"last","z":100.0},)"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find(R"({"data":{},"height":null,"id":"bad")"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find(R"({"data":{"a":"/","b":0,"c":1.5},"height":null,"id":"near")"), std::string::npos) << nodes;
  EXPECT_EQ(text("SELECT data_json FROM project_nodes WHERE node_id = 'old'"),
            " {\"z\" : 1e2, \"a\" : \"\\u00e9\", \"a\" : \"last\"} ")
      << "a read writes nothing";
}

}  // namespace
}  // namespace vz::test
