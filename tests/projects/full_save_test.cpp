// The two whole-project saves: graph rows (version 2) and JSON columns
// (version 1), each all-or-nothing.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

using FullSaveTest = ProjectStoreTest;

// Checks the two saves by reading the stored tables back with SQL. The row save replaces node and
// edge rows and leaves the JSON columns of an existing project alone; the JSON save does the
// reverse, and also refreshes the media references. v1_record() builds the input of the JSON save,
// while full_save() from the fixture builds that of the row save. Refused saves are followed by
// reads of the earlier state, which must be unchanged.
ProjectRecord v1_record(const std::string& id, std::string nodes, std::string history = "{}") {
  return ProjectRecord{id, "V1", 1, 2, 1, std::move(nodes), "[]", "{}", std::move(history), "", ""};
}

TEST_F(FullSaveTest, ANewProjectGetsRowsAndEmptyJsonColumns) {
  save(full_save("p", {node("a"), node("b")}, {edge("e", "a", "b")}));
  // One string covers three columns: "[]" for nodes, "[]" for edges, then version 2. No WHERE is
  // needed with a single project in the store.
  EXPECT_EQ(text("SELECT nodes_json || edges_json || schema_version FROM projects"), "[][]2");
  EXPECT_EQ(column("SELECT node_id FROM project_nodes ORDER BY rowid"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_edges"), 1);
}

TEST_F(FullSaveTest, SavingAVersionOneProjectKeepsItsJsonAndMovesItToRows) {
  insert_v1("p", R"([{"id":"old"}])", "[]");
  save(full_save("p", {node("a")}));
  // The old node JSON is still there, followed by the new version 2; the row save neither clears
  // nor rewrites it.
  EXPECT_EQ(text("SELECT nodes_json || schema_version FROM projects"), R"([{"id":"old"}]2)");
  EXPECT_EQ(column("SELECT node_id FROM project_nodes"), (std::vector<std::string>{"a"}));
}

TEST_F(FullSaveTest, ARepeatedIdLeavesTheProjectAsItWas) {
  save(full_save("p", {node("old")}));
  // The second "a" breaks the unique key only once inserting has begun, so the earlier writes of
  // this save have to be undone too. The changed name shows whether the projects row is covered as
  // well as the node rows.
  ProjectSaveV2 twice = full_save("p", {node("a"), node("a")});
  twice.name = "Renamed";
  auto saved = upsert_project_record_v2(twice);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "Failed to insert node a: UNIQUE constraint failed: project_nodes.project_id, project_nodes.node_id");
  EXPECT_EQ(column("SELECT node_id FROM project_nodes"), (std::vector<std::string>{"old"}));
  EXPECT_EQ(text("SELECT name FROM projects"), "Project");

  ProjectSaveV2 foreign = full_save("p", {node("a")});
  // The record names project "other" while the save is for "p", which refuses the whole save,
  // including its valid node.
  foreign.decision_records_json =
      R"([{"id":"d","projectId":"other","kind":"k","targetNodeId":"a","targetRevisionId":"r","outcome":"approved",)"
      R"("entryPoint":"e","decidedBy":"user","executedBy":"user","displayFingerprint":"f","createdAt":1}])";
  saved = upsert_project_record_v2(foreign);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Project decision records do not belong to the target project");
  EXPECT_EQ(column("SELECT node_id FROM project_nodes"), (std::vector<std::string>{"old"}));
}

TEST_F(FullSaveTest, EmptyListsRemoveEveryRowAndATrashedProjectStaysTrashed) {
  // An edge from a node to itself is accepted, so one node is enough to fill both tables.
  save(full_save("p", {node("a")}, {edge("e", "a", "a")}));
  exec("UPDATE projects SET deleted_at = 9, deleted_name = 'Project'");
  save(full_save("p"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes") + count("SELECT COUNT(*) FROM project_edges"), 0);
  EXPECT_EQ(count("SELECT deleted_at FROM projects"), 9);
}

TEST_F(FullSaveTest, TheWholeDocumentSaveWritesOnlyJsonColumnsAndReferences) {
  save(full_save("p", {node("row")}));
  // "p" is already at version 2. The JSON save replaces nodes_json but neither lowers the version
  // nor touches the node row.
  ASSERT_TRUE(upsert_project_record(v1_record("p", R"([{"id":"json"}])")));
  EXPECT_EQ(text("SELECT nodes_json || schema_version FROM projects"), R"([{"id":"json"}]2)");
  EXPECT_EQ(column("SELECT node_id FROM project_nodes"), (std::vector<std::string>{"row"}));

  // Unparsable node JSON is stored as given, at version 1 for a new project, and simply yields no
  // references.
  ASSERT_TRUE(upsert_project_record(v1_record("q", "{broken")));
  EXPECT_EQ(text("SELECT nodes_json || schema_version FROM projects WHERE id = 'q'"), "{broken1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_image_refs WHERE project_id = 'q'"), 0);

  // images/a.png occurs in the nodes and in a past snapshot but is listed once. The future
  // snapshot's __img_ref__:0 means pool entry 0, videos/pooled.mp4. The path under "other" is left
  // out, since it lies outside the snapshots and the pool.
  const std::string history =
      R"({"past":[{"nodes":[{"data":{"imageUrl":"images/a.png"}},{"data":{"imageUrl":"images/past.png"}}]}],)"
      R"("future":[{"nodes":[{"data":{"u":"__img_ref__:0"}}]}],"imagePool":["videos/pooled.mp4"],)"
      R"("other":"images/not-a-snapshot.png"})";
  ASSERT_TRUE(upsert_project_record(v1_record("r", R"([{"data":{"imageUrl":"images/a.png"}}])", history)));
  auto refs = column("SELECT path FROM project_image_refs WHERE project_id = 'r' ORDER BY path");
  EXPECT_EQ(refs, (std::vector<std::string>{"images/a.png", "images/past.png", "videos/pooled.mp4"}));
}

}  // namespace
}  // namespace vz::test
