// The asset trash and the removal of library files on real assets.db and
// projects.db files: soft deletion, restore, the trash list, deletion for good
// with its file rules, the project-reference refusal and the purge.
#include <functional>
#include <thread>

#include "assets/fixture.hpp"
#include "assets/library.hpp"
#include "assets/library_file_deletion.hpp"
#include "core/time.hpp"

namespace vz::test {
namespace {

// Sets up rows and files, calls one library operation, then checks both the database and the disk.
// Assets are made by the library's own create_asset, while deletion times and project references
// are written straight into the stores with SQL, so a test can pick an exact cutoff or fake a
// project that uses a file. A file may go only when neither another asset nor project data nor a
// generation record still names it, so most tests pair a file that must vanish with one that must
// stay. SetUp has to finish before the first create.
class AssetTrashTest : public AssetEnv {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the later calls work on its stores. Foreign keys are
    // enforced, so the category "prop" that create uses must have its row before any asset is
    // inserted.
    AssetEnv::SetUp();
    settle_stores();
    ASSERT_TRUE(list_asset_categories());
  }

  AssetRecord create(const std::string& name, const std::string& file_url,
                     const std::optional<std::string>& preview = std::nullopt) {
    // Waits for the clock to reach a new millisecond, so two assets created in a row never fall
    // into the same one.
    const int64_t before = now_millis();
    while (now_millis() == before) std::this_thread::yield();
    auto asset = create_asset(name, "image", "prop", {"t"}, "{}", file_url, preview, std::nullopt, 1, "image/png");
    // An ASSERT macro returns void and cannot be used here. A failed creation is reported and the
    // caller gets an empty record.
    EXPECT_TRUE(asset) << asset.error();
    return asset ? *asset : AssetRecord{};
  }

  // A file inside the application data folder, where library deletions may remove files.
  std::string app_file(const std::string& name) {
    const std::string path = in_app_data("library/" + name);
    write_file(path, "bytes");
    return path;
  }

  // Sets the deletion time by hand, which soft_delete_asset offers no way to choose. The current
  // name is copied into deleted_name so the row has both trash columns filled.
  static void trash_at(const std::string& id, int64_t at) {
    exec(assets_db(), "UPDATE assets SET deleted_at = ?1, deleted_name = name WHERE id = ?2", at, id);
  }
};

TEST_F(AssetTrashTest, TrashKeepsTheNameAtDeletionAndRestoreClearsIt) {
  const auto a = create("first", "f1");
  const auto b = create("second", "f2");
  ASSERT_TRUE(soft_delete_asset(a.id));
  // Renaming after the deletion separates the two names: the row is now "renamed in trash", while
  // the list below must still answer "first".
  ASSERT_TRUE(update_asset(a.id, "renamed in trash", "prop", {}, false));
  // Time 1 is far older than the deletion of a just now, which fixes the order of the list.
  trash_at(b.id, 1);
  // An id that matches no asset is a success, not an error. The same holds for restoring and
  // deleting it below.
  ASSERT_TRUE(soft_delete_asset("asset-0"));
  auto trash = list_deleted_assets();
  ASSERT_TRUE(trash) << trash.error();
  ASSERT_EQ(trash->size(), 2u);
  EXPECT_EQ(write_json(encode_json(trash->front())),
            R"({"id":")" + a.id + R"(","name":"first","type":"image","deletedAt":)" +
                std::to_string(trash->front().deleted_at) + R"(,"createdAt":)" + std::to_string(a.created_at) + "}");
  EXPECT_EQ(trash->back().id, b.id);  // older deletion last

  ASSERT_TRUE(restore_asset(a.id));
  ASSERT_TRUE(restore_asset("asset-0"));
  // Restoring empties deleted_name and sets deleted_at back to NULL, which the query prints as
  // "|live".
  EXPECT_EQ(
      text(assets_db(), "SELECT deleted_name || '|' || IFNULL(deleted_at, 'live') FROM assets WHERE id = ?1", a.id),
      "|live");
  EXPECT_EQ(list_deleted_assets()->size(), 1u);
}

TEST_F(AssetTrashTest, DeleteRemovesTheRowAndOnlyFilesNothingElseNames) {
  const std::string own = app_file("own.png");
  const std::string shared = app_file("shared.png");
  const std::string in_root = in_storage("images/root.png");
  write_file(in_root, "bytes");
  // The first asset names two files: own.png, which nothing else uses, and shared.png, which is
  // also the preview of the second.
  const auto a = create("a", own, shared);
  create("b", "https://example.invalid/x.png", shared);
  const auto c = create("c", in_root);

  ASSERT_TRUE(delete_asset(a.id));
  // The dereference takes the optional out of a successful result: an asset that is gone is an
  // empty answer, not a failure.
  EXPECT_FALSE(*get_asset(a.id));
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM asset_tag_relations WHERE asset_id = ?1", a.id), 0);
  EXPECT_FALSE(exists(own));
  EXPECT_TRUE(exists(shared));  // still the preview of b
  ASSERT_TRUE(delete_asset(c.id));
  EXPECT_TRUE(exists(in_root));  // the storage root is not the library's to clean
  ASSERT_TRUE(delete_asset("asset-0"));
}

TEST_F(AssetTrashTest, FileReferencesAreCheckedEverywhereBeforeRemoval) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& path)> reference;  // sets up, answers the stored reference
    bool removed;
  };
  // Each case stores at most one reference to its own file. No asset row exists in this test, so
  // whatever keeps a file is the reference of that case or the form of the address.
  const Case cases[] = {
      {"plain path", [](const std::string& p) { return p; }, true},
      {"file URL", [](const std::string& p) { return "file://" + p; }, true},
      {"file URL in capitals is taken as a path", [](const std::string& p) { return "FILE://" + p; }, false},
      {"registry row",
       [this](const std::string& p) {
         add_registry_row("r1", p, "m");
         return p;
       },
       false},
      {"project image reference",
       [](const std::string& p) {
         exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', ?1)", p);
         return p;
       },
       false},
      {"canvas node data",
       [](const std::string& p) {
         // Here the path occurs only inside the node's JSON text, not in a column of its own.
         exec(projects_db(),
              "INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES ('p', 'n', "
              "'imageNode', ?1)",
              write_json(Json{{"imageUrl", p}}));
         return p;
       },
       false},
      {"generation record",
       [](const std::string& p) {
         exec(assets_db(),
              "INSERT INTO generation_history (id, media_type, file_path, created_at) VALUES ('g', "
              "'image', ?1, 1)",
              p);
         return p;
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = app_file("case" + std::to_string(n++) + ".png");
    const std::string reference = c.reference(path);
    Db db = assets_db();
    delete_asset_file_if_unreferenced(db, reference, "asset-x");
    EXPECT_EQ(!exists(path), c.removed) << c.what;
    // Takes away whatever the case added, so the next one starts without references.
    exec(projects_db(), "DELETE FROM image_assets");
    exec(projects_db(), "DELETE FROM project_image_refs");
    exec(projects_db(), "DELETE FROM project_nodes");
    exec(assets_db(), "DELETE FROM generation_history");
  }
}

TEST_F(AssetTrashTest, ProjectStoreThatCannotBeOpenedKeepsTheFile) {
  const std::string path = app_file("kept.png");
  auto projects = resolve_project_db_path();
  ASSERT_TRUE(projects);
  // A directory in place of the database file makes opening it fail. When references cannot be
  // checked, the answer must be "in use": the file stays and the query below says true.
  std::filesystem::rename(*projects, *projects + ".away");
  std::filesystem::create_directory(*projects);
  Db db = assets_db();
  delete_asset_file_if_unreferenced(db, path, "asset-x");
  EXPECT_TRUE(exists(path));
  EXPECT_TRUE(asset_urls_referenced_by_project({path}));
}

TEST_F(AssetTrashTest, PermanentDeletionIsRefusedWhileAProjectUsesTheFile) {
  const std::string file = app_file("used.png");
  const auto a = create("a", file);
  ASSERT_TRUE(soft_delete_asset(a.id));
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', ?1)", file);
  EXPECT_EQ(permanently_delete_asset(a.id).error(),
            "Cannot permanently delete an asset that is still referenced by a project");
  // The refusal comes before any change, so row and file are both still there and the same call
  // can succeed once the reference is gone.
  EXPECT_TRUE(*get_asset(a.id));
  EXPECT_TRUE(exists(file));

  exec(projects_db(), "DELETE FROM project_image_refs");
  ASSERT_TRUE(permanently_delete_asset(a.id));
  EXPECT_FALSE(*get_asset(a.id));
  EXPECT_FALSE(exists(file));
}

TEST_F(AssetTrashTest, PurgeTakesOnlyOlderUnreferencedTrash) {
  EXPECT_EQ(*purge_deleted_assets(std::nullopt), 0);
  const std::string shared = app_file("shared.png");
  const auto old_a = create("old-a", shared);
  // The file of old-a is the preview of old-b, so each would protect it if the other were deleted
  // alone.
  const auto old_b = create("old-b", app_file("b.png"), shared);
  const auto at_cutoff = create("at-cutoff", "f");
  const auto held = create("held", app_file("held.png"));
  const auto live = create("live", "g");
  trash_at(old_a.id, 100);
  trash_at(old_b.id, 100);
  trash_at(at_cutoff.id, 200);
  trash_at(held.id, 100);
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', ?1)",
       in_app_data("library/held.png"));

  // The cutoff is exclusive: the two trashed at 100 go, the one at exactly 200 stays. The held
  // asset is also from 100 but is skipped because a project names its file, which leaves a count
  // of 2.
  EXPECT_EQ(*purge_deleted_assets(200), 2);
  // Purged together, the two do not keep their shared file for each other.
  EXPECT_FALSE(exists(shared));
  EXPECT_FALSE(exists(in_app_data("library/b.png")));
  EXPECT_TRUE(exists(in_app_data("library/held.png")));
  EXPECT_TRUE(*get_asset(at_cutoff.id));
  EXPECT_TRUE(*get_asset(held.id));
  EXPECT_TRUE(*get_asset(live.id));
  EXPECT_EQ(*purge_deleted_assets(std::nullopt), 1);  // at-cutoff; held stays
}

}  // namespace
}  // namespace vz::test
