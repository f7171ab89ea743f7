// The storage command table through the real dispatcher: names, kinds,
// argument keys and the record forms they accept.
#include "maintenance/fixture.hpp"

namespace vz::test {
namespace {

using CommandsTest = MaintenanceEnv;

// Checks the storage commands in two ways: by looking up their table rows with find_command, and
// by sending JSON argument text and comparing the reply. Refusals are compared as whole strings,
// so a change of wording in an error fails here. Calls within one test build on each other: a
// plan's id feeds the next request, and a root that was set is read back afterwards.
TEST_F(CommandsTest, EveryStorageCommandIsBoundWithItsKind) {
  // The loop walks this list and not the command table, so a new command is checked only once it
  // has a row here.
  const std::pair<const char*, CommandKind> rows[] = {
      {"get_storage_stats", CommandKind::Plain},          {"get_storage_cleanup_plan", CommandKind::Plain},
      {"execute_storage_cleanup_plan", CommandKind::Plain}, {"get_effective_storage_root", CommandKind::Plain},
      {"set_storage_root", CommandKind::Plain},           {"migrate_storage_root", CommandKind::Plain},
      {"ensure_storage_directory", CommandKind::Async},   {"get_default_documents_directory", CommandKind::Async},
      {"save_image_to_storage", CommandKind::Blocking},   {"save_video_to_storage", CommandKind::Blocking},
      {"save_music_to_storage", CommandKind::Blocking},   {"save_tts_to_storage", CommandKind::Blocking},
      {"migrate_storage", CommandKind::Blocking},         {"check_path_has_data", CommandKind::Blocking},
      {"get_default_app_data_dir", CommandKind::Plain},   {"get_effective_app_data_dir_display", CommandKind::Plain},
      {"set_custom_app_data_dir", CommandKind::Plain},    {"reset_app_data_dir", CommandKind::Plain},
      {"migrate_app_data_dir", CommandKind::Plain},       {"vacuum_projects_db", CommandKind::Plain},
      {"vacuum_assets_db", CommandKind::Plain},           {"clean_temp_files", CommandKind::Plain},
      {"quick_health_check", CommandKind::Plain},         {"repair_broken_assets", CommandKind::Plain},
      {"get_unreferenced_assets", CommandKind::Plain},    {"clean_unreferenced_assets", CommandKind::Plain},
      {"prune_unreferenced_asset_files", CommandKind::Plain}, {"purge_deleted_projects", CommandKind::Plain},
      {"cleanup_old_generation_jobs", CommandKind::Plain},
  };
  for (const auto& [name, kind] : rows) {
    const CommandRow* row = find_command(name);
    // A missing name ends the test, because the next line reads through the pointer; a wrong kind
    // is only recorded and the loop goes on.
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->kind, kind) << name;
  }
}

TEST_F(CommandsTest, RecordArgumentsReadAsObjectsOrArraysOfTheirFields) {
  const std::string target = home.path("home/elsewhere");
  write_file(target + "/data/projects.db", "");  // data there already: the migration only switches
  // The array form fills the fields by position: the target folder first, then false for cleaning
  // the old root. Both counts are 0 because nothing is copied into a root that already has its
  // database.
  EXPECT_EQ(answer("migrate_storage_root", R"({"options": [")" + target + R"(", false]})"),
            R"({"filesCopied":0,"bytesCopied":0})");
  EXPECT_EQ(answer("migrate_storage_root", R"({"options": ["/x"]})"),
            "error: invalid args `options` for command `migrate_storage_root`: invalid length 1, expected struct "
            "StorageMigrationOptions with 2 elements");
  // A context that is given must be complete, while the null sent further down is accepted as no
  // context at all.
  EXPECT_EQ(answer("get_storage_cleanup_plan", R"({"context": {"activeProjectId": "p"}})"),
            "error: invalid args `context` for command `get_storage_cleanup_plan`: missing field `currentZezazeRefs`");
  // No plan in this test has handed out this id, yet the answer is about the missing field: the
  // record's shape is checked before the id matters.
  EXPECT_EQ(answer("execute_storage_cleanup_plan", R"({"request": {"scanId": "cleanup-1", "actionIds": []}})"),
            "error: invalid args `request` for command `execute_storage_cleanup_plan`: missing field "
            "`confirmedItemIds`");
  // The plan is made first because the next request has to name its scanId.
  const std::string plan_id = value("get_storage_cleanup_plan", R"({"context": null})")["scanId"].get<std::string>();
  // With no actions chosen, the confirmed item "x" deletes nothing and is not counted as skipped
  // either.
  EXPECT_EQ(answer("execute_storage_cleanup_plan",
                   R"({"request": {"scanId": ")" + plan_id + R"(", "actionIds": [], "confirmedItemIds": ["x"]}})"),
            R"({"deletedCount":0,"freedBytes":0,"optimizedDatabases":false,"skippedCount":0,"requiresRescan":false,"messages":[]})");
}

TEST_F(CommandsTest, SettingsCommandsCheckTheFolderFirst) {
  // Three spaces count as empty, and "/a/../b" is refused for its ".." component rather than
  // resolved to "/b". The last case leaves newPath out altogether, which is accepted and answers
  // null.
  const struct {
    std::string command, args, answer;
  } cases[] = {
      {"set_storage_root", R"({"root": "   "})", "error: Storage root must not be empty"},
      {"set_storage_root", R"({"root": "/usr/share/x"})", "error: Cannot use system directory: /usr/share/x"},
      {"set_storage_root", R"({"root": "/a/../b"})", "error: Path validation failed: 路径不能包含 '..' 组件: /a/../b"},
      {"set_storage_root", R"({"root": "relative/x"})",
       "error: Path validation failed: the path must be absolute: relative/x"},
      {"set_custom_app_data_dir", R"({"newPath": "/etc"})", "error: Cannot use system directory: /etc"},
      {"set_custom_app_data_dir", R"({})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.args), c.answer) << c.command << " " << c.args;
  // The folders of the user's keys, by name or through a link, are no place for storage.
  std::filesystem::create_directories(home.path("home/.ssh"));
  // Videos has to exist before a link can be placed in it, and it serves again below as an
  // ordinary folder that is accepted.
  std::filesystem::create_directories(home.path("home/Videos"));
  // Nothing in the name "Videos/keys" gives the target away, so the refusal expected for it
  // depends on the link being followed.
  std::filesystem::create_symlink(home.path("home/.ssh"), home.path("home/Videos/keys"));
  // So are the folders that hold them: ~/.local holds the keyring's folder, the home's parent holds the home.
  for (const std::string& secret : {home.path("home/.ssh"), home.path("home/Videos/keys"), home.path("home/.config/app"),
                                    home.path("home/.local"), home.path("home/.local/share")}) {
    // The message ends with the path as the caller gave it, so for the link it shows Videos/keys
    // and not .ssh.
    const std::string refusal = "error: Cannot use a folder that holds keys or credentials: " + secret;
    EXPECT_EQ(answer("set_storage_root", R"({"root": ")" + secret + R"("})"), refusal);
    EXPECT_EQ(answer("set_custom_app_data_dir", R"({"newPath": ")" + secret + R"("})"), refusal);
    EXPECT_EQ(answer("migrate_storage_root", R"({"options": [")" + secret + R"(", false]})"), refusal);
  }
  for (const std::string& command : {"set_storage_root", "set_custom_app_data_dir"}) {
    // The two commands take the same folder under different argument names.
    const std::string key = command == "set_storage_root" ? "root" : "newPath";
    // The parent of the home gets the system directory message, not the one about keys.
    EXPECT_EQ(answer(command, R"({")" + key + R"(": ")" + home.root() + R"("})"),
              "error: Cannot use system directory: " + home.root());
  }
  EXPECT_EQ(answer("set_storage_root", R"({"root": ")" + home.path("home/Videos/work") + R"("})"), "null");
  // Spaces around the path are trimmed and the one inside "new root" is kept, as the next line
  // confirms by reading the root back.
  EXPECT_EQ(answer("set_storage_root", R"({"root": "  )" + home.path("home/new root") + R"(  "})"), "null");
  EXPECT_EQ(value("get_effective_storage_root", "{}"), Json(home.path("home/new root")));
  EXPECT_EQ(value("reset_app_data_dir", "{}"), Json(app_data));
}

}  // namespace
}  // namespace vz::test
