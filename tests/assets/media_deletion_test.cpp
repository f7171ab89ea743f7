// Safe deletion of registered images and the per-project reference counts on
// real projects.db and assets.db files.
#include <filesystem>
#include <functional>

#include "assets/fixture.hpp"
#include "assets/library.hpp"
#include "assets/media_references.hpp"

namespace vz::test {
namespace {

constexpr const char* kId = "11111111-2222-4333-8444-555555555555";

class MediaDeletionTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    settle_stores();
    ASSERT_TRUE(list_asset_categories());
    file = in_storage("images/pic.png");
    write_file(file, "pixels");
    add_registry_row(kId, "images/pic.png", "m");
  }
  static void add_library_asset(const std::string& file_url) {
    ASSERT_TRUE(create_asset("a", "image", "prop", {}, "{}", file_url, std::nullopt, std::nullopt, 1, "image/png"));
  }
  static void add_node(const std::string& project, const Json& data) {
    exec(projects_db(),
         "INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES (?1, 'n', 'imageNode', ?2)",
         project, write_json(data));
  }
  static void add_history_row(const std::string& file_path, const std::optional<std::string>& asset_id) {
    exec(assets_db(),
         "INSERT INTO generation_history (id, media_type, file_path, asset_id, deleted_at, created_at) VALUES ('g', "
         "'image', ?1, ?2, 7, 1)",
         file_path, asset_id);
  }
  struct Holder {
    const char* what;
    std::function<void()> hold;
  };
  // Each holder alone keeps the row and the file; then it is taken away again.
  void expect_each_keeps_the_image(const std::vector<Holder>& holders) {
    for (const auto& h : holders) {
      h.hold();
      auto deleted = safe_delete_media_asset(kId);
      ASSERT_TRUE(deleted) << h.what << ": " << deleted.error();
      EXPECT_FALSE(*deleted) << h.what;
      EXPECT_TRUE(exists(file)) << h.what;
      EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM image_assets WHERE asset_id = ?1", kId), 1) << h.what;
      exec(projects_db(), "DELETE FROM image_assets WHERE asset_id != ?1", kId);
      exec(projects_db(), "UPDATE image_assets SET file_path = 'images/pic.png'");
      exec(projects_db(), "DELETE FROM project_image_refs");
      exec(projects_db(), "DELETE FROM project_nodes");
      exec(projects_db(), "DELETE FROM projects");
      exec(assets_db(), "DELETE FROM assets");
      exec(assets_db(), "DELETE FROM generation_history");
    }
  }
  std::string file;
};

// Every holder keeps the row and the file. The "asset:{id}" references and the
// generation history were not looked at, so an image shared through the MD5
// registry was deleted while another project, the library or the history used it.
TEST_F(MediaDeletionTest, AnythingThatStillNamesTheFileKeepsIt) {
  const std::string reference = std::string("asset:") + kId;
  expect_each_keeps_the_image({
      {"another registry row", [&] { add_registry_row("other", "images/pic.png", "m2"); }},
      {"a trashed project's image reference",
       [&] {
         exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('gone', 'images/pic.png')");
       }},
      {"an image reference by resolved path",
       [&] { exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', ?1)", file); }},
      {"a node's whole text value",
       [&] {
         add_node("p", Json{{"imageUrl", "images/pic.png"}});
       }},
      {"another project's node by reference",
       [&] {
         add_node("other", Json{{"imageUrl", reference}});
       }},
      {"a history text, even inside a longer text",
       [&] {
         exec(projects_db(),
              "INSERT INTO projects (id, name, created_at, updated_at, history_json) VALUES ('p', 'P', "
              "1, 1, ?1)",
              R"({"note":"was IMAGES/PIC.PNG once"})");
       }},
      {"a history holding the reference",
       [&] {
         exec(projects_db(),
              "INSERT INTO projects (id, name, created_at, updated_at, history_json) VALUES ('p', 'P', "
              "1, 1, ?1)",
              write_json(Json{{"past", Json::array({reference})}}));
       }},
      {"a library asset by path", [&] { add_library_asset("images/pic.png"); }},
      {"a library asset by reference", [&] { add_library_asset(reference); }},
      {"a trashed generation record by reference", [&] { add_history_row(reference, std::nullopt); }},
      {"a generation record by asset id", [&] { add_history_row("videos/other.mp4", std::string(kId)); }},
      {"a generation record by path", [&] { add_history_row("images/pic.png", std::nullopt); }},
  });
  // A node text that only contains the path inside a longer value does not hold it.
  add_node("p", Json{{"caption", "see images/pic.png"}});
  EXPECT_TRUE(*safe_delete_media_asset(kId));
  EXPECT_FALSE(exists(file));
}

// Paths were compared as texts, so a holder that spelled the same file another
// way (relative or absolute, "./", "//", a linked folder, "file://") did not
// hold it, and the file it still needed was deleted.
TEST_F(MediaDeletionTest, AnotherSpellingOfTheSamePathKeepsIt) {
  std::filesystem::create_directory_symlink(in_storage("images"), in_storage("linked"));
  const auto registry = [this](const std::string& path) { return [=, this] { add_registry_row("other", path, "m2"); }; };
  const auto image_ref = [](const std::string& path) {
    return [=] { exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', ?1)", path); };
  };
  expect_each_keeps_the_image({
      {"a registry row through \"./\"", registry("images/./pic.png")},
      {"a registry row through a linked folder", registry("linked/pic.png")},
      {"an image reference as a file URL", image_ref("file://" + file)},
      {"an image reference with a doubled separator", image_ref(storage_root + "//images/pic.png")},
      {"a library asset through \"..\"", [&] { add_library_asset(in_storage("images/../images/pic.png")); }},
      {"a generation record through a linked folder", [&] { add_history_row("linked/pic.png", std::nullopt); }},
      {"a node holding the relative path of an absolute row",
       [&] {
         exec(projects_db(), "UPDATE image_assets SET file_path = ?1 WHERE asset_id = ?2", file, kId);
         add_node("p", Json{{"imageUrl", "images/pic.png"}});
       }},
  });
  EXPECT_TRUE(*safe_delete_media_asset(kId));
  EXPECT_FALSE(exists(file));
}

TEST_F(MediaDeletionTest, AnUnusedImageLosesItsRowAndThenItsFileWhenTheFileIsOurs) {
  EXPECT_EQ(safe_delete_media_asset("nope").error(), "Asset not found: nope");
  EXPECT_TRUE(*safe_delete_media_asset(kId));
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM image_assets"), 0);

  // Registered in place outside the root and the application data folder: the picture stays.
  write_file(outside("photo.png"), "photo");
  add_registry_row("outside", outside("photo.png"), "m3");
  EXPECT_TRUE(*safe_delete_media_asset("outside"));
  EXPECT_TRUE(exists(outside("photo.png")));
  // Already gone: the row still goes.
  add_registry_row("gone", "images/gone.png", "m4");
  EXPECT_TRUE(*safe_delete_media_asset("gone"));
}

// The file used to be removed before the row; a failing DELETE then left the
// row pointing at nothing.
TEST_F(MediaDeletionTest, TheRowGoesBeforeTheFile) {
  exec(projects_db(),
       "CREATE TRIGGER keep_rows BEFORE DELETE ON image_assets BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(safe_delete_media_asset(kId).error(), "Failed to delete asset record: refused");
  EXPECT_TRUE(exists(file));
}

TEST_F(MediaDeletionTest, ALibraryThatCannotBeOpenedKeepsTheImage) {
  auto library = locate_asset_library_db();
  ASSERT_TRUE(library);
  std::filesystem::rename(*library, *library + ".away");
  std::filesystem::create_directory(*library);
  EXPECT_FALSE(*safe_delete_media_asset(kId));
  EXPECT_TRUE(exists(file));
}

TEST_F(MediaDeletionTest, ReferenceCountsCountProjectsOfTheStoredOrResolvedPath) {
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('a', 'images/pic.png')");
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('b', ?1)", file);
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('b', 'images/pic.png')");
  add_registry_row("lonely", "images/lonely.png", "m5");
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('a', 'images/lonely.png')");
  EXPECT_EQ(write_json(encode_json(*batch_asset_project_reference_counts({}, std::nullopt))), "[]");
  EXPECT_EQ(write_json(encode_json(*batch_asset_project_reference_counts({kId, "x", "lonely"}, std::nullopt))),
            std::string(R"([{"assetId":")") + kId +
                R"(","projectCount":2,"otherProjectCount":2},{"assetId":"x","projectCount":0,"otherProjectCount":0},)"
                R"({"assetId":"lonely","projectCount":1,"otherProjectCount":1}])");
  auto counts = batch_asset_project_reference_counts({"lonely", kId}, std::string("a"));
  EXPECT_EQ(counts->front().other_project_count, 0);
  EXPECT_EQ(counts->back().other_project_count, 1);
}

}  // namespace
}  // namespace vz::test
