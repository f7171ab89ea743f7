// The project commands through the real dispatcher: names, argument keys and
// types, the first failing key, and the answers' JSON.
#include "app/dispatcher.hpp"
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

// Runs commands by name, with JSON text for the arguments, against the fixture's store. A test can
// then look at both the answer and the rows it left.
class BindingsTest : public ProjectStoreTest {
 protected:
  AppHandle app;

  // `args` must be valid JSON; "null" stands for no arguments. An unknown name records a failure
  // and returns a failed answer, so the missing row is not used.
  Answer call(std::string_view name, const char* args) {
    const CommandRow* row = find_command(name);
    EXPECT_NE(row, nullptr) << name;
    if (row == nullptr) return Answer::failure("no such command");
    auto json = parse_json(args);
    EXPECT_TRUE(json) << args;
    return row->run(app, InvokeBody{*json});
  }

  // The answer's JSON text, or "error: <text>".
  std::string answer(std::string_view name, const char* args) {
    // A failed answer carries its message as a string in the same `value` that holds a result on
    // success.
    Answer a = call(name, args);
    return a.ok ? write_json(a.value) : "error: " + a.value.get<std::string>();
  }
};

// A complete, valid save that tests send as it is or spoil key by key. The node is an array read
// by position, and the documents are JSON text inside strings.
constexpr const char* kSaveV2 =
    R"({"projectId":"p","name":"P","createdAt":1,"updatedAt":2,"nodeCount":1,"viewportJson":"{}",)"
    R"("historyJson":"{}","designerJson":"","color":"","decisionRecordsJson":"[]","operationReceiptsJson":"[]",)"
    R"("nodes":[["a","textNode",120,0,null,null,null,"{}"]],"edges":[]})";

TEST_F(BindingsTest, AllNineteenCommandsArePlain) {
  for (const char* name :
       {"list_project_summaries", "get_project_record", "update_project_viewport_record", "rename_project_record",
        "update_project_color", "upsert_project_delta", "upsert_project_record_v2", "upsert_project_record",
        "migrate_project_to_schema_v2", "soft_delete_project", "restore_project", "list_deleted_projects",
        "delete_project_record", "permanently_delete_project", "purge_deleted_projects", "create_project_backup",
        "list_project_backups", "restore_project_backup", "cleanup_old_backups"}) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->kind, CommandKind::Plain) << name;
  }
}

// The steps build on each other: project p is saved, changed, backed up, trashed and purged, so
// their order matters.
TEST_F(BindingsTest, AnswersAreTheEncodedResults) {
  // A project that does not exist is a null answer, not an error.
  EXPECT_EQ(answer("get_project_record", R"({"projectId":"p"})"), "null");
  EXPECT_EQ(answer("upsert_project_record_v2", kSaveV2), "null");
  EXPECT_EQ(answer("list_project_summaries", "null"),
            R"([{"id":"p","name":"P","createdAt":1,"updatedAt":2,"nodeCount":1,"color":""}])");
  // Nodes are built again from their rows: the x sent as 120 comes back as 120.0, and the keys
  // come out in alphabetical order.
  EXPECT_EQ(answer("get_project_record", R"({"projectId":"p"})"),
            R"({"id":"p","name":"P","createdAt":1,"updatedAt":2,"nodeCount":1,)"
            R"("nodesJson":"[{\"data\":{},\"height\":null,\"id\":\"a\",\"parentId\":null,)"
            R"(\"position\":{\"x\":120.0,\"y\":0.0},\"type\":\"textNode\",\"width\":null}]","edgesJson":"[]",)"
            R"("viewportJson":"{}","historyJson":"{}","designerJson":"","color":"","decisionRecordsJson":"[]",)"
            R"("operationReceiptsJson":"[]"})");
  // A payload may be an array with its ten fields in order; the last call of this test sends the
  // object form, where optional keys may be left out.
  EXPECT_EQ(answer("upsert_project_delta",
                   R"({"payload":["p",3,2,[{"nodeId":"b","op":"insert"}],[],null,null,null,null,null]})"),
            "null");
  // The project is at version 2 already, so nothing is migrated.
  EXPECT_EQ(answer("migrate_project_to_schema_v2", R"({"projectId":"p"})"), "0");
  Answer backup = call("create_project_backup", R"({"projectId":"p"})");
  ASSERT_TRUE(backup.ok);
  EXPECT_TRUE(backup.value.is_string());
  EXPECT_EQ(answer("cleanup_old_backups", R"({"projectId":"p","keepCount":0})"), "1");
  EXPECT_EQ(answer("soft_delete_project", R"({"projectId":"p"})"), "null");
  // A null limit purges the whole trash and answers how many went: p alone. A missing key counts
  // as null, and by then the trash is empty, hence 0.
  EXPECT_EQ(answer("purge_deleted_projects", R"({"beforeTs":null})"), "1");
  EXPECT_EQ(answer("purge_deleted_projects", "{}"), "0");
  // The error comes from the command itself, which shows that the object form was decoded. The
  // project was purged above.
  EXPECT_EQ(answer("upsert_project_delta",
                   R"({"payload":{"projectId":"p","updatedAt":1,"nodeCount":0,"nodeDeltas":[],"edgeDeltas":[]}})"),
            "error: Failed to apply delta: project p not found");
}

TEST_F(BindingsTest, TheFirstBadKeyIsReportedAndTheBodyIsNotCalled) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // In the first case `name` has a wrong type too, but the missing `projectId` comes first and is
  // what gets reported. Numbers are not converted: 1.5 and "5" are both refused as i64.
  // `keepCount` may not be null, unlike `beforeTs`. The payload array has nine fields where ten
  // are needed.
  const Case cases[] = {
      {"rename_project_record", R"({"name":5})",
       "invalid args `projectId` for command `rename_project_record`: command rename_project_record missing "
       "required key projectId"},
      {"rename_project_record", R"({"projectId":"p","name":"n","updatedAt":1.5})",
       "invalid args `updatedAt` for command `rename_project_record`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"purge_deleted_projects", R"({"beforeTs":"5"})",
       "invalid args `beforeTs` for command `purge_deleted_projects`: invalid type: string \"5\", expected i64"},
      {"upsert_project_delta", R"({"payload":["p",1,0,[],[],null,null,null,null]})",
       "invalid args `payload` for command `upsert_project_delta`: invalid length 9, expected struct "
       "ProjectDeltaPayload with 10 elements"},
      {"upsert_project_record", R"({"record":{"id":"p"}})",
       "invalid args `record` for command `upsert_project_record`: missing field `name`"},
      {"cleanup_old_backups", R"({"projectId":"p","keepCount":null})",
       "invalid args `keepCount` for command `cleanup_old_backups`: invalid type: null, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.args), std::string("error: ") + c.error) << c.args;

  // Two keys are spoiled here, and the answer names designerJson alone.
  auto v2 = *parse_json(kSaveV2);
  v2["designerJson"] = nullptr;
  v2["nodes"] = "not a list";
  Answer refused = find_command("upsert_project_record_v2")->run(app, InvokeBody{v2});
  EXPECT_EQ(refused.value.get<std::string>(),
            "invalid args `designerJson` for command `upsert_project_record_v2`: invalid type: null, expected a "
            "string");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0) << "nothing was written";
  // Negative times are accepted, and renaming succeeds although the table is empty, as the count
  // above shows.
  EXPECT_EQ(answer("rename_project_record", R"({"projectId":"p","name":"n","updatedAt":-3})"), "null");
}

}  // namespace
}  // namespace vz::test
