// A storage root migration in a served host killed with SIGKILL at growing
// delays: afterwards either the old root is in force and byte-identical, or
// the new one is in force and complete; after a kill midway, the next run
// finishes the move.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "core/sqlite.hpp"
#include "core/text.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

constexpr int kMediaFiles = 300;

std::map<std::string, std::string> tree(const std::string& folder, bool media_only = false) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(e.path(), folder).string();
    // SQLite's shared-memory index and an empty write-ahead log are touched by readers; they hold no data.
    if (!e.is_regular_file() || ends_with(relative, "-shm") || (ends_with(relative, "-wal") && e.file_size() == 0)) {
      continue;
    }
    if (media_only && starts_with(relative, "data/")) continue;
    out[relative] = read_file(e.path().string());
  }
  return out;
}

std::string integrity(const std::string& db_path) {
  auto db = Db::open(db_path, {.mode = OpenMode::ReadOnly});
  if (!db) return db.error();
  auto stmt = db->prepare("PRAGMA integrity_check");
  if (!stmt || !stmt->step() ) return "no answer";
  return stmt->column_text(0);
}

TEST(MigrationKill, AKilledMigrationLeavesOneWholeRootInForce) {
  bool killed_midway = false;
  for (int delay_ms = 0; delay_ms <= 3000; delay_ms = delay_ms == 0 ? 1 : delay_ms * 2) {
    TempHome home;
    const std::string old_root = *effective_storage_root();
    const std::string target = home.path("home/New Root");
    {
      auto db = open_project_store();
      ASSERT_TRUE(db) << db.error();
      ASSERT_TRUE(db->execute("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'P', 1, 1)"));
    }
    (void)open_project_store();  // the first open moved projects.db into the data folder
    for (int i = 0; i < kMediaFiles; ++i) {
      write_file(old_root + "/images/" + std::to_string(i % 10) + "/" + std::to_string(i) + ".png",
                 std::string(4096, static_cast<char>('a' + i % 26)));
    }
    HostProcess host;
    const std::string cookie = host.session_cookie();
    const auto before = tree(old_root);
    const auto before_media = tree(old_root, true);
    std::thread call([&] {
      (void)host.invoke(cookie, "migrate_storage_root",
                        Json{{"options", {{"newRoot", target}, {"cleanOld", true}}}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    host.kill_hard();
    call.join();

    std::string in_force = *effective_storage_root();
    if (in_force == old_root) {
      EXPECT_EQ(tree(old_root), before) << "killed after " << delay_ms << " ms";
      EXPECT_EQ(integrity(old_root + "/data/projects.db"), "ok");
      if (!fs::exists(target)) continue;
      // What the killed run left (a database placed before projects.db, say)
      // used to make every later run refuse.
      killed_midway = true;
      HostProcess again;
      const IpcAnswer rerun = again.invoke(again.session_cookie(), "migrate_storage_root",
                                           Json{{"options", {{"newRoot", target}, {"cleanOld", false}}}});
      ASSERT_EQ(rerun.status, 200) << "killed after " << delay_ms << " ms: " << rerun.value.dump();
      in_force = *effective_storage_root();
    }
    ASSERT_EQ(in_force, target) << "killed after " << delay_ms << " ms";
    EXPECT_FALSE(fs::exists(target + "/data/.migration-in-progress"));
    EXPECT_EQ(tree(target, true), before_media);
    EXPECT_EQ(integrity(target + "/data/projects.db"), "ok");
    auto db = Db::open(target + "/data/projects.db", {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM projects WHERE id = 'p'"), 1);
    break;
  }
  EXPECT_TRUE(killed_midway) << "no kill landed while the migration was copying";
}

}  // namespace
}  // namespace vz::test
