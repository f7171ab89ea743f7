// Library assets on a real assets.db: the record and its key order, the list's
// filters, search and sort, tags and their mirror rows, favourites, usage,
// moves and counts.
#include <thread>

#include "assets/fixture.hpp"
#include "assets/library.hpp"
#include "core/time.hpp"

namespace vz::test {
namespace {

// Fixture for library assets: create() makes them with distinct, rising creation times, list()
// calls the list command with defaults, and names() reduces the answer to the order of names that
// most checks compare.
class AssetRecordsTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    ASSERT_TRUE(list_asset_categories());  // seeds character, environment, prop
  }

  // Creation ids are the creation millisecond; wait for the next one.
  AssetRecord create(const std::string& name, const std::vector<std::string>& tags = {},
                     const std::string& category = "character", const std::string& type = "image") {
    // The wait also makes created_at strictly rising from one call to the next, which the expected
    // newest-first orders rely on.
    const int64_t before = now_millis();
    while (now_millis() == before) std::this_thread::yield();
    auto asset = create_asset(name, type, category, tags, "{}", "images/" + name + ".png", std::nullopt, std::nullopt,
                              1024, "image/png");
    EXPECT_TRUE(asset) << asset.error();
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and an empty record lets the test go on.
    return asset ? *asset : AssetRecord{};
  }

  // A failed list is recorded as a test failure and gives no names, so callers can compare without
  // checking first.
  static std::vector<std::string> names(const Result<std::vector<AssetRecord>>& list) {
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    if (list) {
      for (const auto& a : *list) out.push_back(a.name);
    }
    return out;
  }

  // The arguments are reordered here: search comes first, category and type last, while
  // list_assets takes category and type first. Mind this when adding a call, since both take
  // optional texts.
  static Result<std::vector<AssetRecord>> list(const std::optional<std::string>& search = std::nullopt,
                                               const std::string& sort_by = "createdAt",
                                               const std::string& sort_order = "desc",
                                               std::optional<bool> favorite = std::nullopt,
                                               const std::optional<std::string>& category = std::nullopt,
                                               const std::optional<std::string>& type = std::nullopt) {
    return list_assets(category, type, search, sort_by, sort_order, favorite);
  }
};

TEST_F(AssetRecordsTest, ARecordHasItsFifteenKeysInOrderAndReadsBackTheSame) {
  auto created = create_asset("Hero", "image", "character", {"角色", "a\"b"}, R"({"k":1})", "images/h.png",
                              std::string("images/h-preview.png"), std::nullopt, 4096, "image/png");
  ASSERT_TRUE(created) << created.error();
  // The id is built from the creation time, so it can be compared with created_at as long as no
  // other creation shares that millisecond.
  EXPECT_EQ(created->id, "asset-" + std::to_string(created->created_at));
  const Json json = encode_json(*created);
  std::vector<std::string> keys;
  // Collects the keys in the order they will be written, so moving a key fails the test as much as
  // dropping one.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "type", "categoryId", "tagsJson", "metadataJson", "fileUrl",
                                            "previewUrl", "thumbnailUrl", "fileSize", "mimeType", "createdAt",
                                            "updatedAt", "isFavorite", "usageCount"}));
  // Tags are kept as compact JSON: the Chinese text stays UTF-8 and the quote is escaped.
  EXPECT_EQ(created->tags_json, R"(["角色","a\"b"])");
  // A missing thumbnail is written as null; the key itself stays.
  EXPECT_TRUE(json["thumbnailUrl"].is_null());
  auto read = get_asset(created->id);
  // Two levels are checked: the query succeeded, and it found a row. An unknown id, as in the last
  // check, is a success with nothing inside.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(encode_json(**read), json);
  EXPECT_FALSE(*get_asset("asset-0"));
}

TEST_F(AssetRecordsTest, TheListFiltersSearchesAndSortsLiveAssets) {
  // Created from oldest to newest: beta, Alpha, gamma. The expected orders below follow from this.
  create("beta", {"sky"});
  create("Alpha", {"sea", "sky"}, "environment");
  create("gamma", {}, "prop", "video");
  ASSERT_TRUE(toggle_asset_favorite(list()->back().id));  // beta
  EXPECT_EQ(names(list()), (std::vector<std::string>{"gamma", "Alpha", "beta"}));

  struct Case {
    const char* what;
    Result<std::vector<AssetRecord>> got;
    std::vector<std::string> want;
  };
  // The lists are fetched while the array is built, so they show the state before the deletion
  // further down. An unknown sort key falls back to the creation time but still honours "asc",
  // whereas any order text other than the exact "asc" tested here, such as "ASC", sorts newest
  // first. The search is trimmed and also looks in the stored tags: " sky " finds Alpha and beta,
  // and "," finds Alpha through the comma between its two tags.
  const Case cases[] = {
      {"oldest first", list(std::nullopt, "createdAt", "asc"), {"beta", "Alpha", "gamma"}},
      {"ASC is not asc", list(std::nullopt, "createdAt", "ASC"), {"gamma", "Alpha", "beta"}},
      {"unknown sort key", list(std::nullopt, "Name", "asc"), {"beta", "Alpha", "gamma"}},
      {"by name (ASCII case first)", list(std::nullopt, "name", "asc"), {"Alpha", "beta", "gamma"}},
      {"favourites", list(std::nullopt, "createdAt", "desc", true), {"beta"}},
      {"false is no filter", list(std::nullopt, "createdAt", "desc", false), {"gamma", "Alpha", "beta"}},
      {"category", list(std::nullopt, "createdAt", "desc", std::nullopt, "environment"), {"Alpha"}},
      {"type", list(std::nullopt, "createdAt", "desc", std::nullopt, std::nullopt, "video"), {"gamma"}},
      {"empty type is compared", list(std::nullopt, "createdAt", "desc", std::nullopt, std::nullopt, ""), {}},
      {"tag found beyond the name", list(std::string(" sky ")), {"Alpha", "beta"}},
      {"blank search is none", list(std::string("   ")), {"gamma", "Alpha", "beta"}},
      {"LIKE ignores ASCII case", list(std::string("ALPHA")), {"Alpha"}},
      {"a comma finds two-tag assets", list(std::string(",")), {"Alpha"}},
      {"underscore matches anything", list(std::string("_")), {"gamma", "Alpha", "beta"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.got), c.want) << c.what;

  // The newest asset is gamma. Once deleted it leaves the list, yet the total stays 3 and "prop"
  // still counts 1, so the counts include soft-deleted assets.
  ASSERT_TRUE(soft_delete_asset(list()->front().id));
  EXPECT_EQ(names(list()), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(*get_total_asset_count(), 3);
  EXPECT_EQ(*get_asset_count_by_category(),
            (std::map<std::string, int64_t>{{"character", 1}, {"environment", 1}, {"prop", 1}}));
}

TEST_F(AssetRecordsTest, TagsAreMirroredOnceAndRebuiltOnUpdate) {
  const auto first = create("one", {"x", "x", "y"});
  create("two", {"x"});
  // The record keeps the repeated tag as given; the mirror tables do not. Two tag rows remain (x
  // and y) and three relations: one-x, one-y and two-x.
  EXPECT_EQ(first.tags_json, R"(["x","x","y"])");
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM asset_tags"), 2);
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM asset_tag_relations"), 3);
  // Remembered to show later that an update leaves an existing tag row and its creation time
  // alone.
  const std::string first_tag_time = text(assets_db(), "SELECT created_at FROM asset_tags WHERE id = 'tag-x'");

  // An empty tag list clears this asset's relations, but the tag rows themselves stay.
  ASSERT_TRUE(update_asset(first.id, "renamed", "prop", {}, true));
  auto updated = *get_asset(first.id);
  EXPECT_EQ(updated->name, "renamed");
  EXPECT_EQ(updated->category_id, "prop");
  EXPECT_EQ(updated->tags_json, "[]");
  EXPECT_TRUE(updated->is_favorite);
  // Not strictly greater, because the update may fall in the same millisecond as the creation.
  EXPECT_GE(updated->updated_at, first.updated_at);
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM asset_tag_relations WHERE asset_id = ?1", first.id), 0);
  EXPECT_EQ(text(assets_db(), "SELECT created_at FROM asset_tags WHERE id = 'tag-x'"), first_tag_time);

  // An id with no row fails at its first relation (foreign key), after its tag row.
  auto missing = update_asset("asset-0", "n", "prop", {"z"}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to create tag relation: FOREIGN KEY constraint failed");
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM asset_tags WHERE id = 'tag-z'"), 1);
}

TEST_F(AssetRecordsTest, UnknownCategoriesAndIdsFailWithTheirMessages) {
  // An empty category is not replaced by a default; it reaches the database and fails the foreign
  // key.
  auto no_category = create_asset("n", "image", "", {}, "{}", "f", std::nullopt, std::nullopt, 1, "image/png");
  ASSERT_FALSE(no_category);
  EXPECT_EQ(no_category.error(), "Failed to create asset: FOREIGN KEY constraint failed");
  const auto asset = create("a");
  EXPECT_EQ(move_asset_to_category(asset.id, "nowhere").error(), "Failed to move asset: FOREIGN KEY constraint failed");
  // An unknown asset id changes no row, and that counts as success, as it does for the usage count
  // below. The favourite toggle fails instead, because it has to read the current value first.
  EXPECT_TRUE(move_asset_to_category("asset-0", "prop"));
  EXPECT_EQ(toggle_asset_favorite("asset-0").error(), "Failed to get current favorite status: Query returned no rows");
  EXPECT_TRUE(increment_asset_usage_count("asset-0"));
}

TEST_F(AssetRecordsTest, FavouritesToggleAndUsageCountsLeaveUpdatedAtAlone) {
  const auto asset = create("a");
  // The toggle answers with the new state, so two calls give true and then false.
  EXPECT_TRUE(*toggle_asset_favorite(asset.id));
  EXPECT_FALSE(*toggle_asset_favorite(asset.id));
  ASSERT_TRUE(increment_asset_usage_count(asset.id));
  ASSERT_TRUE(increment_asset_usage_count(asset.id));
  auto read = *get_asset(asset.id);
  EXPECT_EQ(read->usage_count, 2);
  // Compared after two toggles and two increments, so neither operation may touch updated_at.
  EXPECT_EQ(read->updated_at, asset.updated_at);
  ASSERT_TRUE(move_asset_to_category(asset.id, "prop"));
  EXPECT_EQ((*get_asset(asset.id))->category_id, "prop");
}

TEST_F(AssetRecordsTest, AStoredValueOfTheWrongTypeFailsTheWholeList) {
  create("a");
  // SQLite lets a single value differ from its column's declared type, so a fraction can be stored
  // where the record expects a whole number.
  exec(assets_db(), "UPDATE assets SET file_size = 1.5");
  auto listed = list();
  ASSERT_FALSE(listed);
  // rfind with start position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(listed.error().rfind("Failed to decode asset row: ", 0), 0u) << listed.error();
  // Counting does not decode the size, so it still works on the same row.
  EXPECT_TRUE(get_asset_count_by_category()->size() == 1);
}

// The command writes its answer straight from the rows; it must be the very
// text the records' encoding gives, and refuse the same rows with the same words.
TEST_F(AssetRecordsTest, TheWrittenListIsTheRecordsEncodingByteForByte) {
  // The reference form: decode the rows into records, encode those as JSON, then write the text.
  auto records_text = [](const std::optional<bool>& favorite = std::nullopt) -> Result<std::string> {
    auto records = list_assets(std::nullopt, std::nullopt, std::nullopt, "createdAt", "desc", favorite);
    if (!records) return fail(records.error());
    return write_json(encode_json(*records));
  };
  // The form under test, called with the same filters and sort so that the two texts can be
  // compared directly.
  auto written = [](const std::optional<bool>& favorite = std::nullopt) -> Result<std::string> {
    auto text = list_assets_json(std::nullopt, std::nullopt, std::nullopt, "createdAt", "desc", favorite);
    if (!text) return fail(text.error());
    return text->text;
  };
  EXPECT_EQ(*written(), "[]");

  // Inserts directly, so the test can store tags, flags and counters of its own choosing.
  // Parameter ?10 fills both the creation and the update time.
  const char* insert =
      "INSERT INTO assets (id, name, type, category_id, tags_json, metadata_json, file_url, preview_url, "
      "thumbnail_url, file_size, mime_type, created_at, updated_at, is_favorite, usage_count) "
      "VALUES (?1, ?2, 'image', ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'image/png', ?10, ?10, ?11, ?12)";
  struct Row {
    const char* name;
    const char* tags;
    const char* metadata;
    std::optional<std::string> preview;
    std::optional<std::string> thumbnail;
    int64_t size;
    int64_t favorite;
    int64_t usage;
  };
  // Values on which two writers could differ: quotes, control characters, emoji, tag and metadata
  // texts that are not valid JSON, an empty text beside a null, and the 64-bit limits.
  // 9007199254740993 is 2^53 + 1, which a detour through a double would round. The flags 5, -1 and
  // INT32_MAX test favourites other than 0 and 1.
  const Row rows[] = {
      {"plain", "[]", "{}", std::nullopt, std::nullopt, 0, 0, 0},
      {"quote \" and \\ back", R"(["a\"b","角色"])", R"({"k":{"n":[1,2.5,null]}})", "p.png", std::nullopt, 1, 1, 3},
      {"controls \n\t\r\b\f\x01\x1f", "[\"\\u0000\"]", "", std::nullopt, "t.png", -1, 5, -7},
      {"角色 🎬 é", "not json", "{", "/asset/%E8%A7%92.png", "", INT64_MAX, -1, INT64_MIN},
      {"", "", "[]", std::string("\x7f</script>"), std::nullopt, 9007199254740993, INT32_MAX, 1},
  };
  // Serves as both id suffix and creation time, from 1000 to 1004, so ids are unique and the order
  // is fixed.
  int64_t at = 1000;
  for (const auto& row : rows) {
    exec(assets_db(), insert, "asset-" + std::to_string(at), row.name, "prop", row.tags, row.metadata,
         std::string("images/") + row.name, row.preview, row.thumbnail, row.size, at, row.favorite, row.usage);
    ++at;
  }
  ASSERT_TRUE(written()) << written().error();
  EXPECT_EQ(*written(), *records_text());
  EXPECT_EQ(*written(true), *records_text(true));
  // Parsing the text and counting five rows rules out that both forms agree because they drop the
  // same row.
  EXPECT_EQ(parse_json(*written())->size(), std::size(rows));

  // One bad row fails the whole list, in both forms alike.
  struct Fault {
    const char* what;
    const char* set;
  };
  // Each entry spoils one column of an otherwise good row. X'66C3' ends in a UTF-8 lead byte with
  // nothing after it, and X'FF' cannot occur in UTF-8. 4294967296 is 2^32, which would turn into 0
  // if it were cut to 32 bits instead of refused.
  const Fault faults[] = {
      {"a fraction for a size", "file_size = 1.5"},
      {"a text for a time", "created_at = 'soon'"},
      {"a blob for a name", "name = X'41'"},
      {"a blob for a preview", "preview_url = X'70'"},
      {"invalid UTF-8 in the file", "file_url = CAST(X'66C3' AS TEXT)"},
      {"invalid UTF-8 in a thumbnail", "thumbnail_url = CAST(X'FF' AS TEXT)"},
      {"a flag beyond 32 bits", "is_favorite = 4294967296"},
      {"a fraction for a flag", "is_favorite = 0.5"},
  };
  for (const auto& fault : faults) {
    const std::optional<std::string> none;
    // Inserted whole and then spoiled by a single UPDATE, so the named column is the one cause of
    // the failure. The five good rows are still there and must not be returned on their own.
    exec(assets_db(), insert, "asset-bad", "bad", "prop", "[]", "{}", "images/bad", none, none, 1, int64_t{1500}, 0, 0);
    exec(assets_db(), std::string("UPDATE assets SET ") + fault.set + " WHERE id = 'asset-bad'");
    auto got = written();
    auto want = records_text();
    ASSERT_FALSE(want) << fault.what;
    ASSERT_FALSE(got) << fault.what;
    // The messages must match too, so a caller cannot tell which form refused the row.
    EXPECT_EQ(got.error(), want.error()) << fault.what;
    // Removes the bad row so that the next fault starts from the good ones and can use the same id
    // again.
    exec(assets_db(), "DELETE FROM assets WHERE id = 'asset-bad'");
  }
}

}  // namespace
// Ids come from the creation millisecond; two creations within one no longer
// collide (the second once failed on the unique id).
TEST_F(AssetRecordsTest, TwoCreationsInOneMillisecondGetTheirOwnIds) {
  // With the clock held still, both creations fall in the same millisecond for certain and not
  // just by chance.
  set_fixed_clock_millis(1'700'000'000'000);
  // Calls create_asset directly, because the fixture's create() waits for now_millis() to change.
  auto make = [](const std::string& name) {
    return create_asset(name, "image", "character", {}, "{}", "images/" + name + ".png", std::nullopt, std::nullopt,
                        1, "image/png");
  };
  auto first = make("a");
  auto second = make("b");
  auto category = create_asset_category("c", "i", "#fff", std::nullopt);
  auto other = create_asset_category("d", "i", "#fff", std::nullopt);
  // Releases the clock before the first ASSERT: a failing ASSERT leaves the test at once, and the
  // clock would then stay fixed for later tests.
  set_fixed_clock_millis(std::nullopt);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(category && other);
  // Assets and categories are checked separately, as both kinds of id must stay unique within one
  // millisecond.
  EXPECT_NE(first->id, second->id);
  EXPECT_NE(category->id, other->id);
  // Just the id gives way on a collision, so code must read created_at for the time and not take
  // it from the id.
  EXPECT_EQ(first->created_at, second->created_at) << "the times stay the clock's";
}

}  // namespace vz::test
