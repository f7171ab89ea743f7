// The agent schema step and the removal of a project's agent rows.
#include "agent/agent_fixture.hpp"
#include "agent/tables.hpp"

#include <filesystem>

#include "storage/config.hpp"

namespace vz::test {
namespace {

using TablesTest = AgentTest;

TEST_F(TablesTest, OneRunCreatesTheWholeSetAndStampsTheVersionOnce) {
  {
    // The inner scope closes this connection before the counts below are taken.
    Db db = open();
    ASSERT_TRUE(ensure_agent_schema(db));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND (name LIKE 'agent%')"), 17);
  // Indexes that SQLite makes by itself for keys are named `sqlite_autoindex_...`, so this name
  // pattern counts only the ones created explicitly.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_agent%'"), 17);
  // `sqlite_master` keeps the text of each CREATE statement, which is how the unique indexes are
  // told apart. These 3 are part of the 17 counted above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_agent%' AND sql LIKE "
                  "'CREATE UNIQUE%'"),
            3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_persistence_metadata WHERE key = 'zezaze_agent_schema' AND value = '14'"), 1);
  // Makes the file look one version older. The next run must update that row in place: the two
  // counts after it would differ if a second row were added beside the first.
  exec("UPDATE agent_persistence_metadata SET value = '13'");
  {
    Db db = open();
    ASSERT_TRUE(ensure_agent_schema(db));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_persistence_metadata WHERE value = '14'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_persistence_metadata"), 1);
  // A dropped index is noticed and made again, even with the version current.
  exec("DROP INDEX idx_agent_vnext_threads_project_updated");
  // A plain list command is enough to bring the index back, since it runs the schema step before
  // reading. There are no threads yet, so it answers an empty list.
  EXPECT_EQ(answer("list_agent_turn_threads_vnext", R"({"projectId":"p"})"), "[]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_agent_vnext_threads_project_updated'"), 1);
  // Only two columns are given, so the `[]` found next must come from the column's default.
  exec("INSERT INTO agent_project_memory(project_id, updated_at) VALUES ('p', 1)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_project_memory WHERE memory_json = '[]'"), 1);
}

TEST_F(TablesTest, LoadsAndListsRunWhileAnotherConnectionWrites) {
  make_thread();
  Db writer = open();
  // `BEGIN IMMEDIATE` takes SQLite's single write lock at once, not at the first write. Any other
  // connection that tried to write before the COMMIT would be held off.
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(writer.exec("INSERT INTO agent_vnext_turn_events VALUES ('e','p','t1','turn','turn-started','{}',1)"));
  // With the version already current the schema step takes no write lock.
  EXPECT_EQ(answer("load_agent_turn_thread_vnext", R"({"projectId":"p","threadId":"t1"})").substr(0, 13), "{\"revision\":0");
  // The event inserted by the writer is not committed yet, so a reader on another connection must
  // not see it.
  EXPECT_EQ(answer("list_agent_turn_events_vnext", R"({"projectId":"p","threadId":"t1"})"), "[]");
  ASSERT_TRUE(writer.exec("COMMIT"));
}

// The commands keep their connection: after the storage root moved, or the file
// was replaced in place, a save still lands in the file now at the place.
TEST_F(TablesTest, TheKeptConnectionFollowsTheFileWhenTheDataFolderMoves) {
  // Running commands here first gives them a connection to the old file, which is what the rest of
  // the test tries to catch being reused.
  make_thread();
  auto copy = [](const std::string& from, const std::string& to) {
    auto source = Db::open(from);
    ASSERT_TRUE(source);
    ASSERT_TRUE(backup_database(*source, to));  // reads through the kept connection's log
  };
  // Reads the row through a fresh connection to the given path, so the answer doesn't depend on
  // the connection the commands keep. A failure yields -1, which matches no expected revision.
  auto revision_in = [](const std::string& path) -> int64_t {
    auto db = Db::open(path);
    auto value = db ? db->query_int64("SELECT revision FROM agent_vnext_threads WHERE id = 't1'") : fail(db.error());
    EXPECT_TRUE(value) << path;
    return value.value_or(-1);
  };
  // The save succeeds only if the file it reaches holds the expected revision, and the 13
  // characters kept are exactly `{"revision":` and one digit.
  auto resave = [&](int64_t expected) {
    return save("save_agent_turn_thread_vnext",
                {{"projectId", "p"}, {"threadJson", write_json(thread_doc())}, {"expectedRevision", expected}})
        .substr(0, 13);
  };
  // Taken before the configuration changes, because the same call answers the new location
  // afterwards.
  const std::string old_db = *resolve_project_db_path();
  // The storage root moves: a copy of the file in the new root's data folder, the old one kept.
  const std::string moved_root = home.path("moved-root");
  std::filesystem::create_directories(moved_root + "/data");
  copy(old_db, moved_root + "/data/projects.db");
  ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = moved_root}));
  const std::string new_db = *resolve_project_db_path();
  ASSERT_EQ(new_db, moved_root + "/data/projects.db");
  // Both files start at revision 0, so this answer alone can't tell which one was written. The two
  // reads after it do: a stale connection would leave 0 in the new file and 1 in the old.
  EXPECT_EQ(resave(0), "{\"revision\":1");
  EXPECT_EQ(revision_in(new_db), 1);
  EXPECT_EQ(revision_in(old_db), 0);

  // The path now stays the same while the file behind it changes. The copy carries revision 1, so
  // a save into the replaced file would also answer 2, but the file at the path would still read
  // 1.
  copy(new_db, new_db + ".new");
  std::filesystem::rename(new_db + ".new", new_db);
  EXPECT_EQ(resave(1), "{\"revision\":2");
  EXPECT_EQ(revision_in(new_db), 2);
}

TEST_F(TablesTest, AnIndexOverAForeignLayoutFailsWithSchema) {
  // A table of this name already exists without `project_id`, so the schema step fails when it
  // builds an index on that column. SQLite's own message is passed on under the SCHEMA code.
  exec("CREATE TABLE agent_vnext_threads (thread_id TEXT)");
  EXPECT_EQ(answer("list_agent_turn_threads_vnext", R"({"projectId":"p"})"),
            agent_error("SCHEMA", "no such column: project_id"));
}

TEST_F(TablesTest, AReadColumnOfAnotherStorageClassFailsTheWholeList) {
  make_thread();
  make_thread("t2");
  // SQLite stores text it cannot convert even in an integer column, so the row remains but its
  // revision can no longer be read as a number. The intact `t2` must not be listed alone, as that
  // would hide the damage.
  exec("UPDATE agent_vnext_threads SET revision = 'x' WHERE id = 't1'");
  EXPECT_EQ(answer("list_agent_turn_threads_vnext", R"({"projectId":"p"})").rfind("error: [AGENT_PERSISTENCE_LIST] ", 0), 0u);
  EXPECT_EQ(answer("load_agent_turn_thread_vnext", R"({"projectId":"p","threadId":"t1"})").rfind("error: [AGENT_PERSISTENCE_LOAD] ", 0), 0u);
}

TEST_F(TablesTest, ProjectRemovalEmptiesTheFourteenTablesAndKeepsMaturityRows) {
  // Every table gets one row for each of two projects, so the checks can tell a filtered deletion
  // from one that empties the table.
  for (const char* project : {"p", "q"}) {
    Db db = open();
    ASSERT_TRUE(ensure_agent_schema(db));
    for (const char* table : kAgentProjectTables) {
      // One row per table, filled through its column list so NOT NULL holds.
      auto columns = db.table_columns(table);
      ASSERT_TRUE(columns);
      std::string names, values;
      // Builds the two lists side by side. Columns `id, project_id` give the names `id,project_id`
      // and the values `'x',?1`.
      for (size_t i = 0; i < columns->size(); ++i) {
        names += (i ? "," : "") + (*columns)[i];
        values += (*columns)[i] == "project_id" ? std::string(i ? ",?1" : "?1") : std::string(i ? ",'x'" : "'x'");
      }
      // Replaces the leading `'x'`, three characters, with the project and table name, giving
      // `p-<table>` and `q-<table>`. Without this both projects would insert the same first column
      // and could collide on a key.
      if ((*columns)[0] != "project_id") values.replace(0, 3, "?1 || '-" + std::string(table) + "'");
      ASSERT_TRUE(db.execute("INSERT INTO " + std::string(table) + "(" + names + ") VALUES (" + values + ")", project))
          << table << ": " << db.error_text();
    }
  }
  // These two tables are not tied to a project in the removal, so their rows must survive it.
  exec("INSERT INTO agent_vnext_maturity_incidents VALUES ('i','run',1,'s','{}',1)");
  exec("INSERT INTO agent_vnext_maturity_candidate_days VALUES ('d','run',1,2,'{}',2)");
  {
    Db db = open();
    ASSERT_TRUE(delete_project_agent_rows(db, "p"));
  }
  for (const char* table : kAgentProjectTables) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE project_id = 'p'"), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE project_id = 'q'"), 1) << table;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_maturity_incidents") +
                count("SELECT COUNT(*) FROM agent_vnext_maturity_candidate_days"),
            2);
}

TEST_F(TablesTest, ProjectRemovalSkipsTablesTheFileNeverHad) {
  // The schema step is deliberately not run: the file holds just this one agent table, and removal
  // must pass over the absent ones without an error.
  exec("CREATE TABLE agent_vnext_threads (id TEXT, project_id TEXT)");
  exec("INSERT INTO agent_vnext_threads VALUES ('t', 'p')");
  Db db = open();
  ASSERT_TRUE(delete_project_agent_rows(db, "p"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_threads"), 0);
  // The trigger aborts any row deletion with its own text, which must come back under the DELETE
  // code.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON agent_vnext_threads BEGIN SELECT RAISE(ABORT, 'held'); END");
  // SQLite fires such triggers once per row, and the first removal emptied the table. Without a
  // new row the trigger would never run.
  exec("INSERT INTO agent_vnext_threads VALUES ('t', 'p')");
  auto refused = delete_project_agent_rows(db, "p");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "[AGENT_PERSISTENCE_DELETE] held");
}

}  // namespace
}  // namespace vz::test
