// The asset store's opener: where assets.db lives, the schema and its column
// migrations, enforced foreign keys, and the rewrite of absolute history paths.
#include "assets/store.hpp"

#include <filesystem>
#include <functional>

#include "assets/fixture.hpp"
#include "storage/placement.hpp"

namespace vz::test {
namespace {

class AssetStoreTest : public AssetEnv {
 protected:
  static std::vector<std::string> columns(Db db, const char* table) { return *db.table_columns(table); }
  static std::string file_of(Db db) {
    return text(std::move(db), "SELECT file FROM pragma_database_list WHERE name = 'main'");
  }

  // Written on the caller's connection: every open runs the path pass.
  static void insert_history(Db& db, const std::string& id, const std::string& file_path,
                             const std::optional<std::string>& preview = std::nullopt) {
    auto s = db.execute(
        "INSERT INTO generation_history (id, media_type, file_path, preview_path, created_at) VALUES (?1, 'image', ?2, "
        "?3, 1)",
        id, file_path, preview);
    ASSERT_TRUE(s) << s.error();
  }
};

TEST_F(AssetStoreTest, ANewFileGetsEveryTableWithStorageRootAsTheLastHistoryColumn) {
  Db db = assets_db();
  EXPECT_EQ(*db.table_columns("assets"),
            (std::vector<std::string>{"id", "name", "type", "category_id", "tags_json", "metadata_json", "file_url",
                                      "preview_url", "thumbnail_url", "file_size", "mime_type", "created_at",
                                      "updated_at", "is_favorite", "usage_count", "deleted_at", "deleted_name"}));
  const auto history = *db.table_columns("generation_history");
  ASSERT_EQ(history.size(), 26u);
  EXPECT_EQ(history[15], "generation_cost_status");
  EXPECT_EQ(history.back(), "storage_root");
  EXPECT_EQ(count(assets_db(),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('idx_gh_media_type', "
                  "'idx_gh_created_at', 'idx_gh_model', 'idx_gh_project', 'idx_gh_favorite', 'idx_gh_deleted', "
                  "'idx_gh_storage_root', 'idx_assets_category', 'idx_asset_tag_relations_tag')"),
            9);
  // Opening again changes nothing.
  EXPECT_EQ(columns(assets_db(), "generation_history"), history);
  EXPECT_EQ(count(assets_db(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(assets_db(), "PRAGMA busy_timeout"), kStoreBusyTimeoutMs);
  EXPECT_EQ(text(assets_db(), "PRAGMA journal_mode"), "wal");
}

TEST_F(AssetStoreTest, OlderFilesGainTheTrashAndCostColumnsAndKeepTheirRows) {
  {
    auto db = Db::open(in_app_data("assets.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "CREATE TABLE asset_categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT NOT NULL, color TEXT NOT "
        "NULL, description TEXT, is_built_in INTEGER NOT NULL DEFAULT 0, is_custom INTEGER NOT NULL DEFAULT 1, "
        "sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
        "CREATE TABLE assets (id TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL, category_id TEXT NOT NULL, "
        "tags_json TEXT NOT NULL DEFAULT '[]', metadata_json TEXT NOT NULL DEFAULT '{}', file_url TEXT NOT NULL, "
        "preview_url TEXT, thumbnail_url TEXT, file_size INTEGER NOT NULL, mime_type TEXT NOT NULL, created_at "
        "INTEGER NOT NULL, updated_at INTEGER NOT NULL, is_favorite INTEGER NOT NULL DEFAULT 0, usage_count INTEGER "
        "NOT NULL DEFAULT 0);"
        "INSERT INTO asset_categories VALUES ('c', 'C', 'i', '#000', NULL, 0, 1, 1, 1, 1);"
        "INSERT INTO assets (id, name, type, category_id, file_url, file_size, mime_type, created_at, updated_at) "
        "VALUES ('a', 'A', 'image', 'c', 'f', 1, 'image/png', 1, 1);"
        // The history as it was before the storage root and the cost status were recorded.
        "CREATE TABLE generation_history (id TEXT PRIMARY KEY, media_type TEXT NOT NULL, file_path TEXT NOT NULL, "
        "preview_path TEXT, thumbnail_path TEXT, file_size INTEGER NOT NULL DEFAULT 0, mime_type TEXT NOT NULL "
        "DEFAULT '', width INTEGER, height INTEGER, duration_seconds REAL, generation_model TEXT NOT NULL DEFAULT '', "
        "generation_provider TEXT NOT NULL DEFAULT '', generation_prompt TEXT NOT NULL DEFAULT '', "
        "generation_params_json TEXT NOT NULL DEFAULT '{}', generation_cost REAL NOT NULL DEFAULT 0, "
        "generation_duration_ms INTEGER NOT NULL DEFAULT 0, source_project_id TEXT, source_project_name TEXT, "
        "source_node_id TEXT, asset_id TEXT, is_favorite INTEGER NOT NULL DEFAULT 0, is_broken INTEGER NOT NULL "
        "DEFAULT 0, deleted_at INTEGER, created_at INTEGER NOT NULL);"
        "INSERT INTO generation_history (id, media_type, file_path, created_at) VALUES ('gh-1', 'image', 'a', 5);"));
  }
  EXPECT_EQ(text(assets_db(), "SELECT deleted_name || '|' || IFNULL(deleted_at, 'live') FROM assets"), "|live");
  EXPECT_EQ(text(assets_db(), "SELECT generation_cost_status || '|' || storage_root FROM generation_history"),
            "actual|");
  const auto history = columns(assets_db(), "generation_history");
  EXPECT_EQ(history[history.size() - 2], "storage_root");
  EXPECT_EQ(history.back(), "generation_cost_status");
}

// The library used to be made in the application data folder whenever
// projects.db had reached the data folder first, and it stayed there: moving
// the storage root left it behind.
TEST_F(AssetStoreTest, TheLibraryIsMadeInTheDataFolderBesideTheProjects) {
  settle_stores();
  const std::string data_file = data_folder_of(storage_root) + "/assets.db";
  EXPECT_EQ(file_of(assets_db()), data_file);
  EXPECT_FALSE(exists(in_app_data("assets.db")));
  EXPECT_EQ(*locate_asset_library_db(), data_file);

  // A root laid out flat keeps the library where it lies.
  const std::string flat = home.path("flat");
  std::filesystem::create_directories(flat);
  exec(*open_store_connection(flat + "/assets.db", Db::Mode::ReadWriteCreate), "CREATE TABLE marker (x)");
  ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = flat}));
  EXPECT_EQ(file_of(assets_db()), flat + "/assets.db");
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM marker"), 0);

  // A configured root that is gone (an unplugged drive) is an error, not a
  // reason to write into another copy.
  ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = home.path("unplugged")}));
  auto db = open_asset_store();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().rfind("Storage root is not reachable: ", 0), 0u) << db.error();
}

// A library an earlier version kept in the application data folder, beside a
// data folder holding nothing, an empty file something made meanwhile, a
// library started apart, or a copy of it in which a row was deleted since.
TEST_F(AssetStoreTest, AStrandedLibraryIsBroughtIntoTheDataFolderOnce) {
  // Rows written the way the library writes them, straight into a file.
  auto write_library = [](const std::string& path, const std::string& category, const std::vector<std::string>& ids) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto db = open_store_connection(path, Db::Mode::ReadWriteCreate, /*wal=*/true);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(ensure_asset_tables(*db));
    ASSERT_TRUE(ensure_generation_history_table(*db));
    exec(std::move(*db), "INSERT INTO asset_categories VALUES (?1, 'Mine', 'i', '#000', NULL, 0, 1, 9, 1, 1)", category);
    for (const auto& id : ids) {
      auto again = open_store_connection(path, Db::Mode::ReadWrite);
      exec(std::move(*again),
           "INSERT INTO assets (id, name, type, category_id, file_url, file_size, mime_type, created_at, updated_at, "
           "is_favorite) VALUES (?1, ?1, 'image', ?2, 'asset:' || ?1, 1, 'image/png', 1, 1, ?3)",
           id, category, id == "a1" ? 1 : 0);
    }
  };
  const struct {
    const char* case_name;
    std::function<void(const std::string& data_file)> data_folder;
    std::string ids;
  } cases[] = {
      {"no library in the data folder", {}, "a1,a2"},
      {"an empty file made meanwhile", [](const std::string& f) { write_file(f, ""); }, "a1,a2"},
      {"a library started apart", [&](const std::string& f) { write_library(f, "category-2", {"b1"}); }, "a1,a2,b1"},
      {"a copy of it, a2 deleted there since", [&](const std::string& f) { write_library(f, "category-1", {"a1"}); },
       "a1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.case_name);
    TempHome fresh;
    const std::string root = *effective_storage_root();
    const std::string data_file = data_folder_of(root) + "/assets.db";
    const std::string stranded = *app_data_dir() + "/assets.db";
    // projects.db in the data folder, as the earlier version left it.
    (void)projects_db();
    (void)projects_db();
    write_library(stranded, "category-1", {"a1", "a2"});
    if (c.data_folder) c.data_folder(data_file);

    EXPECT_EQ(text(assets_db(), "SELECT group_concat(id) FROM (SELECT id FROM assets ORDER BY id)"), c.ids);
    EXPECT_EQ(file_of(assets_db()), data_file);
    EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM assets WHERE is_favorite = 1"), 1);
    EXPECT_EQ(text(assets_db(), "SELECT name FROM asset_categories WHERE id = 'category-1'"), "Mine");
    EXPECT_FALSE(exists(stranded));
    EXPECT_TRUE(exists(stranded + ".moved-to-storage-root")) << "kept as a backup nothing reads";
    // Brought once: a row deleted afterwards stays deleted.
    exec(assets_db(), "DELETE FROM assets WHERE id = 'a1'");
    EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM assets WHERE id = 'a1'"), 0);
  }
}

TEST_F(AssetStoreTest, ForeignKeysAreEnforcedOnEveryConnection) {
  auto s = assets_db().execute(
      "INSERT INTO assets (id, name, type, category_id, file_url, file_size, mime_type, created_at, updated_at) "
      "VALUES ('a', 'A', 'image', 'nowhere', 'f', 1, 'image/png', 1, 1)");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "FOREIGN KEY constraint failed");
}

TEST_F(AssetStoreTest, AbsoluteHistoryPathsUnderTheRootBecomeRelativeOnce) {
  test::write_file(in_storage("images/a.png"), "a");
  test::write_file(outside("b.png"), "b");
  {
    Db db = assets_db();
    insert_history(db, "gh-in", in_storage("images/a.png"));
    insert_history(db, "gh-out", outside("b.png"), in_storage("images/a.png"));
    insert_history(db, "gh-missing", in_storage("images/missing.png"));
    insert_history(db, "gh-rel", "images/a.png");
    insert_history(db, "gh-asset", "asset:00000000-0000-4000-8000-000000000000");
    insert_history(db, "gh-url", "https://example.invalid/a.png");
  }

  testing::internal::CaptureStderr();
  Db db = assets_db();
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("Migrated 2 generation_history records from absolute to relative paths\n"), std::string::npos)
      << first;
  EXPECT_EQ(text(assets_db(),
                 "SELECT file_path || '|' || IFNULL(preview_path, 'null') || '|' || "
                 "IFNULL(thumbnail_path, 'null') FROM generation_history WHERE id = 'gh-in'"),
            "images/a.png|null|null");
  EXPECT_EQ(text(assets_db(), "SELECT file_path || '|' || preview_path FROM generation_history WHERE id = 'gh-out'"),
            outside("b.png") + "|images/a.png");
  // A file that does not exist cannot be shown to lie under the root.
  EXPECT_EQ(text(assets_db(), "SELECT file_path FROM generation_history WHERE id = 'gh-missing'"),
            in_storage("images/missing.png"));
  for (const char* id : {"gh-rel", "gh-asset", "gh-url"}) {
    EXPECT_EQ(
        count(assets_db(), "SELECT COUNT(*) FROM generation_history WHERE id = ?1 AND file_path NOT LIKE '/%'", id), 1);
  }

  testing::internal::CaptureStderr();
  assets_db();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Migrated"), std::string::npos);
}

// The relative part used to be cut from the path by the root's byte count, so
// a root reached through a symbolic link (common for homes on Linux) stored a
// garbage path.
TEST_F(AssetStoreTest, ARootBehindASymbolicLinkStillGivesTheRightRelativePath) {
  const std::string real_root = home.path("volumes/a-much-longer-real-folder/Root");
  std::filesystem::create_directories(real_root);
  std::filesystem::create_directory_symlink(real_root, home.path("r"));
  ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = home.path("r")}));
  test::write_file(real_root + "/images/a.png", "a");
  {
    Db db = assets_db();
    insert_history(db, "gh-real", real_root + "/images/a.png");
    insert_history(db, "gh-link", home.path("r") + "/images/a.png");
  }
  assets_db();
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM generation_history WHERE file_path = 'images/a.png'"), 2);
}

}  // namespace
}  // namespace vz::test
