// The project saves failed at their Nth write or disk flush, for N = 1, 2, ...
// until the save goes through, the way SQLite tests itself: each failure is the
// command's failure answer, the files as a kill right then would leave them read
// back whole with the store exactly as before (or after) the save, and the next
// save on the same connection goes through. In the store's log every write of a
// save and the flush of the log's header fall inside its COMMIT; a save renames
// no file.
#include <filesystem>
#include <set>

#include "app/dispatcher.hpp"
#include "core/fault_point.hpp"
#include "core/kept_connections.hpp"
#include "projects/fixture.hpp"
#include "storage/projects_db.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStore = "projects.db";

// Every row of every table and the schema, each as one line, sorted.
std::multiset<std::string> contents_of(Db& db) {
  std::multiset<std::string> lines;
  std::vector<std::string> tables{"sqlite_master"};
  auto names = db.query("SELECT name FROM sqlite_master WHERE type = 'table'");
  EXPECT_TRUE(names) << names.error();
  while (names) {
    auto row = names->step();
    if (!row || !*row) break;
    tables.push_back(names->column_text(0));
  }
  for (const auto& table : tables) {
    // A name from the file's own schema, quoted: identifiers cannot be bound.
    auto rows = db.query("SELECT * FROM \"" + table + "\"");
    EXPECT_TRUE(rows) << table << ": " << rows.error();
    while (rows) {
      auto row = rows->step();
      EXPECT_TRUE(row) << table << ": " << row.error();
      if (!row || !*row) break;
      std::string line = table;
      for (int c = 0; c < rows->column_count(); ++c) {
        line += '|';
        line += rows->is_null(c) ? "<null>" : rows->column_text(c);
      }
      lines.insert(std::move(line));
    }
  }
  return lines;
}

std::string integrity_of(Db& db) {
  auto stmt = db.query("PRAGMA integrity_check");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row || !*row) return "no answer";
  return stmt->column_text(0);
}

struct SaveCase {
  const char* command;
  const char* args;
};

// A full save that replaces the graph, a delta that inserts, changes and
// removes, and the whole-document save of a second project.
const SaveCase kSaves[] = {
    {"upsert_project_record_v2",
     R"({"projectId":"p","name":"Renamed","createdAt":1,"updatedAt":30,"nodeCount":3,"viewportJson":"{\"zoom\":2}",)"
     R"("historyJson":"{}","designerJson":"","color":"red","decisionRecordsJson":"[]","operationReceiptsJson":"[]",)"
     R"("nodes":[["a","textNode",5,5,null,null,null,"{\"text\":\"changed\"}"],)"
     R"(["c","imageNode",9,9,200,100,null,"{\"imageUrl\":\"images/c.png\"}"],)"
     R"(["d","textNode",1,2,null,null,"c","{}"]],)"
     R"("edges":[["e2","a","c",null,null,null,"{}"],["e3","c","d",null,null,null,"{}"]]})"},
    {"upsert_project_delta",
     R"({"payload":{"projectId":"p","updatedAt":31,"nodeCount":2,"viewportJson":"{\"zoom\":3}",)"
     R"("nodeDeltas":[{"nodeId":"c","op":"insert","nodeType":"imageNode","dataJson":"{\"imageUrl\":\"images/c.png\"}"},)"
     R"({"nodeId":"a","op":"update","positionX":7,"dataJson":"{\"text\":\"moved\"}"},{"nodeId":"b","op":"delete"}],)"
     R"("edgeDeltas":[{"edgeId":"e","op":"delete"},{"edgeId":"e4","op":"insert","source":"a","target":"c"}]}})"},
    {"upsert_project_record",
     R"({"record":{"id":"q","name":"Old","createdAt":1,"updatedAt":32,"nodeCount":1,)"
     R"("nodesJson":"[{\"id\":\"n\",\"data\":{\"imageUrl\":\"images/q.png\"}}]","edgesJson":"[]",)"
     R"("viewportJson":"{}","historyJson":"{}","designerJson":"","color":""}})"},
};

class SaveFaultsTest : public ProjectStoreTest {
 protected:
  AppHandle app;
  std::string store_path;
  std::string pristine;  // the store before the save, its log checkpointed away

  void SetUp() override {
    // Puts the fault points under SQLite before any connection opens.
    arm_fault_point("", "");
    save(full_save("p", {node("a", R"({"text":"first"})"), node("b", R"({"imageUrl":"images/b.png"})")},
                   {edge("e", "a", "b")}));
    insert_v1("q", "[]", "[]");
    close_kept_connections();
    auto path = resolve_project_db_path();
    ASSERT_TRUE(path) << path.error();
    store_path = *path;
    ASSERT_FALSE(fs::exists(store_path + "-wal"));
    pristine = read_file(store_path);
  }

  void TearDown() override {
    arm_fault_point("", "");
    close_kept_connections();
  }

  // The store back as it was before, opened by this thread as the page's
  // earlier reads would have left it. Its log is empty, so the save writes the
  // log's header and flushes it.
  void restore_before() {
    close_kept_connections();
    fs::remove(store_path + "-wal");
    fs::remove(store_path + "-shm");
    write_file(store_path, pristine);
    auto kept = kept_project_store();
    ASSERT_TRUE(kept) << kept.error();
  }

  std::multiset<std::string> live_contents() {
    Db db = open();
    EXPECT_EQ(integrity_of(db), "ok");
    return contents_of(db);
  }

  // The store as a kill right now leaves it: the file and its log copied away
  // and opened there, which runs SQLite's recovery of the log.
  std::multiset<std::string> killed_contents(const std::string& label) {
    const std::string dir = home.path("killed-" + label);
    fs::create_directories(dir);
    fs::copy_file(store_path, dir + "/projects.db", fs::copy_options::overwrite_existing);
    if (fs::exists(store_path + "-wal")) {
      fs::copy_file(store_path + "-wal", dir + "/projects.db-wal", fs::copy_options::overwrite_existing);
    }
    auto db = Db::open(dir + "/projects.db", {.mode = OpenMode::ReadWrite});
    EXPECT_TRUE(db) << db.error();
    if (!db) return {};
    EXPECT_EQ(integrity_of(*db), "ok") << label;
    return contents_of(*db);
  }

  Answer run(const SaveCase& save_case) {
    const CommandRow* row = find_command(save_case.command);
    EXPECT_NE(row, nullptr) << save_case.command;
    if (row == nullptr) return Answer::failure("no such command");
    auto args = parse_json(save_case.args);
    EXPECT_TRUE(args) << save_case.args;
    Answer answer = Answer::failure("the command threw");
    EXPECT_NO_THROW(answer = row->run(app, InvokeBody{*args})) << save_case.command;
    return answer;
  }
};

TEST_F(SaveFaultsTest, EveryFailedWriteOrFlushLeavesTheStoreWholeAndTheSaveAnswersAFailure) {
  const std::multiset<std::string> before = live_contents();
  for (const SaveCase& save_case : kSaves) {
    restore_before();
    ASSERT_TRUE(run(save_case).ok) << save_case.command;
    const std::multiset<std::string> after = live_contents();
    ASSERT_NE(after, before) << save_case.command;

    for (std::string_view point : {kStoreWriteFault, kStoreSyncFault}) {
      int failures = 0;
      for (int n = 1;; ++n) {
        ASSERT_LT(n, 500) << "the save never went through";
        const std::string label = std::string(save_case.command) + "-" + std::string(point) + "-" + std::to_string(n);
        restore_before();
        arm_fault_point(std::string(point), std::string(kStore), n);
        Answer answer = run(save_case);
        arm_fault_point("", "");
        const std::multiset<std::string> killed = killed_contents(label);
        if (answer.ok) {
          EXPECT_EQ(killed, after) << label;
          break;
        }
        ++failures;
        ASSERT_TRUE(answer.value.is_string()) << label;
        EXPECT_FALSE(answer.value.get<std::string>().empty()) << label;
        EXPECT_TRUE(killed == before || killed == after) << label << ": " << answer.value.get<std::string>();

        // The page's next save goes through on the connection that met the failure.
        ASSERT_TRUE(run(save_case).ok) << label;
        EXPECT_EQ(live_contents(), after) << label;
      }
      // Each save passes both points: the loop above failed it at least once.
      EXPECT_GT(failures, 0) << save_case.command << " " << point;
    }
  }
}

}  // namespace
}  // namespace vz::test
