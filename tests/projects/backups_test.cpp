// Backups: what a backup holds, keeping the newest, and restoring, which for a
// project stored as rows puts the backed-up graph back as rows.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

using BackupTest = ProjectStoreTest;

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failure the
// caller goes on with an empty id.
std::string backup_of(const std::string& project_id) {
  auto id = create_project_backup(project_id);
  EXPECT_TRUE(id) << id.error();
  return id ? *id : "";
}

// A project that was never saved and one in the trash get the same error, and neither leaves a
// backup row.
TEST_F(BackupTest, ABackupNeedsALiveProject) {
  for (const char* id : {"nobody", "trashed"}) {
    if (std::string(id) == "trashed") {
      save(full_save(id));
      exec("UPDATE projects SET deleted_at = 1");
    }
    auto made = create_project_backup(id);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Failed to read project for backup: Query returned no rows");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_backups"), 0);
}

TEST_F(BackupTest, CleanupKeepsTheNewestAndListsNewestFirst) {
  save(full_save("p"));
  save(full_save("q"));
  const std::string q_backup = backup_of("q");
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(backup_of("p"));
    // Times are set by hand, 1000 to 1003, because backups made in quick succession could share a
    // time and leave "newest" undecided. ids[0] is the oldest.
    exec("UPDATE project_backups SET created_at = ?1 WHERE backup_id = ?2", int64_t{1000 + i}, ids.back());
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0].size(), 36u);
  // A negative count removes nothing; it is not taken as 0, which below removes all.
  EXPECT_EQ(*cleanup_old_backups("p", -1), 0);
  // Four backups, three kept: ids[0], from time 1000, goes. The list then runs ids[3], ids[2],
  // ids[1].
  EXPECT_EQ(*cleanup_old_backups("p", 3), 1);
  auto listed = list_project_backups("p");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].backup_id, ids[3]);
  EXPECT_EQ((*listed)[2].backup_id, ids[1]);
  EXPECT_EQ((*listed)[0].backup_name, "Project");
  EXPECT_EQ(*cleanup_old_backups("p", 0), 3);
  EXPECT_EQ(list_project_backups("q")->at(0).backup_id, q_backup) << "other projects keep theirs";
  // An unknown project has an empty list, not an error.
  EXPECT_EQ(write_json(encode_json(*list_project_backups("nobody"))), "[]");
}

TEST_F(BackupTest, RestoringAVersionOneProjectBringsBackItsJsonColumns) {
  insert_v1("old", R"([{"id":"a"}])", "[]");
  exec("UPDATE projects SET color = 'red', node_count = 4 WHERE id = 'old'");
  const std::string backup = backup_of("old");
  exec("UPDATE projects SET nodes_json = '[]', viewport_json = 'moved', name = 'Renamed' WHERE id = 'old'");
  ASSERT_TRUE(restore_project_backup(backup));
  // Joined in one text: nodes "[{"id":"a"}]" and viewport "{}" come back from the backup, while
  // the name stays "Renamed", so a restore does not undo a rename.
  EXPECT_EQ(text("SELECT nodes_json || viewport_json || name || color || node_count FROM projects"),
            R"([{"id":"a"}]{}Renamedred4)");
  // The restore stamps the project with the current time in milliseconds.
  EXPECT_GT(count("SELECT updated_at FROM projects"), 1'600'000'000'000);

  auto missing = restore_project_backup("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read backup: Query returned no rows");
}

// Backups of projects stored as rows used to copy only the unused JSON
// columns ("[]"), and restoring them changed nothing the reader returns.
TEST_F(BackupTest, AProjectStoredAsRowsIsBackedUpAndRestoredWithItsGraph) {
  save(full_save("p", {node("a", R"({"imageUrl":"images/a.png"})", 1, 2), node("b")}, {edge("e", "a", "b")}));
  const std::string before = (*get_project_record("p"))->nodes_json;
  const std::string backup = backup_of("p");
  // The backup holds the graph as the reader gives it, text for text.
  EXPECT_EQ(text("SELECT nodes_json FROM project_backups"), before);

  // This save swaps in node c, drops the edge and changes the image, so the restore has to remove
  // rows as well as add them, in the image references too.
  save(full_save("p", {node("c", R"({"imageUrl":"images/c.png"})")}));
  ASSERT_TRUE(restore_project_backup(backup));
  auto restored = get_project_record("p");
  EXPECT_EQ((*restored)->nodes_json, before);
  EXPECT_EQ(column("SELECT edge_id FROM project_edges"), std::vector<std::string>{"e"});
  EXPECT_EQ(column("SELECT path FROM project_image_refs"), std::vector<std::string>{"images/a.png"});
  // The graph went back into rows; the project did not fall back to JSON columns.
  EXPECT_EQ(count("SELECT schema_version FROM projects"), 2);
}

TEST_F(BackupTest, AnUnreadableBackupGraphNeverReplacesTheRows) {
  save(full_save("p", {node("a")}));
  const std::string backup = backup_of("p");
  // Only the nodes are spoiled. The restore must still leave everything as it was, the viewport
  // included, and not apply the parts that do read.
  exec("UPDATE project_backups SET nodes_json = 'garbage'");
  auto restored = restore_project_backup(backup);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(),
            "Failed to restore backup: the backup's nodes do not read: expected value at line 1 column 1");
  EXPECT_EQ(column("SELECT node_id FROM project_nodes"), std::vector<std::string>{"a"});
  EXPECT_EQ(text("SELECT viewport_json FROM projects"), R"({"x":0,"y":0,"zoom":1})");
}

}  // namespace
}  // namespace vz::test
