// A projects.db the host cannot use, through the served host: garbage bytes,
// and a store a newer build wrote (a higher user_version and a NOT NULL column
// this build does not know). Listing the projects used to answer an empty list
// for garbage, so the page offered to start afresh and every save failed
// unseen; the newer store was read and then written to. Now every project
// command answers the store's kind with the file's path, a session of writes
// and upkeep leaves the file byte for byte as it was, and the library goes on.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sqlite.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;

// A store as a newer build might leave it: rollback journal (a WAL switch
// would show in the header), its version raised, a column only it fills.
std::string newer_store_bytes(const std::string& scratch) {
  {
    auto db = Db::open(scratch);
    EXPECT_TRUE(db) << db.error();
    EXPECT_TRUE(db->exec("PRAGMA user_version = 99; CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                         "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, owner_v9 TEXT NOT NULL); "
                         "INSERT INTO projects VALUES ('p-old', 'Kept', 1, 2, 'someone');"));
  }
  return test::read_file(scratch);
}

struct StoreCase {
  const char* what;
  std::string bytes;
  std::string kind;
  std::string says;  // a part of the answer's text
};

TEST(UnreadableProjectStore, EveryProjectCommandNamesTheStoreAndTheFileStaysAsItWas) {
  test::TempHome scratch_home;
  const std::vector<StoreCase> cases = {
      {"garbage", std::string(4096, '\x5a'), "PROJECT_STORE_UNREADABLE", "file is not a database"},
      {"newer", newer_store_bytes(scratch_home.path("newer.db")), "PROJECT_STORE_NEWER", "store version 99"},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    const std::string db = home.path("home/Documents/Vellumora Vurevo/data/projects.db");
    test::write_file(db, c.bytes);
    {
      test::HostProcess host;
      const std::string secret = host.session_secret();
      auto call = [&](const std::string& cmd, const Json& args) { return host.invoke(secret, cmd, args); };

      const test::IpcAnswer listed = call("list_project_summaries", Json::object());
      ASSERT_NE(listed.status, 200) << listed.value.dump();
      const std::string text = listed.value.get<std::string>();
      EXPECT_TRUE(text.starts_with(c.kind + ": ")) << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with(" (file: " + db + ")")) << text;

      const Json save = {{"projectId", "p-new"}, {"name", "New"}, {"createdAt", 1}, {"updatedAt", 2},
                         {"nodeCount", 0}, {"viewportJson", "{}"}, {"historyJson", "{}"}, {"designerJson", ""},
                         {"color", ""}, {"decisionRecordsJson", "[]"}, {"operationReceiptsJson", "[]"},
                         {"nodes", Json::array()}, {"edges", Json::array()}};
      for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
               {"upsert_project_record_v2", save},
               {"rename_project_record", {{"projectId", "p-old"}, {"name", "Renamed"}, {"updatedAt", 3}}},
               {"soft_delete_project", {{"projectId", "p-old"}}},
               {"vacuum_projects_db", Json::object()},
               {"clean_unreferenced_assets", Json::object()}}) {
        const test::IpcAnswer wrote = call(cmd, args);
        EXPECT_NE(wrote.status, 200) << cmd << ": " << wrote.value.dump();
      }

      // The library is another store and keeps working.
      const test::IpcAnswer recorded =
          call("record_generation", {{"mediaType", "image"}, {"filePath", "images/a.png"}, {"fileSize", 1},
                                     {"mimeType", "image/png"}, {"generationModel", "quorin/m"},
                                     {"generationProvider", "quorin"}, {"generationPrompt", "harbour"},
                                     {"generationCost", 0}, {"generationDurationMs", 1}});
      EXPECT_EQ(recorded.status, 200) << recorded.value.dump();
      host.terminate();
    }
    EXPECT_TRUE(test::read_file(db) == c.bytes) << "the store was changed";
    EXPECT_FALSE(fs::exists(db + "-wal"));
  }
}

}  // namespace
}  // namespace vz
