// A storage root migration in a served host killed with SIGKILL at several
// moments (one of them while the media is being copied): afterwards either the
// old root is in force and unchanged, or the new one is in force and complete,
// the asset library whole in it; after a kill midway, and a change to a file
// the killed run had already copied, the next run finishes the move.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "core/sqlite.hpp"
#include "core/text.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

constexpr int kMediaFiles = 300;

std::string dump(const std::string& db_path);

// Media byte for byte; a database by what it holds (SQLite may fold its
// write-ahead log into the main file whenever the last connection closes).
std::map<std::string, std::string> tree(const std::string& folder, bool media_only = false) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(e.path(), folder).string();
    if (!e.is_regular_file() || ends_with(relative, "-shm") || ends_with(relative, "-wal")) continue;
    if (media_only && starts_with(relative, "data/")) continue;
    out[relative] = ends_with(relative, ".db") ? dump(e.path().string()) : read_file(e.path().string());
  }
  return out;
}

std::string dump(const std::string& db_path) {
  auto db = Db::open(db_path, {.mode = OpenMode::ReadOnly, .busy_timeout_ms = 5000});
  if (!db) return "unreadable: " + db.error();
  std::string out;
  auto tables = db->prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
  if (!tables) return "unreadable: " + tables.error();
  std::vector<std::string> names;
  while (auto row = tables->step()) {
    if (!*row) break;
    names.push_back(tables->column_text(0));
    out += tables->column_text(1) + "\n";
  }
  for (const auto& name : names) {
    auto rows = db->prepare("SELECT * FROM \"" + name + "\"");
    if (!rows) return "unreadable: " + rows.error();
    while (auto row = rows->step()) {
      if (!*row) break;
      for (int c = 0; c < rows->column_count(); ++c) out += rows->column_blob(c) + "\x1f";
      out += "\n";
    }
  }
  return out;
}

// The files that differ between two trees, by name (the contents are too long to print).
std::vector<std::string> differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) out.push_back("only before: " + name);
    else if (it->second != bytes) {
      std::string line = "changed: " + name;
      if (ends_with(name, ".db")) {
        // The first row that differs says which table.
        size_t i = 0;
        while (i < bytes.size() && i < it->second.size() && bytes[i] == it->second[i]) ++i;
        const size_t from = bytes.rfind('\n', i) == std::string::npos ? 0 : bytes.rfind('\n', i) + 1;
        line += " at \"" + bytes.substr(from, 120) + "\" / \"" + it->second.substr(from, 120) + "\"";
      }
      out.push_back(line);
    }
  }
  for (const auto& [name, bytes] : b) {
    if (!a.count(name)) out.push_back("only after: " + name);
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

bool has_agent_tables(const std::string& db_path) {
  auto db = Db::open(db_path, {.mode = OpenMode::ReadOnly, .busy_timeout_ms = 5000});
  if (!db) return false;
  auto n = db->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'agent_brain_events'");
  return n && *n == 1;
}

// The asset library as its rows say: categories, then assets with their
// category and favourite mark.
std::string library_rows(const std::string& db_path) {
  auto db = Db::open(db_path, {.mode = OpenMode::ReadOnly, .busy_timeout_ms = 5000});
  if (!db) return "unreadable: " + db.error();
  std::string out;
  for (const char* sql : {"SELECT id || '|' || name FROM asset_categories ORDER BY id",
                          "SELECT name || '|' || category_id || '|' || is_favorite || '|' || file_url FROM assets "
                          "ORDER BY name"}) {
    auto rows = db->prepare(sql);
    if (!rows) return "unreadable: " + rows.error();
    while (auto row = rows->step()) {
      if (!*row) break;
      out += rows->column_text(0) + "\n";
    }
  }
  return out;
}

// A copied media file of the new root (not a temporary copy), relative to it; "" when the kill came
// before any (the images folder may not exist yet).
std::string a_copied_file(const std::string& target) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(target + "/images", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.front() != '.') return fs::relative(it->path(), target).string();
  }
  return "";
}

size_t files_under(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) ++n;
  }
  return n;
}

// When to kill, given the migration's target; `answered` turns true once the call came back.
struct KillMoment {
  const char* name;
  std::function<void(const std::string& target, const std::atomic<bool>& answered)> wait;
  bool must_land_midway = false;
};

auto after_ms(int ms) {
  return [ms](const std::string&, const std::atomic<bool>&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// Waits until the copy has placed `count` media files (or the call is over).
auto once_copied(size_t count) {
  return [count](const std::string& target, const std::atomic<bool>& answered) {
    while (!answered && files_under(target + "/images") < count) std::this_thread::sleep_for(std::chrono::microseconds(50));
  };
}

TEST(MigrationKill, AKilledMigrationLeavesOneWholeRootInForce) {
  const KillMoment moments[] = {
      {"at once", after_ms(0)},
      {"after 2 ms", after_ms(2)},
      {"a fifth of the media copied", once_copied(kMediaFiles / 5), true},
      {"all media copied", once_copied(kMediaFiles)},
      {"after 3 s", after_ms(3000)},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(std::string("killed ") + moment.name);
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
    {
      // A first run creates the tables its features keep in the root, after it starts answering;
      // the root is compared from the end of that run.
      HostProcess first;
      const std::string first_secret = first.session_secret();
      auto call = [&](const std::string& cmd, const Json& args) {
        const IpcAnswer a = first.invoke(first_secret, cmd, args);
        EXPECT_EQ(a.status, 200) << cmd << ": " << a.value.dump();
        return a.value;
      };
      const Json heroes =
          call("create_asset_category", {{"name", "Heroes"}, {"icon", "star"}, {"color", "#123456"}, {"description", nullptr}});
      for (const std::string name : {"hero", "castle", "sword"}) {
        const Json asset = call("create_asset", {{"name", name}, {"type", "image"},
                                                 {"categoryId", name == "hero" ? heroes.value("id", "") : "prop"},
                                                 {"tags", Json::array()}, {"metadataJson", "{}"},
                                                 {"fileUrl", "images/0/" + std::to_string(name.size()) + ".png"},
                                                 {"previewUrl", nullptr}, {"thumbnailUrl", nullptr},
                                                 {"fileSize", 4096}, {"mimeType", "image/png"}});
        if (name != "castle") call("toggle_asset_favorite", {{"assetId", asset.value("id", "")}});
      }
      EXPECT_TRUE(test::eventually("the first run's tables", [&] { return has_agent_tables(old_root + "/data/projects.db"); }, std::chrono::milliseconds(5)));
      first.terminate();
    }
    HostProcess host;
    const std::string secret = host.session_secret();
    const auto before = tree(old_root);
    auto before_media = tree(old_root, true);
    const std::string library = library_rows(old_root + "/data/assets.db");
    ASSERT_EQ(std::count(library.begin(), library.end(), '\n'), 3 + 1 + 3) << library;
    std::atomic<bool> answered{false};
    std::thread call([&] {
      (void)host.invoke(secret, "migrate_storage_root",
                        Json{{"options", {{"newRoot", target}, {"cleanOld", true}}}});
      answered = true;
    });
    moment.wait(target, answered);
    host.kill_hard();
    call.join();

    std::string in_force = *effective_storage_root();
    if (moment.must_land_midway) {
      ASSERT_EQ(in_force, old_root) << "the migration finished before the kill";
      ASSERT_TRUE(fs::exists(target + "/data/.migration-in-progress"));
    }
    if (in_force == old_root) {
      EXPECT_EQ(differing(before, tree(old_root)), std::vector<std::string>{});
      EXPECT_EQ(integrity(old_root + "/data/projects.db"), "ok");
      EXPECT_EQ(library_rows(old_root + "/data/assets.db"), library);
      if (!fs::exists(target)) continue;
      // What the killed run left (a database placed before projects.db, say,
      // or a file it copied that changed in the old root since) used to make
      // every later run refuse.
      if (const std::string copied = a_copied_file(target); !copied.empty()) {
        write_file(old_root + "/" + copied, "changed after the kill");
        before_media[copied] = "changed after the kill";
      }
      HostProcess again;
      const IpcAnswer rerun = again.invoke(again.session_secret(), "migrate_storage_root",
                                           Json{{"options", {{"newRoot", target}, {"cleanOld", false}}}});
      ASSERT_EQ(rerun.status, 200) << rerun.value.dump();
      in_force = *effective_storage_root();
    }
    ASSERT_EQ(in_force, target);
    EXPECT_FALSE(fs::exists(target + "/data/.migration-in-progress"));
    EXPECT_EQ(differing(before_media, tree(target, true)), std::vector<std::string>{});
    EXPECT_EQ(integrity(target + "/data/projects.db"), "ok");
    auto db = Db::open(target + "/data/projects.db", {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM projects WHERE id = 'p'"), 1);
    EXPECT_EQ(library_rows(target + "/data/assets.db"), library);
  }
}

}  // namespace
}  // namespace vz::test
