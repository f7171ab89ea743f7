// The job store on a real projects.db under a temporary HOME.
#include "generation/jobs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <filesystem>
#include <thread>

#include "core/time.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// A resumable row with a task id, the least a job needs to be polled. Tests change single fields
// of it before the insert.
NewGenerationJob running_job(const std::string& id) {
  NewGenerationJob job;
  job.job_id = id;
  job.provider_id = "quorin";
  job.status = "running";
  job.resumable = true;
  job.external_task_id = "1";
  return job;
}

// Opens the file directly and not through open_generation_jobs_db(), so a test can build an old
// table or change a row without the store preparing the file first.
Db open_raw() {
  auto db = Db::open(*generation_jobs_db_path());
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

TEST(GenerationJobStore, FreshFolderGetsTheWholeTable) {
  test::TempHome home;
  ASSERT_TRUE(insert_generation_job(running_job("a")));
  EXPECT_TRUE(std::filesystem::exists(*app_data_dir() + "/projects.db"));
  Db db = open_raw();
  const std::vector<std::string> expected = {"job_id", "provider_id", "status", "resumable", "external_task_id",
                                             "external_task_meta_json", "result", "error", "cost", "channel_group",
                                             "duration_seconds", "refunded", "refunded_amount", "created_at",
                                             "updated_at"};
  EXPECT_EQ(*db.table_columns("ai_generation_jobs"), expected);
  // SQL yields 1 for a true comparison: a new row starts with both times equal.
  EXPECT_EQ(*db.query_int64("SELECT created_at = updated_at FROM ai_generation_jobs"), 1);
}

TEST(GenerationJobStore, OlderTablesGainTheMissingColumnsInOrder) {
  struct Case {
    std::string create;
    std::vector<std::string> tail;
  };
  // The closing bracket is left off so that each case can end the table here or add some of the
  // later columns first.
  const std::string base =
      "CREATE TABLE ai_generation_jobs (job_id TEXT PRIMARY KEY, provider_id TEXT NOT NULL, status TEXT NOT NULL, "
      "resumable INTEGER NOT NULL DEFAULT 0, external_task_id TEXT, external_task_meta_json TEXT, result TEXT, "
      "error TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL";
  // Both cases end at 15 columns: 10 plus 5 in the first, 14 plus 1 in the second. An added column
  // goes to the end of a table, so in the second case refunded stands after refunded_amount,
  // unlike in a fresh table. Code that reads rows must not rely on a column's position.
  const std::vector<Case> cases = {
      {base + ")", {"cost", "channel_group", "duration_seconds", "refunded", "refunded_amount"}},
      {base + ", cost REAL, channel_group TEXT, duration_seconds REAL, refunded_amount REAL)", {"refunded"}},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    // The raw open comes before the store has run, and SQLite creates a missing file but not a
    // missing folder.
    std::filesystem::create_directories(*app_data_dir());
    {
      // The inner scope closes this connection before the store opens the same file and alters the
      // table.
      Db db = open_raw();
      ASSERT_TRUE(db.exec(c.create));
    }
    auto db = open_generation_jobs_db();
    ASSERT_TRUE(db) << db.error();
    auto columns = *(*db)->table_columns("ai_generation_jobs");
    // Takes as many columns from the end as the case expects to be added, so their order is
    // checked along with their names.
    std::vector<std::string> tail(columns.end() - static_cast<long>(c.tail.size()), columns.end());
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(columns.size(), 15u);
  }
}

TEST(GenerationJobStore, WritesAndReads) {
  test::TempHome home;
  ASSERT_TRUE(insert_generation_job(running_job("a")));
  // A second insert under the same id is refused and does not replace the first row. Only the
  // start of the message is compared, since SQLite adds the column name after it.
  auto again = insert_generation_job(running_job("a"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().rfind("Failed to insert generation job: UNIQUE constraint failed", 0), 0u) << again.error();

  // An update or touch of an unknown id changes no row and still counts as success. It must not
  // create one either, as the load below checks.
  EXPECT_TRUE(update_generation_job("nobody", "failed", std::nullopt, std::string("x"), std::nullopt));
  EXPECT_TRUE(touch_generation_job("nobody"));
  EXPECT_FALSE(load_generation_job("nobody")->has_value());

  ASSERT_TRUE(update_generation_job("a", "succeeded", std::string("r"), std::nullopt, 2.5));
  EXPECT_EQ(load_generation_job("a")->value().cost, 2.5);
  // The update writes the cost each time, so passing none clears the 2.5 stored before instead of
  // keeping it.
  ASSERT_TRUE(update_generation_job("a", "succeeded", std::string("r"), std::nullopt, std::nullopt));
  EXPECT_FALSE(load_generation_job("a")->value().cost.has_value());

  // The settlement update stores a cost only when it is finite and not negative.
  const std::vector<std::pair<double, std::optional<double>>> costs = {
      {-1, std::nullopt}, {INFINITY, std::nullopt}, {NAN, std::nullopt}, {0, 0.0}, {1.25, 1.25}};
  for (const auto& [cost, stored] : costs) {
    // The other facts are the same in every round: a cost that is dropped must not take the
    // channel group, refund or duration with it. A cost of 0 is a real value and is stored as 0.0,
    // not as null.
    Settlement s{3.0, 0.5, std::string("g1"), true};
    ASSERT_TRUE(update_generation_job_settlement("a", "succeeded", std::string("r"), std::nullopt, cost, s));
    auto row = load_generation_job("a")->value();
    EXPECT_EQ(row.cost, stored) << cost;
    EXPECT_EQ(row.channel_group, "g1");
    EXPECT_EQ(row.refunded, true);
    EXPECT_EQ(row.duration_seconds, 3.0);
  }
}

TEST(GenerationJobStore, SnapshotWritesNineKeysInOrder) {
  GenerationJobRow row;
  row.job_id = "j";
  row.status = "running";
  // Negative numbers are also filtered when a row is turned into a snapshot: this -1 comes out as
  // null, while the cost 2 is kept and written as 2.0.
  row.duration_seconds = -1;
  row.cost = 2;
  EXPECT_EQ(write_json(encode_json(snapshot_from_job_row(row))),
            R"({"job_id":"j","status":"running","result":null,"error":null,"cost":2.0,"channel_group":null,)"
            R"("duration_seconds":null,"refunded":null,"refunded_amount":null})");
  EXPECT_EQ(write_json(encode_json(not_found_snapshot("x"))),
            R"({"job_id":"x","status":"not_found","result":null,"error":"job not found","cost":null,)"
            R"("channel_group":null,"duration_seconds":null,"refunded":null,"refunded_amount":null})");
}

TEST(GenerationJobStore, CleanupKeepsRunningRowsAndRecentOnes) {
  test::TempHome home;
  const int64_t day = kMillisPerDay;
  const int64_t now = now_millis();
  struct Row {
    std::string id, status;
    int64_t age;
  };
  // The ages lie on both sides of the two limits used below, 30 days and one day. The running row
  // gets its age from now itself, which sets updated_at to 0, the oldest time in the table.
  const std::vector<Row> rows = {{"old-done", "succeeded", 40 * day}, {"old-failed", "failed", 31 * day},
                                 {"mid", "succeeded", 10 * day},      {"young", "failed", day / 2},
                                 {"ancient-running", "running", now}};
  for (const auto& r : rows) {
    auto job = running_job(r.id);
    job.status = r.status;
    ASSERT_TRUE(insert_generation_job(job));
    Db db = open_raw();
    // The insert stamps the row with the present time, so its age has to be written afterwards
    // through a raw connection.
    ASSERT_TRUE(db.execute("UPDATE ai_generation_jobs SET updated_at = ?1 WHERE job_id = ?2", now - r.age, r.id));
  }
  // The rows of 40 and 31 days go. The one of 10 days stays, and so does the running row, however
  // old it is.
  EXPECT_EQ(*cleanup_old_generation_jobs(std::nullopt), 2u);  // 30 days
  // Without the lower bound of one day, a limit of 0 would also delete "young", which ended half a
  // day ago.
  EXPECT_EQ(*cleanup_old_generation_jobs(0u), 1u);            // 0 keeps one day: "mid" goes
  EXPECT_EQ(*cleanup_old_generation_jobs(0u), 0u);
  EXPECT_TRUE(load_generation_job("young")->has_value());
  EXPECT_TRUE(load_generation_job("ancient-running")->has_value());
}

TEST(GenerationJobStore, JsonHelpers) {
  // Text that cannot be parsed gives no meta, the same as a row that has none; it is not reported
  // as an error.
  EXPECT_FALSE(parse_task_meta(std::string("{not json")).has_value());
  EXPECT_FALSE(parse_task_meta(std::nullopt).has_value());
  EXPECT_EQ(*parse_task_meta(std::string(R"({"use_media_status":true})")), Json({{"use_media_status", true}}));
}

// A refresh that fails an interrupted job must not replace an outcome stored
// meanwhile: the conditional update leaves a finished row alone.
TEST(GenerationJobStore, FailingOnlyTouchesRunningRows) {
  test::TempHome home;
  auto job = running_job("done");
  job.status = "succeeded";
  job.result = "https://r";
  ASSERT_TRUE(insert_generation_job(job));
  ASSERT_TRUE(insert_generation_job(running_job("live")));
  // The result has two levels: the call itself succeeds, and the value inside says whether a row
  // was changed. Here it is false, because the finished row did not match the condition.
  EXPECT_FALSE(*fail_running_generation_job("done", "job interrupted by app restart"));
  EXPECT_EQ(load_generation_job("done")->value().result, "https://r");
  EXPECT_TRUE(*fail_running_generation_job("live", "job interrupted by app restart"));
  EXPECT_EQ(load_generation_job("live")->value().status, "failed");
}

// Many polls open the file at once; with the busy timeout set only after the
// journal pragma, that pragma met the lock and failed ("database is locked").
TEST(GenerationJobStore, ConcurrentOpensWaitForEachOther) {
  test::TempHome home;
  // Inserted before the threads start, so the table exists and they compete only for opening,
  // reading and writing the file.
  ASSERT_TRUE(insert_generation_job(running_job("shared")));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // 32 threads with 10 rounds each make 320 loads and 320 touches, and a single refused lock among
  // them fails the test.
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (!load_generation_job("shared") || !touch_generation_job("shared")) ++failures;
      }
    });
  }
  // All threads must have ended before the counter is compared and before the temporary home goes
  // away, since they hold references to locals of this test.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

// The connection a thread keeps follows the file: a poll after the folder moved
// (or the file was replaced in place) writes to the file now at the place.
TEST(GenerationJobStore, APollAfterTheFileMovedWritesToTheNewFile) {
  test::TempHome home;
  // With a fixed clock each touch leaves its own mark, 1000, 2000 or 3000, so the value read from
  // a file tells which write reached it.
  set_fixed_clock_millis(1000);
  ASSERT_TRUE(insert_generation_job(running_job("j")));
  // From here on this thread keeps a connection to the file at the first place, which is the state
  // the rest of the test needs.
  ASSERT_TRUE(touch_generation_job("j"));
  // Remembered now, because the path function gives the new place once the data folder has
  // changed.
  const std::string old_db = *generation_jobs_db_path();

  // A copy through the online backup: the kept connection leaves writes in the log.
  auto copy = [](const std::string& from, const std::string& to) {
    auto source = Db::open(from);
    ASSERT_TRUE(source);
    ASSERT_TRUE(backup_database(*source, to));
  };
  // The data folder moves: a copy of the file at the new place, the old one kept.
  const std::string moved_home = home.path("moved-data");
  std::filesystem::create_directories(moved_home);
  // The last argument lets the new value replace one that is already set. This must come before
  // the copy, whose target path is worked out from it.
  setenv("XDG_DATA_HOME", moved_home.c_str(), 1);
  std::filesystem::create_directories(*app_data_dir());
  copy(old_db, *generation_jobs_db_path());
  set_fixed_clock_millis(2000);
  ASSERT_TRUE(touch_generation_job("j"));
  // Opens the given path afresh, so it does not depend on the connection being tested. The lambda
  // returns a value, so it cannot use ASSERT_TRUE; on failure it returns -1, which matches none of
  // the expected times.
  auto updated_at = [](const std::string& path) -> int64_t {
    auto db = Db::open(path);
    auto value = db ? db->query_int64("SELECT updated_at FROM ai_generation_jobs WHERE job_id = 'j'") : fail("no file");
    EXPECT_TRUE(value) << path << ": " << value.error();
    return value.value_or(-1);
  };
  EXPECT_EQ(updated_at(*generation_jobs_db_path()), 2000);
  // The old file keeps the time of the first touch. A 2000 here would mean the write had gone
  // through the old connection.
  EXPECT_EQ(updated_at(old_db), 1000);

  // The file replaced at the same path.
  const std::string path = *generation_jobs_db_path();
  copy(path, path + ".new");
  // The rename puts a different file under an unchanged name. An open connection would go on using
  // the replaced file, so comparing paths alone would not notice; the store has to recognise the
  // file itself.
  std::filesystem::rename(path + ".new", path);
  set_fixed_clock_millis(3000);
  ASSERT_TRUE(touch_generation_job("j"));
  EXPECT_EQ(updated_at(path), 3000);
  // Gives the real clock back, so that tests running later in this process do not see the time
  // stand still at 3000.
  set_fixed_clock_millis(std::nullopt);
}

}  // namespace
}  // namespace vz
