// The delta save: each node and edge operation, one transaction for the whole
// delta, and the deltas that must fail so the web side sends a full save.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

// Tests start from project p with node a, whose columns are all filled, node b with defaults, and
// edge e from a to b. Filled columns matter: an update that wrongly cleared one would show.
class DeltaTest : public ProjectStoreTest {
 protected:
  // Also called in the middle of a test to put the rows back; the full save replaces whatever the
  // last case left.
  void SetUp() override {
    V2NodeRow a = node("a", R"({"v":1})", 1, 2);
    a.width = 10;
    a.height = 20;
    a.parent_id = "g";
    save(full_save("p", {a, node("b")}, {edge("e", "a", "b")}));
  }

  // 999 is the new update time and 7 the node count. Neither fits the saved rows, so a test can
  // see that they were taken from the delta.
  static ProjectDeltaPayload delta(std::vector<NodeDelta> nodes, std::vector<EdgeDelta> edges = {}) {
    return ProjectDeltaPayload{"p", 999, 7, std::move(nodes), std::move(edges)};
  }

  // node_type, x, y, width, height, parent, data of node `id`
  std::string node_columns(const std::string& id) {
    // NULL is shown as N because in SQLite joining text with a NULL makes the whole result NULL.
    // Positions and sizes are stored as reals, so 1 reads as 1.0.
    return text("SELECT node_type || '|' || position_x || '|' || position_y || '|' || IFNULL(width, 'N') || '|' || "
                "IFNULL(height, 'N') || '|' || IFNULL(parent_id, 'N') || '|' || data_json FROM project_nodes "
                "WHERE project_id = 'p' AND node_id = ?1",
                id);
  }
  std::string edge_columns(const std::string& id) {
    return text("SELECT source || '|' || target || '|' || IFNULL(source_handle, 'N') || '|' || "
                "IFNULL(target_handle, 'N') || '|' || IFNULL(type, 'N') || '|' || data_json FROM project_edges "
                "WHERE project_id = 'p' AND edge_id = ?1",
                id);
  }
};

NodeDelta update(std::string id) { return NodeDelta{std::move(id), "update"}; }

TEST_F(DeltaTest, AnEmptyDeltaStillUpdatesTheProjectRow) {
  ASSERT_TRUE(upsert_project_delta(delta({})));
  // The count is stored as sent: 7, although two nodes exist.
  EXPECT_EQ(text("SELECT updated_at || '|' || node_count || '|' || schema_version FROM projects"), "999|7|2");
}

TEST_F(DeltaTest, NodeUpdatesTouchOnlyTheColumnsTheyCarry) {
  struct Case {
    const char* name;
    NodeDelta change;
    const char* columns;
  };
  // A field left unset means "leave the column alone".
  NodeDelta only_x = update("a");
  only_x.position_x = 50;
  NodeDelta only_height = update("a");
  only_height.height = 99;
  // An unset parent alone could mean "no change" or "no parent"; the flag decides. Set, it clears
  // the parent, and false keeps it. A parent that is given is written even without the flag, as
  // new_parent shows.
  NodeDelta detach = update("a");
  detach.parent_id_changed = true;
  NodeDelta null_parent_unchanged = update("a");
  null_parent_unchanged.parent_id_changed = false;
  NodeDelta new_parent = update("a");
  new_parent.parent_id = "h";
  // The data is stored as sent, without being parsed.
  NodeDelta data = update("a");
  data.data_json = "not json";
  // A node converted to another type in place used to keep its old type.
  NodeDelta retyped = update("a");
  retyped.node_type = "imageNode";
  // Each expected text differs from the starting "textNode|1.0|2.0|10.0|20.0|g|{"v":1}" in one
  // place at most: x turns 1.0 into 50.0, detach turns g into N.
  const Case cases[] = {
      {"x", only_x, "textNode|50.0|2.0|10.0|20.0|g|{\"v\":1}"},
      {"height", only_height, "textNode|1.0|2.0|10.0|99.0|g|{\"v\":1}"},
      {"detach", detach, "textNode|1.0|2.0|10.0|20.0|N|{\"v\":1}"},
      {"parent kept", null_parent_unchanged, "textNode|1.0|2.0|10.0|20.0|g|{\"v\":1}"},
      {"parent", new_parent, "textNode|1.0|2.0|10.0|20.0|h|{\"v\":1}"},
      {"data", data, "textNode|1.0|2.0|10.0|20.0|g|not json"},
      {"type", retyped, "imageNode|1.0|2.0|10.0|20.0|g|{\"v\":1}"},
  };
  for (const auto& c : cases) {
    SetUp();  // the same starting rows for every case
    ASSERT_TRUE(upsert_project_delta(delta({c.change}))) << c.name;
    EXPECT_EQ(node_columns("a"), c.columns) << c.name;
  }
}

TEST_F(DeltaTest, InsertsTakeDefaultsAndDeletesLeaveTheEdges) {
  NodeDelta bare{"n", "insert"};
  // A delete goes by the id; the type and position sent with it do not matter.
  NodeDelta gone{"b", "delete", "ignored", 1.0};
  ASSERT_TRUE(upsert_project_delta(delta({bare, gone})));
  EXPECT_EQ(node_columns("n"), "unknown|0.0|0.0|N|N|N|{}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes WHERE node_id = 'b'"), 0);
  // Edge e still points at the deleted b. Deleting a node does not delete its edges, so a delta
  // has to carry those deletes itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_edges WHERE edge_id = 'e'"), 1);
}

TEST_F(DeltaTest, EdgeInsertsAndUpdatesWriteEveryColumn) {
  EdgeDelta insert{"f", "insert"};
  // Edge updates are not partial, unlike node updates. The source is left unset here, so the
  // stored "a" becomes an empty text: "|c|N|N|step|{}".
  EdgeDelta rewrite{"e", "update"};
  rewrite.target = "c";
  rewrite.type = "step";
  ASSERT_TRUE(upsert_project_delta(delta({}, {insert, rewrite})));
  EXPECT_EQ(edge_columns("f"), "||N|N|N|{}");
  EXPECT_EQ(edge_columns("e"), "|c|N|N|step|{}");
  ASSERT_TRUE(upsert_project_delta(delta({}, {EdgeDelta{"f", "delete"}})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_edges WHERE edge_id = 'f'"), 0);
}

TEST_F(DeltaTest, AFailingDeltaAfterThreeGoodOnesPersistsNone) {
  NodeDelta moved = update("a");
  moved.position_x = 500;
  NodeDelta retitled = update("b");
  retitled.data_json = R"({"title":"new"})";
  NodeDelta added{"c", "insert"};
  // Node a exists already, so this last insert breaks the unique key after three changes have gone
  // through.
  NodeDelta duplicate{"a", "insert"};
  ProjectDeltaPayload d = delta({moved, retitled, added, duplicate});
  d.viewport_json = "changed";
  auto saved = upsert_project_delta(d);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to insert node a: UNIQUE constraint failed: project_nodes.project_id, "
                           "project_nodes.node_id");
  EXPECT_EQ(node_columns("a"), "textNode|1.0|2.0|10.0|20.0|g|{\"v\":1}");
  EXPECT_EQ(node_columns("b"), "textNode|0.0|0.0|N|N|N|{}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes WHERE node_id = 'c'"), 0);
  // Time 200 and the first viewport, joined: the project row is rolled back along with the nodes.
  EXPECT_EQ(text("SELECT updated_at || viewport_json FROM projects"), R"(200{"x":0,"y":0,"zoom":1})");
}

TEST_F(DeltaTest, OpsAreComparedExactly) {
  NodeDelta capital{"a", "Update"};
  capital.position_x = 3;
  auto saved = upsert_project_delta(delta({capital}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Unknown node delta op: Update");
  auto edge_saved = upsert_project_delta(delta({}, {EdgeDelta{"e", "remove"}}));
  ASSERT_FALSE(edge_saved);
  EXPECT_EQ(edge_saved.error(), "Unknown edge delta op: remove");
  // Still the time of the full save, so neither refused delta touched the project row.
  EXPECT_EQ(count("SELECT updated_at FROM projects"), 200);
}

TEST_F(DeltaTest, PresenceDecidesWhichDocumentsAreReplaced) {
  ProjectDeltaPayload d = delta({});
  // An empty text is a value that was sent, so it replaces the old viewport; only an absent field
  // leaves a document alone.
  d.viewport_json = "";
  d.history_json = R"({"imagePool":[]})";
  ASSERT_TRUE(upsert_project_delta(d));
  EXPECT_EQ(text("SELECT viewport_json FROM projects"), "");
  EXPECT_EQ(text("SELECT history_json FROM projects"), R"({"imagePool":[]})");
  EXPECT_EQ(text("SELECT designer_json FROM projects"), "") << "absent: unchanged";
}

TEST_F(DeltaTest, ATrashedProjectTakesTheDeltaAndStaysInTheTrash) {
  exec("UPDATE projects SET deleted_at = 5, deleted_name = 'Project'");
  ASSERT_TRUE(upsert_project_delta(delta({NodeDelta{"n", "insert"}})));
  // Applying the delta does not bring the project back: the deletion time stays as set.
  EXPECT_EQ(count("SELECT deleted_at FROM projects"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes WHERE node_id = 'n'"), 1);
}

// A delta used to be applied to any id: for a missing project it left orphan
// rows, and for a project still in JSON columns it made the few delta rows the
// whole graph (the reader switches to rows at version 2). Both now fail, which
// makes the web side send a full save.
TEST_F(DeltaTest, ADeltaForAMissingOrJsonColumnProjectFailsAndWritesNothing) {
  ProjectDeltaPayload orphan = delta({NodeDelta{"x", "insert"}});
  orphan.project_id = "ghost";
  auto saved = upsert_project_delta(orphan);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to apply delta: project ghost not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes WHERE project_id = 'ghost'"), 0);

  insert_v1("old", R"([{"id":"a1"},{"id":"a2"}])", "[]");
  ProjectDeltaPayload on_old = delta({NodeDelta{"a3", "insert"}});
  on_old.project_id = "old";
  saved = upsert_project_delta(on_old);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to apply delta: project old still keeps its graph in JSON columns");
  // The version must stay 1: at 2 the reader would look for rows, find none and return an empty
  // graph instead of a1 and a2.
  EXPECT_EQ(count("SELECT schema_version FROM projects WHERE id = 'old'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes WHERE project_id = 'old'"), 0);
  auto read = get_project_record("old");
  EXPECT_EQ((*read)->nodes_json, R"([{"id":"a1"},{"id":"a2"}])");
}

TEST_F(DeltaTest, LedgersAreReplacedOnlyWhenSent) {
  ProjectDeltaPayload d = delta({});
  d.operation_receipts_json = R"([{"operationId":"o","operationType":"t","inputFingerprint":"f","status":"committed",)"
                              R"("affectedNodeIds":["a"],"affectedRevisionIds":[],"decisionId":"d","createdAt":1}])";
  ASSERT_TRUE(upsert_project_delta(d));
  // This delta does not mention the receipts, so the one written before it stays.
  ASSERT_TRUE(upsert_project_delta(delta({})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM zezaze_operation_receipts"), 1);
  // An empty list is sent, not absent, and so clears the ledger.
  d.operation_receipts_json = "[]";
  ASSERT_TRUE(upsert_project_delta(d));
  EXPECT_EQ(count("SELECT COUNT(*) FROM zezaze_operation_receipts"), 0);
}

}  // namespace
}  // namespace vz::test
