// Vacuum, the health check and the repair on real stores.
#include "maintenance/fixture.hpp"
#include "maintenance/upkeep.hpp"
#include "storage/placement.hpp"

namespace vz::test {
namespace {

using UpkeepTest = MaintenanceEnv;

TEST_F(UpkeepTest, OnlyLocalPathsAreCheckedAndRelativeOnesLieUnderTheRoot) {
  stored("images/here.png");
  add_library_asset("web", "HTTPS://cdn/x.png");
  add_library_asset("inline", "data:image/png;base64,AA");
  add_library_asset("blob", "blob:http://x/1");
  // Unlike in the reference counts, the prefix is recognised here whatever its case, so this is
  // not taken for a relative path.
  add_library_asset("registered", "ASSET:r1");
  add_library_asset("relative", "images/here.png", "images/missing-thumb.png");
  add_library_asset("file-url", "file://" + in_storage("images/here.png"));
  add_image_ref("p", "asset:r1");
  add_image_ref("p", "images/here.png");

  const AssetHealthSummary summary = quick_health_check();
  // Paths are counted per mention, not per file: the path and the thumbnail of "relative", the
  // file URL and the image reference make 4. Three of them name here.png, and the missing
  // thumbnail is the broken one.
  EXPECT_EQ(summary.total_assets, 4u);
  EXPECT_EQ(summary.healthy_assets, 3u);
  EXPECT_EQ(summary.broken_paths, std::vector<std::string>{in_storage("images/missing-thumb.png")});

  auto removed = repair_broken_assets();
  ASSERT_TRUE(removed) << removed.error();
  // The removed row is "relative": one missing thumbnail is enough, even though its main file
  // exists.
  EXPECT_EQ(*removed, 1u) << "rows naming web, data, blob or asset texts are healthy";
  EXPECT_EQ(text(assets_db(), "SELECT group_concat(id) FROM (SELECT id FROM assets ORDER BY id)"),
            "blob,file-url,inline,registered,web");
}

TEST_F(UpkeepTest, AtMostTenBrokenPathsAreListed) {
  for (int i = 0; i < 15; ++i) add_library_asset("a" + std::to_string(i), "/gone/" + std::to_string(i) + ".png");
  const AssetHealthSummary summary = quick_health_check();
  // The limit applies only to the list; the count still covers all 15.
  EXPECT_EQ(summary.broken_assets, 15u);
  ASSERT_EQ(summary.broken_paths.size(), 10u);
  EXPECT_EQ(summary.broken_paths.front(), "/gone/0.png");
}

TEST_F(UpkeepTest, VacuumsRunOnTheMaintenanceFiles) {
  EXPECT_TRUE(vacuum_projects_db());
  EXPECT_TRUE(vacuum_assets_db());
}

}  // namespace
}  // namespace vz::test
