// Asset categories: the built-ins seeded when a connection is prepared and on
// every listing (so an asset can name one before any listing), custom categories,
// updates, reordering, and deletion, which moves the category's assets to the
// "default" category (created when first needed, so the move can never fail
// on the foreign key of `assets`).
#include <array>

#include "assets/library.hpp"
#include "assets/store.hpp"
#include "core/sqlite_rows.hpp"

namespace vz {
namespace {

// One row to seed. The pointers refer to constants that live as long as the program, so the table
// owns nothing.
struct BuiltInCategory {
  const char* id;
  const char* name;
  const char* icon;
  const char* color;
  const char* description;
  int32_t sort_order;
};

// Orders start at 1 because 0 belongs to the default category below. That one is not in this
// table, so seeding does not create it.
constexpr std::array<BuiltInCategory, 3> kBuiltInCategories{{
    {"character", "角色", "user", "#FF6B6B", "人物角色、角色设计稿、角色变体", 1},
    {"environment", "环境", "mountain", "#4ECDC4", "场景背景、环境设计、氛围图", 2},
    {"prop", "道具", "package", "#FFE66D", "物品道具、道具设计稿、配件", 3},
}};

// The page's own entry for uncategorised assets, with the same texts, so that
// the page shows the host's row as that entry. Sort order 0 lists it first.
constexpr BuiltInCategory kDefaultCategory{kDefaultCategoryId, "默认", "box", "#6366f1", "未分类的资产", 0};

// Starts with a space because the verb is put directly in front. The flags are fixed to built-in
// and not custom, and ?7 fills both times, so a new row has equal creation and update times.
constexpr std::string_view kBuiltInInsertTail =
    " INTO asset_categories (id, name, icon, color, description, is_built_in, is_custom, sort_order, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, 0, ?6, ?7, ?7)";

// `verb` is "INSERT" or "INSERT OR IGNORE".
Status insert_built_in(Db& db, std::string_view verb, const BuiltInCategory& c, int64_t now) {
  return db.execute(std::string(verb) + std::string(kBuiltInInsertTail), c.id, c.name, c.icon, c.color, c.description,
                    c.sort_order, now);
}

// Reads columns by position, so the SELECT in list_asset_categories must keep its order: 0 to 3
// are required texts, 4 is the description, which may be null, and 5 to 9 are integers. A column
// that cannot be read fails the whole row.
Result<AssetCategory> category_from_row(const Statement& stmt) {
  AssetCategory c;
  std::string* texts[] = {&c.id, &c.name, &c.icon, &c.color};
  for (int column = 0; column < 4; ++column) {
    auto text = text_column(stmt, column);
    if (!text) return fail(text.error());
    *texts[column] = std::move(*text);
  }
  auto description = optional_text_column(stmt, 4);
  if (!description) return fail(description.error());
  c.description = std::move(*description);
  int64_t numbers[5] = {};
  for (int column = 5; column < 10; ++column) {
    auto number = integer_column(stmt, column);
    if (!number) return fail(number.error());
    // Column 5 lands in numbers[0], so column 7, the sort order, is numbers[2].
    numbers[column - 5] = *number;
  }
  // SQLite integers have 64 bits and the field has 32. Without this test the cast below would
  // quietly change a large value.
  if (numbers[2] < INT32_MIN || numbers[2] > INT32_MAX) {
    return fail("Integer " + std::to_string(numbers[2]) + " out of range at index 7");
  }
  c.is_built_in = numbers[0] != 0;
  c.is_custom = numbers[1] != 0;
  c.sort_order = static_cast<int32_t>(numbers[2]);
  c.created_at = numbers[3];
  c.updated_at = numbers[4];
  return c;
}

}  // namespace

// Can run any number of times: it adds the missing rows and leaves the present ones alone, so a
// built-in category that the user renamed or moved keeps those changes.
Status ensure_built_in_categories(Db& db, int64_t now) {
  for (const auto& c : kBuiltInCategories) {
    auto exists = db.query_int64("SELECT COUNT(*) > 0 FROM asset_categories WHERE id = ?1", c.id);
    if (!exists) return fail("Failed to check category existence: " + exists.error());
    if (*exists != 0) continue;
    if (auto s = insert_built_in(db, "INSERT", c, now); !s) {
      return fail("Failed to insert built-in category: " + s.error());
    }
  }
  return ok();
}

// Seeds the built-ins before reading, so the list contains them even if their rows were absent.
// Categories with equal sort order come in no fixed order, as nothing else is sorted on.
Result<std::vector<AssetCategory>> list_asset_categories() {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  if (auto s = ensure_built_in_categories(*db, *now); !s) return fail(s.error());
  auto stmt = db->prepare(
      "SELECT id, name, icon, color, description, is_built_in, is_custom, sort_order, created_at, updated_at "
      "FROM asset_categories ORDER BY sort_order ASC");
  if (!stmt) return fail("Failed to prepare list categories query: " + stmt.error());
  std::vector<AssetCategory> categories;
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    // A failure at the first step is reported as the query failing, a later one as a bad row.
    if (!row) return fail((first ? "Failed to query categories: " : "Failed to decode category row: ") + row.error());
    // A step without a row is the end of the result, not an error.
    if (!*row) break;
    auto category = category_from_row(*stmt);
    if (!category) return fail("Failed to decode category row: " + category.error());
    categories.push_back(std::move(*category));
  }
  return categories;
}

// Adds a custom category at the end of the list and returns it as stored, so the page need not
// list again. Names are not compared with existing ones here.
Result<AssetCategory> create_asset_category(const std::string& name, const std::string& icon, const std::string& color,
                                            const std::optional<std::string>& description) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  // COALESCE makes an empty table count as 0, so the first category gets 1; with just the three
  // built-ins at 1 to 3, a new one gets 4.
  auto max_order = db->query_int64("SELECT COALESCE(MAX(sort_order), 0) FROM asset_categories");
  if (!max_order) return fail("Failed to get max sort order: " + max_order.error());
  // INT32_MAX itself is refused too, because the new category takes the maximum plus one, which
  // must still fit in 32 bits.
  if (*max_order < INT32_MIN || *max_order >= INT32_MAX) {
    return fail("Failed to get max sort order: sort order " + std::to_string(*max_order) + " out of range");
  }
  AssetCategory category{"category-" + std::to_string(unique_id_millis(*now)),
                         name,
                         icon,
                         color,
                         description,
                         false,
                         true,
                         static_cast<int32_t>(*max_order + 1),
                         *now,
                         *now};
  if (auto s = db->execute(
          "INSERT INTO asset_categories (id, name, icon, color, description, is_built_in, is_custom, sort_order, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, 1, ?6, ?7, ?7)",
          category.id, category.name, category.icon, category.color, category.description, category.sort_order, *now);
      !s) {
    return fail("Failed to create category: " + s.error());
  }
  return category;
}

// Replaces all the editable fields at once, so the caller must pass the values it wants to keep;
// no description stores null. The flags and the creation time are untouched, and built-in
// categories can be edited as well. An id that matches no row changes nothing and still succeeds.
Status update_asset_category(const std::string& id, const std::string& name, const std::string& icon,
                             const std::string& color, const std::optional<std::string>& description,
                             int32_t sort_order) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  if (auto s = db->execute("UPDATE asset_categories SET name = ?1, icon = ?2, color = ?3, description = ?4, "
                           "sort_order = ?5, updated_at = ?6 WHERE id = ?7",
                           name, icon, color, description, sort_order, *now, id);
      !s) {
    return fail("Failed to update category: " + s.error());
  }
  return ok();
}

// Moves the assets first and deletes second, in one transaction, so no asset is left naming a
// category that is gone.
Status delete_asset_category(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto built_in = db->query_int64("SELECT is_built_in FROM asset_categories WHERE id = ?1", id);
  if (!built_in) return fail("Failed to check if category is built-in: " + built_in.error());
  // This also protects the default category, because insert_built_in stores it with the built-in
  // flag set.
  if (*built_in != 0) return fail("Cannot delete built-in category");
  // The write lock at BEGIN: the assets are counted before the first write, and a read transaction that
  // then meets another connection's write fails at once instead of waiting for it.
  auto tx = Transaction::begin(*db, Transaction::Kind::Immediate);
  if (!tx) return fail("Failed to begin transaction: " + tx.error());
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  auto held = db->query_int64("SELECT COUNT(*) FROM assets WHERE category_id = ?1", id);
  if (!held) return fail("Failed to move assets to default category: " + held.error());
  // The default category is created only when there are assets to move. With none, the UPDATE
  // below matches no row and needs no target.
  if (*held > 0) {
    // OR IGNORE keeps a default category that is already there, with its present texts and order.
    if (auto s = insert_built_in(*db, "INSERT OR IGNORE", kDefaultCategory, *now); !s) {
      return fail("Failed to move assets to default category: " + s.error());
    }
  }
  // Must come before the DELETE: assets still naming the category would break the foreign key.
  // Moved assets also get a new update time.
  if (auto s = db->execute("UPDATE assets SET category_id = ?1, updated_at = ?2 WHERE category_id = ?3",
                           kDefaultCategoryId, *now, id);
      !s) {
    return fail("Failed to move assets to default category: " + s.error());
  }
  if (auto s = db->execute("DELETE FROM asset_categories WHERE id = ?1", id); !s) {
    return fail("Failed to delete category: " + s.error());
  }
  if (auto s = tx->commit(); !s) return fail("Failed to commit transaction: " + s.error());
  return ok();
}

// Numbers the given categories from 1 in list order: "b", "a" gives b 1 and a 2. Categories not in
// the list keep their old order and can end up sharing a number. An unknown id uses up a number
// but changes no row, and an id given twice keeps its later position.
Status reorder_asset_categories(const std::vector<std::string>& category_ids) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Deferred is enough here because the first statement is already a write, so no earlier read has
  // to be upgraded to a write lock.
  auto tx = Transaction::begin(*db, Transaction::Kind::Deferred);
  if (!tx) return fail("Failed to begin transaction: " + tx.error());
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  int64_t position = 0;
  for (const auto& id : category_ids) {
    if (auto s = db->execute("UPDATE asset_categories SET sort_order = ?1, updated_at = ?2 WHERE id = ?3", ++position,
                             *now, id);
        !s) {
      return fail("Failed to update category sort order: " + s.error());
    }
  }
  // The new positions become visible to other connections together, so none of them lists a
  // half-sorted order.
  if (auto s = tx->commit(); !s) return fail("Failed to commit transaction: " + s.error());
  return ok();
}

}  // namespace vz
