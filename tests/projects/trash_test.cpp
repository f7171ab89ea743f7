// The trash: soft deletion, restore, the trash list, removal for good and the
// purge, each project removed whole or not at all.
#include "agent/live_stream.hpp"
#include "agent/tables.hpp"
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

class TrashTest : public ProjectStoreTest {
 protected:
  // A project with a row in each of the ten tables a removal clears.
  void full_project(const std::string& id) {
    ProjectSaveV2 s = full_save(id, {node("n", R"({"u":"images/a.png"})")}, {edge("e", "n", "n")});
    s.decision_records_json = R"([{"id":"d-)" + id + R"(","projectId":")" + id +
                              R"(","kind":"k","targetNodeId":"n","targetRevisionId":"r","outcome":"approved",)"
                              R"("entryPoint":"e","decidedBy":"user","executedBy":"user","displayFingerprint":"f",)"
                              R"("createdAt":1}])";
    s.operation_receipts_json = R"([{"operationId":"o-)" + id +
                                R"(","operationType":"t","inputFingerprint":"f","status":"committed",)"
                                R"("affectedNodeIds":[],"affectedRevisionIds":[],"decisionId":"d","createdAt":1}])";
    save(s);
    Db db = open();
    ASSERT_TRUE(ensure_live_stream_turns_table(db));
    ASSERT_TRUE(db.exec("CREATE TABLE IF NOT EXISTS agent_vnext_threads (project_id TEXT, thread_id TEXT)"));
    ASSERT_TRUE(db.execute("INSERT INTO live_stream_turns VALUES (?1, 't', 'th', '{}', 1)", id));
    ASSERT_TRUE(db.execute("INSERT INTO agent_vnext_threads VALUES (?1, 'th')", id));
    ASSERT_TRUE(create_project_backup(id));
  }

  int64_t rows_of(const std::string& id) {
    int64_t total = count("SELECT COUNT(*) FROM projects WHERE id = ?1", id);
    for (const char* table : {"project_image_refs", "project_node_image_refs", "project_nodes", "project_edges",
                              "project_decision_records", "zezaze_operation_receipts", "live_stream_turns",
                              "agent_vnext_threads", "project_backups"}) {
      total += count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE project_id = ?1", id);
    }
    return total;
  }
};

TEST_F(TrashTest, SoftDeletionMovesAProjectBetweenTheListsAndRestoreBringsItBack) {
  save(full_save("p"));
  ASSERT_TRUE(soft_delete_project("p"));
  EXPECT_TRUE(list_project_summaries()->empty());
  ASSERT_TRUE(rename_project_record("p", "Renamed", 200));
  auto trashed = list_deleted_projects();
  ASSERT_EQ(trashed->size(), 1u);
  EXPECT_EQ((*trashed)[0].name, "Project") << "the name it had when trashed";
  EXPECT_GT((*trashed)[0].deleted_at, 1'600'000'000'000);
  ASSERT_TRUE(restore_project("p"));
  EXPECT_EQ(list_project_summaries()->at(0).name, "Renamed");
  EXPECT_EQ(text("SELECT deleted_name FROM projects"), "");
  EXPECT_TRUE(soft_delete_project("nobody"));
}

// A failing move to the trash used to fall back to deleting the project for
// good; now the failure is answered and the project stays.
TEST_F(TrashTest, AFailedMoveToTheTrashLeavesTheProjectAsItWas) {
  save(full_save("p", {node("a")}));
  exec("CREATE TRIGGER no_trash BEFORE UPDATE OF deleted_at ON projects BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  auto trashed = soft_delete_project("p");
  ASSERT_FALSE(trashed);
  EXPECT_EQ(trashed.error(), "Failed to soft delete project: read-only");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes"), 1);
}

TEST_F(TrashTest, RemovalDeletesEveryRowOfTheProjectIncludingBackups) {
  full_project("p");
  full_project("other");
  ASSERT_GT(rows_of("p"), 9);
  ASSERT_TRUE(permanently_delete_project("p"));
  EXPECT_EQ(rows_of("p"), 0);
  EXPECT_EQ(rows_of("other"), 10);
  EXPECT_TRUE(delete_project_record("nothing-here"));
}

TEST_F(TrashTest, AFailingRemovalStepRemovesNothing) {
  full_project("p");
  exec("CREATE TRIGGER keep_edges BEFORE DELETE ON project_edges BEGIN SELECT RAISE(ABORT, 'busy disk'); END");
  auto removed = delete_project_record("p");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Failed to delete project edges: busy disk");
  EXPECT_EQ(rows_of("p"), 10);
}

TEST_F(TrashTest, TheTrashListSkipsRowsThatDoNotDecode) {
  save(full_save("a"));
  save(full_save("b"));
  exec("UPDATE projects SET deleted_at = 5, deleted_name = name");
  exec("UPDATE projects SET node_count = 'many' WHERE id = 'b'");
  testing::internal::CaptureStderr();
  auto trashed = list_deleted_projects();
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(trashed);
  ASSERT_EQ(trashed->size(), 1u);
  EXPECT_EQ(write_json(encode_json(*trashed)),
            R"([{"id":"a","name":"Project","deletedAt":5,"nodeCount":0,"createdAt":100,"updatedAt":200}])");
}

TEST_F(TrashTest, PurgeRemovesEachProjectWholeAndCountsOnlyCommittedRemovals) {
  for (const char* id : {"old", "stuck", "recent", "live"}) full_project(id);
  exec("UPDATE projects SET deleted_at = 10 WHERE id IN ('old', 'stuck')");
  exec("UPDATE projects SET deleted_at = 50 WHERE id = 'recent'");
  // The purge used to run each deletion on its own and count every project,
  // so a failure left half a project behind and was reported as purged.
  exec("CREATE TRIGGER keep_stuck BEFORE DELETE ON project_nodes WHEN OLD.project_id = 'stuck' "
       "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  testing::internal::CaptureStderr();
  auto purged = purge_deleted_projects(50);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(purged) << purged.error();
  EXPECT_EQ(*purged, 1);
  EXPECT_NE(err.find("Warning: Failed to purge project stuck: Failed to delete project nodes: locked"),
            std::string::npos)
      << err;
  EXPECT_EQ(rows_of("old"), 0);
  EXPECT_EQ(rows_of("stuck"), 10) << "kept whole, still in the trash";
  EXPECT_EQ(rows_of("recent"), 10) << "the cut-off is strict";

  exec("DROP TRIGGER keep_stuck");
  auto rest = purge_deleted_projects(std::nullopt);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, 2);
  EXPECT_EQ(rows_of("live"), 10);
  EXPECT_EQ(*purge_deleted_projects(std::nullopt), 0);
}

TEST_F(TrashTest, MissingAgentTablesHoldNoRowsToDelete) {
  save(full_save("p"));
  Db db = open();
  ASSERT_TRUE(delete_project_agent_rows(db, "p"));
  ASSERT_TRUE(db.exec("CREATE TABLE agent_brain_runs (other TEXT)"));
  auto broken = delete_project_agent_rows(db, "p");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "[AGENT_PERSISTENCE_DELETE] no such column: project_id");
  auto removed = delete_project_record("p");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(),
            "Failed to delete project agent tasks: [AGENT_PERSISTENCE_DELETE] no such column: project_id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

}  // namespace
}  // namespace vz::test
