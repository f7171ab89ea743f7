// Asset categories on a real assets.db: the seeded built-ins, custom ones,
// updates, reordering in one transaction, and deletion with its asset move.
#include <thread>

#include "assets/fixture.hpp"
#include "assets/library.hpp"
#include "core/time.hpp"

namespace vz::test {
namespace {

class AssetCategoriesTest : public AssetEnv {
 protected:
  static std::vector<std::string> ids() {
    auto list = list_asset_categories();
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    for (const auto& c : *list) out.push_back(c.id + ":" + std::to_string(c.sort_order));
    return out;
  }
  static AssetCategory create(const std::string& name) {
    const int64_t before = now_millis();
    while (now_millis() == before) std::this_thread::yield();
    auto c = create_asset_category(name, "star", "#123456", std::nullopt);
    EXPECT_TRUE(c) << c.error();
    return c ? *c : AssetCategory{};
  }
  static void add_asset(const std::string& category) {
    auto a = create_asset("a", "image", category, {}, "{}", "f", std::nullopt, std::nullopt, 1, "image/png");
    ASSERT_TRUE(a) << a.error();
  }
};

TEST_F(AssetCategoriesTest, TheFirstListingSeedsTheThreeBuiltInsAndKeepsTheirEdits) {
  auto list = list_asset_categories();
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  const std::string t = std::to_string((*list)[0].created_at);
  EXPECT_EQ(
      write_json(encode_json((*list)[0])),
      R"({"id":"character","name":"角色","icon":"user","color":"#FF6B6B","description":"人物角色、角色设计稿、角色变体",)"
      R"("isBuiltIn":true,"isCustom":false,"sortOrder":1,"createdAt":)" +
          t + R"(,"updatedAt":)" + t + "}");
  for (const auto& c : *list) {
    EXPECT_TRUE(c.is_built_in && !c.is_custom) << c.id;
    EXPECT_EQ(c.created_at, (*list)[0].created_at);
    EXPECT_EQ(c.updated_at, c.created_at);
  }
  EXPECT_EQ(ids(), (std::vector<std::string>{"character:1", "environment:2", "prop:3"}));

  ASSERT_TRUE(update_asset_category("character", "Cast", "user", "#000000", std::nullopt, 9));
  ASSERT_TRUE(update_asset_category("nowhere", "x", "x", "x", std::nullopt, 1));
  list = list_asset_categories();
  EXPECT_EQ(list->back().name, "Cast");
  EXPECT_FALSE(list->back().description);
  // A row removed by hand comes back.
  exec(assets_db(), "DELETE FROM asset_categories WHERE id = 'prop'");
  EXPECT_EQ(ids(), (std::vector<std::string>{"environment:2", "prop:3", "character:9"}));
}

// On a fresh HOME an asset naming a built-in category failed on the foreign
// key ("FOREIGN KEY constraint failed") until something had listed them.
TEST_F(AssetCategoriesTest, AnAssetMayNameABuiltInCategoryBeforeAnyListing) {
  for (const char* id : {"character", "environment", "prop"}) add_asset(id);
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM assets"), 3);
}

TEST_F(AssetCategoriesTest, CustomCategoriesTakeTheNextSortOrder) {
  // The built-ins are there from the first open, before any listing.
  auto first = create_asset_category("Mine", "star", "#123456", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->sort_order, 4);
  EXPECT_EQ(first->id, "category-" + std::to_string(first->created_at));
  EXPECT_TRUE(first->is_custom && !first->is_built_in);
  EXPECT_FALSE(first->description);
  ids();
  EXPECT_EQ(create("Second").sort_order, 5);
}

TEST_F(AssetCategoriesTest, ReorderingSetsListedPositionsInOneTransaction) {
  ids();
  ASSERT_TRUE(reorder_asset_categories({"prop", "character"}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"prop:1", "character:2", "environment:2"}));
  EXPECT_EQ(count(assets_db(),
                  "SELECT COUNT(DISTINCT updated_at) FROM asset_categories WHERE id IN ('prop', "
                  "'character')"),
            1);
  ASSERT_TRUE(reorder_asset_categories({}));

  // The second update fails: the first one is rolled back with it.
  exec(assets_db(),
       "CREATE TRIGGER refuse_env BEFORE UPDATE ON asset_categories WHEN OLD.id = 'environment' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto failed = reorder_asset_categories({"environment", "prop"});
  EXPECT_EQ(failed.error(), "Failed to update category sort order: refused");
  failed = reorder_asset_categories({"character", "environment"});
  EXPECT_EQ(failed.error(), "Failed to update category sort order: refused");
  EXPECT_EQ(ids(), (std::vector<std::string>{"prop:1", "character:2", "environment:2"}));
}

// Nothing created the "default" category the assets move to, so with foreign
// keys enforced a category that held an asset (even a trashed one) could never
// be deleted.
TEST_F(AssetCategoriesTest, DeletingACategoryWithAssetsMovesThemToTheDefaultCategory) {
  ids();
  const auto custom = create("Mine");
  add_asset(custom.id);
  add_asset(custom.id);
  exec(assets_db(), "UPDATE assets SET deleted_at = 5 WHERE rowid = 1");
  ASSERT_TRUE(delete_asset_category(custom.id));
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM assets WHERE category_id = 'default'"), 2);
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM asset_categories WHERE id = ?1", custom.id), 0);
  auto list = *list_asset_categories();
  ASSERT_EQ(list.front().id, "default");
  EXPECT_EQ(list.front().name, "默认");
  EXPECT_TRUE(list.front().is_built_in);
  EXPECT_EQ(delete_asset_category("default").error(), "Cannot delete built-in category");

  // A second deletion reuses the row.
  const auto other = create("Other");
  add_asset(other.id);
  ASSERT_TRUE(delete_asset_category(other.id));
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM assets WHERE category_id = 'default'"), 3);
}

TEST_F(AssetCategoriesTest, DeletionRefusesBuiltInsAndUnknownIdsAndLeavesEmptyOnesWithoutADefault) {
  ids();
  add_asset("character");
  EXPECT_EQ(delete_asset_category("character").error(), "Cannot delete built-in category");
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM assets WHERE category_id = 'character'"), 1);
  EXPECT_EQ(delete_asset_category("nowhere").error(),
            "Failed to check if category is built-in: Query returned no rows");
  const auto empty = create("Empty");
  ASSERT_TRUE(delete_asset_category(empty.id));
  EXPECT_EQ(ids(), (std::vector<std::string>{"character:1", "environment:2", "prop:3"}));
}

}  // namespace
}  // namespace vz::test
