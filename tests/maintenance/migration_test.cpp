// Moving the storage root all or nothing, on real folders and databases:
// refusals, a fault at every copy, fsync and rename in turn, existing data at
// the new root, and work that arrives while a migration runs.
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "app/dispatcher.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "maintenance/fixture.hpp"
#include "maintenance/migration.hpp"
#include "storage/placement.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` (relative path -> bytes); a "-shm" file (SQLite's
// shared-memory index) and an empty "-wal" are touched by readers, not data.
std::map<std::string, std::string> tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  // Iterating a folder that does not exist would throw, so a missing one reads as an empty map.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    // A "-wal" file that holds bytes stays in the map, because it can carry committed pages that
    // have not reached the main database file yet.
    const bool empty_log = ends_with(e.path().string(), "-wal") && e.file_size() == 0;
    if (!ends_with(e.path().string(), "-shm") && !empty_log) {
      // Keys are relative to `folder` and values are whole contents, so comparing two maps shows
      // files that were added, lost or changed. Empty folders do not show.
      out[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
    }
  }
  return out;
}

class MigrationTest : public MaintenanceEnv {
 protected:
  void SetUp() override {
    MaintenanceEnv::SetUp();
    // Both databases in the old root's data folder, with rows that must arrive.
    add_project("p", R"(["images/a.png"])");
    // The row's storage_root column names the old root. Later tests expect `target` there in the
    // migrated database and the old value in the database left behind.
    add_history("h", "images/a.png", std::nullopt);
    stored("images/a.png", "image bytes");
    stored("music/deep/b.mp3", "music bytes");
    stored("assets/c.txt", "asset bytes");
    // The cache folder is not part of what moves: this file must neither appear at the new root
    // nor vanish from the old one.
    stored("cache/not-moved.tmp", "cache");
    // Only a path, nothing is created here, so a failed run can be checked by the folder's
    // absence.
    target = home.path("home/Moved Root");
  }
  // A probe is called during the run with a step name and a file, and an error it returns makes
  // the migration fail at that point.
  Result<StorageMigrationResult> migrate(bool clean_old = false, const MigrationProbe& probe = {}) {
    return migrate_storage_root(app, {target, clean_old}, probe);
  }
  // Asks for the effective root anew on each call, so it shows whether the switch happened, while
  // `storage_root` keeps naming the old one.
  std::string root_in_force() { return *effective_storage_root(); }
  std::string target;
};

// The helper `migrate` is bypassed here because it passes `target` each time. The root in force is
// checked once, after all the refusals.
TEST_F(MigrationTest, NewRootsAreCheckedBeforeAnythingIsMade) {
  const struct {
    std::string new_root, error;
  } cases[] = {
      {"  ", "New path must not be empty"},
      {"relative/root", "Path validation failed: the path must be absolute: relative/root"},
      {storage_root + "/", "New path is the same as the current storage root"},
      {storage_root + "/images/not-made-yet", "New path must not be inside or contain the current storage root directory"},
      {home.path("home/Documents"), "New path must not be inside or contain the current storage root directory"},
      {"/var/lib/storage", "Cannot use system directory: /var/lib/storage"},
      {home.path("home"), "Cannot use system directory: " + home.path("home")},
  };
  // The cases cover spaces that count as empty, a trailing slash that does not make a different
  // path, and nesting under a folder that does not exist yet. Home itself is refused as a system
  // directory, although `target`, a folder inside it, is accepted in the other tests.
  for (const auto& c : cases) {
    auto result = migrate_storage_root(app, {c.new_root, false});
    ASSERT_FALSE(result) << c.new_root;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(root_in_force(), storage_root);
}

TEST_F(MigrationTest, AFaultAtAnyStepLeavesTheOldRootInForceAndUntouched) {
  const auto before = tree(storage_root);
  int calls = 0;
  // Run number fail_at breaks at its fail_at-th probe call. If a whole migration makes N calls,
  // runs 1 to N fail and run N+1 gets through with seen equal to N, which ends the loop. This
  // relies on each failed run leaving nothing behind, so that the next one meets the same steps.
  for (int fail_at = 1;; ++fail_at) {
    int seen = 0;
    // Cleaning is switched on so that a migration which deleted old data before the switch would
    // show up in the comparison with `before`.
    auto result = migrate(true, [&](std::string_view step, const std::string& file) -> Status {
      if (++seen == fail_at) return fail("injected " + std::string(step) + " fault at " + file);
      return ok();
    });
    if (result) {
      calls = seen;
      break;
    }
    // Tells the planted fault from a real failure, which would otherwise pass as an expected one.
    EXPECT_NE(result.error().find("injected"), std::string::npos) << result.error();
    EXPECT_EQ(root_in_force(), storage_root) << "fault " << fail_at;
    EXPECT_EQ(tree(storage_root), before) << "fault " << fail_at;
    EXPECT_FALSE(fs::exists(target)) << "fault " << fail_at << ": what it made is removed";
    // Ends the test if no run ever succeeds; the loop has no other bound.
    ASSERT_LT(fail_at, 200);
  }
  // Three media files at three steps each make 9 calls, so the count has to exceed what the media
  // alone account for.
  EXPECT_GT(calls, 9) << "every file passes copy, fsync and rename";
  EXPECT_EQ(root_in_force(), target);
  EXPECT_EQ(read_file(target + "/images/a.png"), "image bytes");
  EXPECT_EQ(read_file(target + "/music/deep/b.mp3"), "music bytes");
  EXPECT_EQ(read_file(target + "/assets/c.txt"), "asset bytes");
  EXPECT_FALSE(fs::exists(target + "/cache"));
  EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM projects WHERE id = 'p'"), 1) << "the new root's projects.db";
  Db assets = *Db::open(target + "/data/assets.db", {.mode = OpenMode::ReadOnly});
  EXPECT_EQ(text(std::move(assets), "SELECT storage_root FROM generation_history WHERE id = 'h'"), target);
  Db check = *Db::open(target + "/data/projects.db", {.mode = OpenMode::ReadOnly});
  EXPECT_EQ(text(std::move(check), "PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(fs::exists(storage_root + "/images")) << "cleanOld after the switch";
  EXPECT_FALSE(fs::exists(storage_root + "/data"));
  // Cleaning takes only folders that were moved. The cache was not copied, so removing it would
  // destroy the only copy.
  EXPECT_TRUE(fs::exists(storage_root + "/cache/not-moved.tmp"));
}

TEST_F(MigrationTest, MediaAlreadyAtTheNewRootMustHoldTheSameBytes) {
  // Same path and same bytes as in the old root, so the file is accepted as already in place
  // instead of refused as a conflict.
  write_file(target + "/images/a.png", "image bytes");
  auto same = migrate();
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(root_in_force(), target);

  // The first half switched to `target`, so the old root is put back in force. Its files are still
  // there because that run did not clean.
  ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = storage_root}));
  const std::string other = home.path("home/Other Root");
  write_file(other + "/music/deep/b.mp3", "different");
  auto refused = migrate_storage_root(app, {other, false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Target file already exists with different content: " + other + "/music/deep/b.mp3");
  EXPECT_EQ(tree(other), (std::map<std::string, std::string>{{"music/deep/b.mp3", "different"}}))
      << "only what the migration made is removed";
  EXPECT_EQ(root_in_force(), storage_root);
}

// A run killed between placing assets.db and projects.db left the first at the
// new root, and every later run refused it as already there; a media file it
// had placed, changed in the old root since, was refused the same way. Its
// mark lists what it placed, so the next run clears those databases, replaces
// that media and copies again; files the mark does not list are someone's
// data and still refused.
TEST_F(MigrationTest, ARunAfterAKilledOneReplacesWhatThatLeftAndCopiesAgain) {
  // `left` only labels the case in failure output. `refused` leaves out the target path, which is
  // known only at run time and is inserted further down.
  const struct {
    const char* left;
    // nullopt means no mark file is written at all, which is a different state from a mark that
    // leaves a file out.
    std::optional<std::vector<std::string>> mark;  // the files it lists
    bool with_projects;
    std::string refused;  // the error, or empty when the run completes
  } cases[] = {
      {"assets.db placed, projects.db not yet", std::vector<std::string>{"data/assets.db", "images/a.png"}, false, ""},
      {"both placed, killed before the switch (the copy may be stale)",
       std::vector<std::string>{"data/assets.db", "images/a.png", "data/projects.db"}, true, ""},
      {"an unmarked database", std::nullopt, false, "Target file already exists with different content: /images/a.png"},
      {"a marked folder holding a database it did not place", std::vector<std::string>{"images/a.png"}, false,
       "Target file already exists: /data/assets.db"},
      {"a marked folder holding media it did not place", std::vector<std::string>{"data/assets.db"}, false,
       "Target file already exists with different content: /images/a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    // A case that completes switches the root and fills `target`, so each case first restores the
    // old root and clears the folder.
    ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = storage_root}));
    fs::remove_all(target);
    // This text is not a database, so a run that kept the file instead of replacing it would fail
    // the queries below.
    write_file(target + "/data/assets.db", "stale");
    write_file(target + "/images/a.png", "image bytes from before a change");
    // Half-written temporary files sit beside their final names. The mark does not list them, yet
    // a run that completes has to remove them.
    write_file(target + "/data/.assets.db.tmp-7-1700000000000-3", "half");
    write_file(target + "/images/.a.png.tmp-7-1700000000000-4", "half");
    if (c.with_projects) write_file(target + "/data/projects.db", "stale");
    if (c.mark) {
      std::string listed;
      // The mark holds one absolute path per line.
      for (const auto& file : *c.mark) listed += target + "/" + file + "\n";
      write_file(target + "/data/.migration-in-progress", listed);
    }

    auto result = migrate();
    if (!c.refused.empty()) {
      ASSERT_FALSE(result);
      // The target goes in before the first slash: "Target file already exists: /data/assets.db"
      // becomes the same words followed by target + "/data/assets.db". The text after that slash,
      // "data/assets.db", is then the file to look at.
      const size_t at = c.refused.find('/');
      EXPECT_EQ(result.error(), c.refused.substr(0, at) + target + c.refused.substr(at));
      const std::string unlisted = c.refused.substr(at + 1);
      // A refused file must still hold its planted content, neither overwritten nor removed.
      EXPECT_EQ(read_file(target + "/" + unlisted), unlisted == "images/a.png" ? "image bytes from before a change" : "stale");
      EXPECT_EQ(root_in_force(), storage_root);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(root_in_force(), target);
    EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM projects WHERE id = 'p'"), 1);
    Db assets = *Db::open(target + "/data/assets.db", {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(text(std::move(assets), "SELECT storage_root FROM generation_history WHERE id = 'h'"), target);
    EXPECT_EQ(read_file(target + "/images/a.png"), "image bytes");
    for (const char* gone : {"data/.migration-in-progress", "data/.assets.db.tmp-7-1700000000000-3",
                             "images/.a.png.tmp-7-1700000000000-4"}) {
      EXPECT_FALSE(fs::exists(target + "/" + gone)) << gone;
    }
  }
}

TEST_F(MigrationTest, ExistingDataIsOnlySwitchedToAndItsHistoryRewritten) {
  fs::create_directories(target + "/data");
  fs::copy_file(in_storage("data/assets.db"), target + "/data/assets.db");
  // An empty file is enough: with both databases present and no mark, the folder counts as
  // existing data. The same pair listed in a mark would be cleared and copied again.
  write_file(target + "/data/projects.db", "");
  auto result = migrate(true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->files_copied, 0u);
  EXPECT_EQ(root_in_force(), target);
  // Nothing was copied in this run, so cleaning the old root would delete the only copy of the
  // media.
  EXPECT_TRUE(fs::exists(storage_root + "/images/a.png")) << "cleanOld is not applied";
  Db moved = *Db::open(target + "/data/assets.db", {.mode = OpenMode::ReadOnly});
  EXPECT_EQ(text(std::move(moved), "SELECT storage_root FROM generation_history WHERE id = 'h'"), target);
  Db old = *Db::open(storage_root + "/data/assets.db", {.mode = OpenMode::ReadOnly});
  EXPECT_EQ(text(std::move(old), "SELECT storage_root FROM generation_history WHERE id = 'h'"), storage_root);
}

TEST_F(MigrationTest, WorkArrivingMidMigrationLandsInTheRootInForce) {
  // Declared outside the probe so that the thread outlives the callback and can be joined after
  // the migration returns.
  std::thread save;
  std::atomic<bool> started{false};
  auto run = [&](std::string_view name, std::string args) {
    return run_command_row(*find_command(name), app, InvokeBody{*parse_json(args)});
  };
  // Written by the thread and read only after the join, so no lock is needed.
  Answer renamed, saved;
  auto result = migrate(false, [&](std::string_view, const std::string&) -> Status {
    // exchange returns the earlier value, so only the first probe call starts the thread.
    // Assigning over a thread that is still joinable would terminate the program.
    if (!started.exchange(true)) {
      save = std::thread([&] {
        renamed = run("rename_project_record", R"({"projectId": "p", "name": "Renamed", "updatedAt": 5})");
        saved = run("save_image_to_storage", R"({"source": "data:image/png;base64,iVBORw0KGgo=", "suggestedFileName": "late"})");
      });
      // Keeps the migration inside its first probe call while the commands arrive. If they were
      // not held back, they would write to the old root and the last check would find "Renamed"
      // there.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ok();
  });
  // Joined before the first ASSERT, because an early return would destroy a joinable thread and
  // terminate the program.
  save.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(renamed.ok) << write_json(renamed.value);
  ASSERT_TRUE(saved.ok) << write_json(saved.value);
  // rfind with position 0 matches only at the start, so this checks that the saved path begins
  // under the new root.
  EXPECT_EQ(saved.value.get<std::string>().rfind(target + "/images/late_", 0), 0u) << write_json(saved.value);
  Db moved = *Db::open(target + "/data/projects.db", {.mode = OpenMode::ReadOnly});
  EXPECT_EQ(text(std::move(moved), "SELECT name FROM projects WHERE id = 'p'"), "Renamed");
  Db old = *Db::open(storage_root + "/data/projects.db", {.mode = OpenMode::ReadOnly});
  EXPECT_EQ(text(std::move(old), "SELECT name FROM projects WHERE id = 'p'"), "P");
}

}  // namespace
}  // namespace vz::test
