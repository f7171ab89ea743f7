// The asset, registry and history commands through the real dispatcher: names,
// argument keys and kinds, the first failing key, and the answers' JSON.
#include "assets/fixture.hpp"

namespace vz::test {
namespace {

// Drives the asset, category and generation-history commands by name through the command table,
// with JSON argument text going in and answer text compared coming out. Each request passes from
// answer() or value() in the fixture to find_command and the row's run. The tests check how a
// command is scheduled, which argument error is reported, and what a successful body looks like
// once encoded. Within the long answers test the calls share one pair of stores and build on each
// other: a record has to be created before it can be trashed, and trashed before it can be purged.
class AssetBindingsTest : public AssetEnv {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates the storage root and the application data
    // folder before the stores are opened.
    AssetEnv::SetUp();
    settle_stores();  // reference checks read projects.db and count a missing one as a reference
  }
};

// A complete record_generation body with the optional keys present as null. The error cases derive
// their input from it by find and replace, so the spellings of "mimeType":"", and "width":null and
// the number 1500 have to stay as they are: when find has no match, replace throws
// std::out_of_range and the test fails before any command is called.
constexpr const char* kRecordArgs =
    R"({"mediaType":"image","filePath":"images/a.png","previewPath":null,"thumbnailPath":null,"fileSize":10,)"
    R"("mimeType":"","width":null,"height":null,"durationSeconds":null,"generationModel":"m","generationProvider":"p",)"
    R"("generationPrompt":"","generationParamsJson":null,"generationCost":0.35,"generationCostStatus":null,)"
    R"("generationDurationMs":1500,"sourceProjectId":null,"sourceProjectName":null,"sourceNodeId":null,)"
    R"("assetId":null,"storageRoot":null})";

// The command kind is part of what callers depend on, so a missing row stops the test through
// ASSERT before row->kind is read. A new asset or history command belongs in one of the two lists;
// nothing here notices a command that is in neither.
TEST_F(AssetBindingsTest, EveryCommandIsThereAndPlainButTheFileReadingRegistrations) {
  for (const char* name : {"register_image_asset", "register_existing_image_as_asset"}) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->kind, CommandKind::Blocking) << name;
  }
  for (const char* name : {"list_asset_categories",
                           "create_asset_category",
                           "update_asset_category",
                           "delete_asset_category",
                           "reorder_asset_categories",
                           "get_asset_count_by_category",
                           "get_total_asset_count",
                           "list_assets",
                           "get_asset",
                           "create_asset",
                           "update_asset",
                           "move_asset_to_category",
                           "toggle_asset_favorite",
                           "increment_asset_usage_count",
                           "delete_asset",
                           "soft_delete_asset",
                           "restore_asset",
                           "list_deleted_assets",
                           "permanently_delete_asset",
                           "purge_deleted_assets",
                           "resolve_asset_path",
                           "batch_resolve_asset_paths",
                           "verify_and_repair_assets",
                           "safe_delete_media_asset",
                           "batch_asset_project_reference_counts",
                           "record_generation",
                           "list_generation_history",
                           "list_deleted_generations",
                           "soft_delete_generation",
                           "restore_generation",
                           "permanently_delete_generation",
                           "purge_deleted_generations",
                           "toggle_generation_favorite",
                           "update_generation_asset_id",
                           "update_generation_history_storage_root",
                           "get_generation_filter_options"}) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->kind, CommandKind::Plain) << name;
  }
}

// Keys are checked in a fixed order and the first failure is the whole answer. A body of just
// filePath for record_generation lacks many keys, yet the error names mediaType alone.
TEST_F(AssetBindingsTest, TheFirstBadKeyIsReported) {
  struct Case {
    const char* command;
    std::string args;
    const char* error;
  };
  // The cases pair missing keys with wrong kinds and ranges. 2147483648 is one more than an i32
  // holds and is refused as an invalid value, while 1500.0 is refused as an invalid type although
  // it is a whole number. Leaving out categoryId in the first list_assets case is no error, since
  // sortOrder is what gets reported, but giving it as 5 is.
  const Case cases[] = {
      {"list_assets", R"({"sortBy":"name"})",
       "invalid args `sortOrder` for command `list_assets`: command list_assets missing required key sortOrder"},
      {"list_assets", R"({"categoryId":5,"sortBy":"name","sortOrder":"asc"})",
       "invalid args `categoryId` for command `list_assets`: invalid type: integer `5`, expected a string"},
      {"create_asset",
       R"({"type":"image","categoryId":"prop","tags":[],"metadataJson":"{}","fileUrl":"f","mimeType":"m"})",
       "invalid args `name` for command `create_asset`: command create_asset missing required key name"},
      {"create_asset",
       R"({"name":"n","type":"image","categoryId":"prop","tags":[],"metadataJson":"{}","fileUrl":"f",)"
       R"("fileSize":1024.5,"mimeType":"m"})",
       "invalid args `fileSize` for command `create_asset`: invalid type: floating point `1024.5`, expected i64"},
      {"update_asset_category", R"({"id":"c","name":"n","icon":"i","color":"c","sortOrder":2147483648})",
       "invalid args `sortOrder` for command `update_asset_category`: invalid value: integer `2147483648`, expected "
       "i32"},
      {"update_asset", R"({"id":"a","name":"n","categoryId":"prop","tags":[]})",
       "invalid args `isFavorite` for command `update_asset`: command update_asset missing required key isFavorite"},
      {"record_generation", R"({"filePath":"a"})",
       "invalid args `mediaType` for command `record_generation`: command record_generation missing required key "
       "mediaType"},
      {"record_generation",
       std::string(kRecordArgs).replace(std::string(kRecordArgs).find(R"("mimeType":"",)"), 14, ""),
       "invalid args `mimeType` for command `record_generation`: command record_generation missing required key "
       "mimeType"},
      {"record_generation", std::string(kRecordArgs).replace(std::string(kRecordArgs).find("1500"), 4, "1500.0"),
       "invalid args `generationDurationMs` for command `record_generation`: invalid type: floating point `1500.0`, "
       "expected i64"},
      {"record_generation",
       std::string(kRecordArgs).replace(std::string(kRecordArgs).find(R"("width":null)"), 12, R"("width":3000000000)"),
       "invalid args `width` for command `record_generation`: invalid value: integer `3000000000`, expected i32"},
      {"list_generation_history", R"({"isFavorite":"true"})",
       "invalid args `isFavorite` for command `list_generation_history`: invalid type: string \"true\", expected a "
       "boolean"},
      {"register_image_asset", R"({"filePath":"/x","md5Hash":"m","fileSize":-1,"mimeType":"image/png"})",
       "invalid args `fileSize` for command `register_image_asset`: invalid value: integer `-1`, expected u64"},
  };
  // answer() puts "error: " before a failed command's text, so the full message is compared,
  // including the key, the command name and the expected type.
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.args), std::string("error: ") + c.error) << c.command;
}

// The steps run in order on one database and the expected counts depend on what earlier steps left
// behind. Moving a call usually means changing the numbers after it.
TEST_F(AssetBindingsTest, AnswersAreTheBodiesResultsAsJson) {
  EXPECT_EQ(answer("get_asset", R"({"assetId":"asset-0"})"), "null");
  EXPECT_EQ(answer("get_total_asset_count", "{}"), "0");
  // A body of null is accepted by a command without arguments, and with no assets stored the
  // counts are an empty object, not a list.
  EXPECT_EQ(answer("get_asset_count_by_category", "null"), "{}");
  EXPECT_EQ(value("list_asset_categories", "{}").size(), 3u);
  EXPECT_EQ(answer("update_asset_category", R"({"id":"prop","name":"n","icon":"i","color":"c","sortOrder":-1})"),
            "null");
  // Tags go in as a JSON array and come back as text in tagsJson, so the expected value is the
  // string ["x"] and not an array.
  const Json created = value("create_asset", R"({"name":"n","type":"image","categoryId":"prop","tags":["x"],)"
                                             R"("metadataJson":"{}","fileUrl":"f","previewUrl":null,"fileSize":0,)"
                                             R"("mimeType":"image/png"})");
  EXPECT_EQ(created["tagsJson"], R"(["x"])");
  // Comparing against the re-encoded created object shows that listing answers the same fields,
  // values and key order as creation did.
  EXPECT_EQ(answer("list_assets", R"({"categoryId":null,"sortBy":"name","sortOrder":"asc"})"),
            "[" + write_json(created) + "]");
  EXPECT_EQ(answer("toggle_asset_favorite", R"({"assetId":")" + created["id"].get<std::string>() + R"("})"), "true");
  EXPECT_EQ(answer("reorder_asset_categories", R"({"categoryIds":[]})"), "null");
  EXPECT_EQ(answer("soft_delete_asset", R"({"id":")" + created["id"].get<std::string>() + R"("})"), "null");
  // A null beforeTs sets no time limit, so the asset trashed a moment ago is counted. The next
  // call leaves the key out, which is accepted as well, and answers 0 because the trash is now
  // empty.
  EXPECT_EQ(answer("purge_deleted_assets", R"({"beforeTs":null})"), "1");
  EXPECT_EQ(answer("purge_deleted_assets", "{}"), "0");

  // The empty mimeType and prompt are valid values: a required string has to be present but may be
  // empty.
  const Json record = value("record_generation", kRecordArgs);
  EXPECT_EQ(record["generationCost"], 0.35);
  EXPECT_EQ(record["mimeType"], "");
  EXPECT_EQ(value("list_generation_history", "{}").size(), 1u);
  EXPECT_EQ(answer("get_generation_filter_options", R"({"ignored":1})"), R"({"models":["m"],"projects":[]})");
  EXPECT_EQ(answer("list_deleted_generations", R"({"limit":null})"), "[]");
  // A limit of the right type but out of range passes argument decoding and is refused by the
  // command itself, so the text has no "invalid args" prefix.
  EXPECT_EQ(answer("list_deleted_generations", R"({"limit":-5})"), "error: limit must be positive");
  const std::string id = record["id"].get<std::string>();
  // The record is still live here, so deletion for good is refused. It is trashed three lines
  // further down, which lets the purge count 1.
  EXPECT_EQ(answer("permanently_delete_generation", R"({"id":")" + id + R"("})"),
            "error: Cannot permanently delete a record that is not in trash");
  EXPECT_EQ(answer("toggle_generation_favorite", R"({"id":")" + id + R"("})"), "true");
  EXPECT_EQ(answer("soft_delete_generation", R"({"id":")" + id + R"("})"), "null");
  EXPECT_EQ(answer("purge_deleted_generations", R"({"beforeDays":null})"), "1");
  // The purge emptied the history, so no row has the old root and the answer is the number 0, not
  // an error.
  EXPECT_EQ(answer("update_generation_history_storage_root", R"({"oldStorageRoot":"a","newStorageRoot":"b"})"), "0");

  // The file has to exist before registration, and it lies under the storage root so that the
  // later resolve and verify calls find it there.
  write_file(in_storage("images/p.png"), "p");
  const Json reference =
      value("register_existing_image_as_asset", R"({"filePath":")" + in_storage("images/p.png") + R"("})");
  // The registration answers a reference that starts with "asset:", which is six characters long;
  // the commands below take the bare id after it.
  const std::string asset_id = reference.get<std::string>().substr(6);
  EXPECT_EQ(answer("resolve_asset_path", R"({"assetId":")" + asset_id + R"(","repairMissing":null})"),
            write_json(Json(in_storage("images/p.png"))));
  EXPECT_EQ(answer("verify_and_repair_assets", R"({"projectId":null})"),
            R"({"total":1,"healthy":1,"repaired":0,"broken":0,"brokenEntries":[]})");
  // No project was saved in this test, so both counts are 0, and the deletion that follows answers
  // true.
  EXPECT_EQ(answer("batch_asset_project_reference_counts", R"({"assetIds":[")" + asset_id + R"("]})"),
            R"([{"assetId":")" + asset_id + R"(","projectCount":0,"otherProjectCount":0}])");
  EXPECT_EQ(answer("safe_delete_media_asset", R"({"assetId":")" + asset_id + R"("})"), "true");
  EXPECT_EQ(answer("delete_asset_category", R"({"id":"prop"})"), "error: Cannot delete built-in category");
}

// The page joins stored relative history paths to this root.
TEST_F(AssetBindingsTest, TheStorageRootInForceIsAnsweredAsText) {
  // The answer is compared as a JSON string with the root that the fixture read in its own set-up.
  EXPECT_EQ(value("get_effective_storage_root", "{}"), Json(storage_root));
}

}  // namespace
}  // namespace vz::test
