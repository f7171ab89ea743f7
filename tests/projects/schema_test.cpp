// The schema step on fresh and old files: what is created, the column
// additions in order, the NULL repair, and which failures end the step.
#include <filesystem>

#include "platform/folders.hpp"
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

// An old file placed where the first open looks for it.
Db old_file() {
  std::filesystem::create_directories(*app_data_dir());
  auto db = Db::open(*app_data_dir() + "/projects.db");
  EXPECT_TRUE(db);
  return std::move(*db);
}

std::vector<std::string> names(Db& db, const char* type) {
  std::vector<std::string> out;
  auto stmt = db.query("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name",
                       std::string(type));
  while (*stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}

using SchemaTest = ProjectStoreTest;

TEST_F(SchemaTest, AFreshFileGetsEveryTableIndexAndColumn) {
  Db db = open();
  EXPECT_EQ(names(db, "table"),
            (std::vector<std::string>{"image_assets", "project_backups", "project_decision_records", "project_edges",
                                      "project_image_refs", "project_node_image_refs", "project_nodes", "projects",
                                      "zezaze_operation_receipts"}));
  EXPECT_EQ(names(db, "index"),
            (std::vector<std::string>{"idx_image_assets_md5", "idx_image_assets_path", "idx_project_backups_pid",
                                      "idx_project_decision_records_project_created", "idx_project_edges_pid",
                                      "idx_project_image_refs_path", "idx_project_node_image_refs_ref",
                                      "idx_project_nodes_pid",
                                      "idx_projects_updated_at", "idx_zezaze_operation_receipts_project_created"}));
  EXPECT_EQ(*db.table_columns("projects"),
            (std::vector<std::string>{"id", "name", "created_at", "updated_at", "node_count", "nodes_json",
                                      "edges_json", "viewport_json", "history_json", "designer_json", "color",
                                      "schema_version", "deleted_at", "deleted_name"}));
}

TEST_F(SchemaTest, AnOldFileGainsTheMissingColumnsInOrderAndItsNullsAreRepaired) {
  {
    Db db = old_file();
    ASSERT_TRUE(db.exec(
        "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, nodes_json TEXT, edges_json TEXT, viewport_json TEXT NOT NULL DEFAULT '{}', "
        "history_json TEXT NOT NULL DEFAULT '{}');"
        "INSERT INTO projects (id, name, created_at, updated_at, nodes_json, edges_json) "
        "VALUES ('old', 'Old', 1, 2, NULL, '[1]');"
        "CREATE TABLE image_assets (asset_id TEXT PRIMARY KEY, file_path TEXT NOT NULL, md5_hash TEXT NOT NULL, "
        "file_size INTEGER NOT NULL DEFAULT 0, mime_type TEXT NOT NULL DEFAULT 'image/png', "
        "created_at INTEGER NOT NULL, last_verified_at INTEGER, source_hint TEXT NOT NULL DEFAULT '')"));
  }
  testing::internal::CaptureStderr();
  Db db = open();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Found 1 projects with NULL nodes_json/edges_json, migrating...\nMigration completed successfully\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(*db.table_columns("projects"),
            (std::vector<std::string>{"id", "name", "created_at", "updated_at", "nodes_json", "edges_json",
                                      "viewport_json", "history_json", "node_count", "designer_json", "color",
                                      "schema_version", "deleted_at", "deleted_name"}));
  auto row = db.query(
      "SELECT node_count, designer_json, color, schema_version, deleted_at IS NULL, deleted_name, nodes_json, "
      "edges_json FROM projects WHERE id = 'old'");
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(row->column_int64(0), 0);
  EXPECT_EQ(row->column_text(1), "");
  EXPECT_EQ(row->column_text(2), "");
  EXPECT_EQ(row->column_int64(3), 1);
  EXPECT_EQ(row->column_int64(4), 1);
  EXPECT_EQ(row->column_text(5), "");
  EXPECT_EQ(row->column_text(6), "[]");
  EXPECT_EQ(row->column_text(7), "[1]");
  EXPECT_EQ(db.table_columns("image_assets")->back(), "original_path");
}

TEST_F(SchemaTest, OnlyTheFatalColumnFailuresEndTheSchemaStep) {
  // SQLite names are case-insensitive but the check is not: an upper-case
  // column makes the addition fail as a duplicate.
  struct Case {
    const char* extra_column;
    const char* warning;
    bool graph_tables;
  };
  const Case cases[] = {
      {"COLOR", "Warning: Failed to ensure projects table: Failed to add color column: duplicate column name: color",
       false},
      {"DELETED_AT", "Warning: Failed to add deleted_at column: duplicate column name: deleted_at", true},
  };
  for (const auto& c : cases) {
    TempHome fresh;
    {
      Db db = old_file();
      ASSERT_TRUE(db.exec("CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at INTEGER NOT "
                          "NULL, updated_at INTEGER NOT NULL, node_count INTEGER NOT NULL DEFAULT 0, "
                          "designer_json TEXT NOT NULL DEFAULT '', " +
                          std::string(c.extra_column) + " TEXT)"));
    }
    testing::internal::CaptureStderr();
    auto db = open_project_store();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db) << "the connection is handed out all the same";
    EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    EXPECT_EQ(*db->table_exists("project_nodes"), c.graph_tables) << c.extra_column;
    EXPECT_EQ(*db->table_exists("project_backups"), c.graph_tables) << c.extra_column;
    EXPECT_EQ(*db->table_exists("image_assets"), c.graph_tables) << c.extra_column;
  }
}

TEST_F(SchemaTest, ReopeningASettledFilePrintsNothing) {
  (void)open();
  (void)open();  // moves the file into the data folder
  testing::internal::CaptureStderr();
  Db db = open();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vz::test
