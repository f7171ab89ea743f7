// Registry rows and application-data files that nothing refers to.
#include "maintenance/fixture.hpp"
#include "maintenance/unreferenced.hpp"

namespace vz::test {
namespace {

using UnreferencedTest = MaintenanceEnv;

TEST_F(UnreferencedTest, TheSummaryCountsRegistryRowsNoReferenceNames) {
  EXPECT_EQ(get_unreferenced_assets()->count, 0u);
  // Sizes double from row to row, so the total identifies the rows counted: 28 is 4 + 8 + 16,
  // which are by-path-only, capital and free.
  add_registry("by-ref", "images/a.png", 1);
  add_registry("by-history", "images/b.png", 2);
  add_registry("by-path-only", "images/c.png", 4);
  add_registry("capital", "images/d.png", 8);
  add_registry("free", "images/e.png", 16);
  add_image_ref("p", "asset:by-ref");
  // Naming the file's path does not count as naming the row; the summary looks for the id.
  add_image_ref("p", "images/c.png");
  // The prefix is matched by case here, so this text does not refer to the row "capital".
  add_image_ref("p", "ASSET:capital");
  // The trailing 5 marks the history row as soft-deleted, and its registry id still counts as a
  // reference.
  add_history("h", "x.png", "by-history", 5);
  auto summary = get_unreferenced_assets();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->count, 3u);
  EXPECT_EQ(summary->total_bytes, 4u + 8u + 16u);
}

TEST_F(UnreferencedTest, CleaningRemovesTheRowThenItsFileOnlyInsideTheStorageFolders) {
  const std::string free_file = stored("images/free.png");
  const std::string kept_file = stored("images/kept-by-url.png");
  write_file(home.path("outside/elsewhere.png"), "o");
  add_registry("free", "images/free.png");
  add_registry("outside", home.path("outside/elsewhere.png"));
  add_registry("kept-url", "images/kept-by-url.png");
  add_registry("kept-canvas", "images/x.png");
  // No text holds the id kept-url. The library row names its file's path, and that is enough to
  // keep both the row and the file.
  add_library_asset("lib", kept_file);
  add_project("p", R"(["asset:kept-canvas"])");

  auto removed = clean_unreferenced_assets();
  ASSERT_TRUE(removed) << removed.error();
  // The rows "free" and "outside" both go, although only the first one loses its file.
  EXPECT_EQ(*removed, 2u);
  EXPECT_FALSE(exists(free_file));
  EXPECT_TRUE(exists(home.path("outside/elsewhere.png"))) << "a file outside the storage folders is never deleted";
  EXPECT_TRUE(exists(kept_file));
  // The sorted subquery gives the joined text a fixed order to compare with.
  EXPECT_EQ(text(projects_db(), "SELECT group_concat(asset_id) FROM (SELECT asset_id FROM image_assets ORDER BY 1)"),
            "kept-canvas,kept-url");
}

TEST_F(UnreferencedTest, PruningComparesCanonicalKeysAndTouchesOnlyTheThreeFolders) {
  const std::string named_by_registry = in_app_data("images/sub/a.png");
  const std::string deep_orphan = in_app_data("videos/x/y/orphan.mp4");
  const std::string named_by_history = in_app_data("videos/x/kept.mp4");
  // Nothing names these last two files. They stay because "Images" differs in case from the pruned
  // folder and loose.png lies in no folder.
  for (const auto& file : {named_by_registry, deep_orphan, named_by_history, in_app_data("Images/other.png"),
                           in_app_data("loose.png")}) {
    write_file(file, "x");
  }
  // The doubled slash and the "." must be resolved before comparing; as plain text this path would
  // not match and the file would be deleted.
  add_registry("r", in_app_data("images//sub/./a.png"));  // same file, other text
  add_history("h", named_by_history, std::nullopt);
  auto pruned = prune_unreferenced_asset_files();
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 1u);
  EXPECT_FALSE(exists(deep_orphan));
  EXPECT_TRUE(exists(in_app_data("videos/x/y"))) << "folders stay";
  EXPECT_TRUE(exists(named_by_registry));
  EXPECT_TRUE(exists(named_by_history));
  EXPECT_TRUE(exists(in_app_data("Images/other.png")));
  EXPECT_TRUE(exists(in_app_data("loose.png")));
}

}  // namespace
}  // namespace vz::test
