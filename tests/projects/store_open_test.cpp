// Where the opener finds projects.db, how it moves the file into the storage
// root's data folder, and the connection settings it hands out.
#include <chrono>
#include <filesystem>
#include <thread>

#include "storage/placement.hpp"
#include "storage/config.hpp"
#include "platform/folders.hpp"
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

std::string app_data_db() { return *app_data_dir() + "/projects.db"; }
std::string default_data_db() { return data_folder_of(*default_storage_root()) + "/projects.db"; }

void configure_root(const std::string& root) {
  StorageConfig config;
  config.storage_root = root;
  ASSERT_TRUE(write_storage_config(config));
}

int64_t pragma(Db& db, const char* sql) { return *db.query_int64(sql); }

using OpenerTest = ProjectStoreTest;

TEST_F(OpenerTest, TheFirstOpenMakesTheFileInTheDataFolder) {
  Db first = open();
  EXPECT_TRUE(fs::exists(default_data_db()));
  EXPECT_FALSE(fs::exists(app_data_db()));
}

TEST_F(OpenerTest, AnOlderLayoutIsCopiedIntoTheDataFolderWithUncheckpointedWrites) {
  // Without a storage root the file is made in the application data folder,
  // as the older layout kept it.
  write_file(*storage_config_path(), "not json");
  Db first = open();
  EXPECT_TRUE(fs::exists(app_data_db()));
  // Still in the write-ahead log while `first` stays open: a plain file copy
  // would miss it, the online backup does not.
  ASSERT_TRUE(first.execute("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'A', 1, 2)"));
  ASSERT_TRUE(fs::exists(app_data_db() + "-wal"));
  fs::remove(*storage_config_path());

  Db second = open();
  ASSERT_TRUE(fs::exists(default_data_db()));
  auto copy = Db::open(default_data_db());
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->query_int64("SELECT COUNT(*) FROM projects WHERE id = 'p1'"), 1);
  EXPECT_EQ(read_file(*app_data_dir() + "/.migrated").rfind("Migrated to " + data_folder_of(*default_storage_root()) +
                                                                "\nCompleted at: ",
                                                            0),
            0u);
  EXPECT_TRUE(fs::exists(app_data_db())) << "the source stays where it was";

  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(second, "PRAGMA synchronous"), 1);
  EXPECT_EQ(pragma(second, "PRAGMA temp_store"), 2);
  EXPECT_EQ(pragma(second, "PRAGMA busy_timeout"), kProjectsBusyTimeoutMs);
}

// Another connection reading while a file is switched to WAL: the opener waits
// for it (busy timeout first) instead of failing on "database is locked".
TEST_F(OpenerTest, SwitchingToWalWaitsForAReaderAndAWalFileIsLeftAsItIs) {
  std::string path;
  {
    Db db = open();
    Db again = open();  // the second open has moved the file to where it stays
    path = default_data_db();
  }
  {
    auto rollback = Db::open(path);
    ASSERT_TRUE(rollback && rollback->exec("PRAGMA journal_mode=DELETE"));
  }
  auto reader = Db::open(path);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM projects;"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(reader->exec("COMMIT"));
  });
  auto switched = open_project_store();
  release.join();
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");

  // Already in WAL: a writer holding its lock does not stand in the way.
  auto writer = Db::open(path);
  ASSERT_TRUE(writer && writer->exec("BEGIN IMMEDIATE; UPDATE projects SET name = name;"));
  auto opened = open_project_store();
  EXPECT_TRUE(opened) << opened.error();
  EXPECT_TRUE(writer->exec("COMMIT"));
}

TEST_F(OpenerTest, MovingNeverOverwritesADatabaseAlreadyInTheDataFolder) {
  const std::string data = data_folder_of(*default_storage_root());
  fs::create_directories(data);
  fs::create_directories(*app_data_dir());
  {
    auto kept = Db::open(data + "/assets.db");
    ASSERT_TRUE(kept->exec("CREATE TABLE kept (x INTEGER)"));
    auto app_projects = Db::open(app_data_db());
    ASSERT_TRUE(app_projects->exec("CREATE TABLE from_app (x INTEGER)"));
    auto app_assets = Db::open(*app_data_dir() + "/assets.db");
    ASSERT_TRUE(app_assets->exec("CREATE TABLE from_app (x INTEGER)"));
  }
  testing::internal::CaptureStderr();
  Db db = open();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("Warning: Failed to copy"), std::string::npos) << err;
  auto assets = Db::open(data + "/assets.db");
  EXPECT_TRUE(*assets->table_exists("kept"));
  EXPECT_FALSE(*assets->table_exists("from_app")) << "the library is its own store's to bring along";
  EXPECT_TRUE(*db.table_exists("from_app")) << "projects.db was copied";
  for (const auto& entry : fs::directory_iterator(data)) {
    EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
  }
}

TEST_F(OpenerTest, CopyRefusesAnExistingDestination) {
  const std::string from = home.path("a.db");
  const std::string to = home.path("b.db");
  ASSERT_TRUE(Db::open(from)->exec("CREATE TABLE a (x)"));
  write_file(to, "keep me");
  auto copied = copy_database_file(from, to);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "destination already exists: " + to);
  EXPECT_EQ(read_file(to), "keep me");
}

// The configured root on a drive that is gone: the store used to fall back to
// the application data folder's stale copy, and later saves went there.
TEST_F(OpenerTest, AConfiguredRootThatCannotBeReachedFailsInsteadOfOpeningTheStaleCopy) {
  (void)open();  // the first run's database, in the application data folder
  const std::string root = home.path("media/usb/Vurevo");
  configure_root(root);
  testing::internal::CaptureStderr();
  auto db = open_project_store();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "Storage root is not reachable: " + root + ": the folder does not exist");
  EXPECT_NE(err.find("Warning: ensure_db_at_data_root failed (non-fatal): Storage root is not reachable"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(home.path("media"))) << "nothing is created on the missing drive";
}

TEST_F(OpenerTest, AnUnreadableDataFolderIsNotTakenForAMissingFile) {
  const std::string root = home.path("root");
  write_file(root + "/data", "a file where the data folder should be");
  configure_root(root);
  auto db = open_project_store();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "Storage root is not reachable: " + root + ": Not a directory");
  EXPECT_FALSE(fs::exists(app_data_db()));
}

TEST_F(OpenerTest, AnUnresolvableRootFallsBackToTheAppDataFolderSilently) {
  write_file(*storage_config_path(), "not json");
  auto db = open_project_store();
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(fs::exists(app_data_db()));
}

TEST_F(OpenerTest, AFileInAnExistingConfiguredRootIsUsedDirectly) {
  const std::string root = home.path("elsewhere");
  {
    auto seeded = Db::open(root + "/data/projects.db");
    ASSERT_FALSE(seeded) << "the folder does not exist yet";
  }
  fs::create_directories(root + "/data");
  ASSERT_TRUE(Db::open(root + "/data/projects.db")->exec("CREATE TABLE marker (x)"));
  configure_root(root);
  Db db = open();
  EXPECT_TRUE(*db.table_exists("marker"));
  EXPECT_FALSE(fs::exists(app_data_db()));
}

// The saves keep their connection between calls; when the storage root moves
// to another place holding its own projects.db, the next save writes there.
TEST_F(OpenerTest, ASaveAfterTheRootMovedWritesToTheNewFile) {
  save(full_save("p", {node("a")}));
  (void)open();  // moves the file into the default root's data folder
  save(full_save("p", {node("a")}));
  const std::string first = default_data_db();
  ASSERT_TRUE(fs::exists(first));
  const std::string other_root = home.path("other-root");
  fs::create_directories(data_folder_of(other_root));
  {
    auto source = Db::open(first);
    ASSERT_TRUE(source);
    ASSERT_TRUE(backup_database(*source, data_folder_of(other_root) + "/projects.db"));
  }
  configure_root(other_root);
  ProjectDeltaPayload d{"p", 999, 1, {NodeDelta{"a", "delete"}}, {}};
  ASSERT_TRUE(upsert_project_delta(d));
  auto nodes_in = [](const std::string& path) -> int64_t {
    auto db = Db::open(path);
    auto n = db ? db->query_int64("SELECT COUNT(*) FROM project_nodes WHERE project_id = 'p'") : fail("no file");
    EXPECT_TRUE(n) << path << ": " << n.error();
    return n.value_or(-1);
  };
  EXPECT_EQ(nodes_in(data_folder_of(other_root) + "/projects.db"), 0);
  EXPECT_EQ(nodes_in(first), 1);
}

}  // namespace
}  // namespace vz::test
