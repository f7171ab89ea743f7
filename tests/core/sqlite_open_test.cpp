// Opening a store: the settings each option asks for, a switch to WAL that
// waits for another connection, a WAL file left as it is, and the open failure's text.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/kept_connections.hpp"
#include "core/sqlite.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

int64_t pragma(Db& db, const char* sql) { return db.query_int64(sql).value(); }

std::string journal_mode(Db& db) {
  auto stmt = db.query("PRAGMA journal_mode");
  EXPECT_TRUE(stmt && stmt->step().value_or(false));
  return stmt->column_text(0);
}

TEST(DbOpen, OptionsSetTheirPragmas) {
  test::TempHome home;
  auto plain_db = Db::open(home.path("plain.db"));
  ASSERT_TRUE(plain_db) << plain_db.error();
  EXPECT_EQ(journal_mode(*plain_db), "delete");
  EXPECT_EQ(pragma(*plain_db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(pragma(*plain_db, "PRAGMA busy_timeout"), 0);

  auto store = Db::open(home.path("store.db"), {.wal = true, .busy_timeout_ms = 2500, .temp_store_memory = true});
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(journal_mode(*store), "wal");
  EXPECT_EQ(pragma(*store, "PRAGMA synchronous"), 1);
  EXPECT_EQ(pragma(*store, "PRAGMA temp_store"), 2);
  EXPECT_EQ(pragma(*store, "PRAGMA busy_timeout"), 2500);

  auto missing = Db::open(home.path("none/x.db"), {.wal = true, .open_error_prefix = "Failed to open SQLite DB: "});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to open SQLite DB: unable to open database file");
}

TEST(DbOpen, SwitchingToWalWaitsForAReaderAndAWalFileIsLeftAsItIs) {
  test::TempHome home;
  const std::string path = home.path("store.db");
  ASSERT_TRUE(Db::open(path)->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));

  // The busy timeout comes first, so the switch waits for the reader to finish.
  auto reader = Db::open(path);
  ASSERT_TRUE(reader && reader->exec("BEGIN; SELECT COUNT(*) FROM t;"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(reader->exec("COMMIT"));
  });
  // However late a busy machine runs the release, the switch still waits for it.
  const int wait_ms = static_cast<int>(std::chrono::milliseconds(test::kTestWait).count());
  auto switched = Db::open(path, {.wal = true, .busy_timeout_ms = wait_ms});
  release.join();
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(journal_mode(*switched), "wal");

  // Already WAL: a writer holding its lock does not stand in the way.
  auto writer = Db::open(path);
  ASSERT_TRUE(writer && writer->exec("BEGIN IMMEDIATE; UPDATE t SET x = 2;"));
  auto again = Db::open(path, {.wal = true, .busy_timeout_ms = 100});
  EXPECT_TRUE(again) << again.error();
  EXPECT_TRUE(writer->exec("COMMIT"));
}

// The commits past the log's threshold checkpoint nothing themselves; the
// background thread still moves the log into the file, so it does not grow for ever.
TEST(DbOpen, BackgroundCheckpointsMoveTheLogIntoTheFile) {
  test::TempHome home;
  const std::string path = home.path("store.db");
  auto db = Db::open(path, {.wal = true, .background_checkpoints = true});
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->exec("CREATE TABLE t (x BLOB)"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db->exec("INSERT INTO t VALUES (randomblob(1048576))"));
  EXPECT_TRUE(test::eventually("the file to grow", [&] { return std::filesystem::file_size(path) >= 4u * 1024 * 1024; }, std::chrono::milliseconds(20)));
  EXPECT_GE(std::filesystem::file_size(path), 4u * 1024 * 1024);
}

// Kept connections skip SQLite's per-call lock, which is only sound while no
// other thread reaches them: each thread gets its own, and one handed across
// refuses to work rather than race.
TEST(DbOpen, AKeptConnectionServesOnlyItsOwnThread) {
  test::TempHome home;
  const std::string path = home.path("kept.db");
  auto mine = kept_connection(path, {.wal = true, .busy_timeout_ms = 1000});
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_TRUE((*mine)->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));

  Db* theirs = nullptr;
  Status from_other_thread = ok();
  Result<Statement> prepared_there = fail("not run");
  std::thread other([&] {
    auto own = kept_connection(path, {.wal = true, .busy_timeout_ms = 1000});
    theirs = own ? *own : nullptr;
    if (theirs) EXPECT_EQ(theirs->query_int64("SELECT x FROM t").value_or(0), 1);
    from_other_thread = (*mine)->exec("INSERT INTO t VALUES (2)");
    prepared_there = (*mine)->prepare("SELECT x FROM t");
    close_kept_connections();
  });
  other.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, *mine);
  ASSERT_FALSE(from_other_thread);
  EXPECT_EQ(from_other_thread.error(), kForeignThreadText);
  ASSERT_FALSE(prepared_there);
  EXPECT_EQ(prepared_there.error(), kForeignThreadText);
  EXPECT_EQ((*mine)->query_int64("SELECT COUNT(*) FROM t").value_or(-1), 1);

  // A plain connection stays usable from any thread.
  auto plain = Db::open(path);
  ASSERT_TRUE(plain);
  std::thread([&] { EXPECT_TRUE(plain->exec("INSERT INTO t VALUES (3)")); }).join();
  close_kept_connections();
}

}  // namespace
}  // namespace vz
