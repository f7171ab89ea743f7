// Asset library commands that read before they write, while another connection (a generation's history
// row, say) holds the write lock: they wait for it instead of failing as locked at once.
#include <functional>

#include "assets/fixture.hpp"
#include "assets/library.hpp"
#include "support/held_write_lock.hpp"

namespace vz::test {
namespace {

using AssetContentionTest = AssetEnv;

TEST_F(AssetContentionTest, ReadThenWriteCommandsWaitForAnotherConnectionsWrite) {
  auto category = create_asset_category("Mine", "star", "#123456", std::nullopt);
  ASSERT_TRUE(category) << category.error();
  auto asset = create_asset("a", "image", category->id, {}, "{}", "f", std::nullopt, std::nullopt, 1, "image/png");
  ASSERT_TRUE(asset) << asset.error();
  struct Case {
    const char* name;
    std::function<Status()> run;
  };
  const Case cases[] = {
      {"favourite", [&]() -> Status {
         auto toggled = toggle_asset_favorite(asset->id);
         return toggled ? ok() : fail(toggled.error());
       }},
      {"category deletion", [&] { return delete_asset_category(category->id); }},
  };
  for (const auto& c : cases) {
    const Status done = while_write_locked(assets_db(), c.run);
    EXPECT_TRUE(done) << c.name << ": " << done.error();
  }
}

}  // namespace
}  // namespace vz::test
