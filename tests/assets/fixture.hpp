// Shared set-up of the asset library, history and registry tests: a fresh HOME
// whose storage root and application data folder exist, SQL probes on the real
// assets.db and projects.db (through their openers), and command calls through
// the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "assets/store.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/json.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "support/temp_home.hpp"

namespace vz::test {

class AssetEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_root = *effective_storage_root();
    app_data = *app_data_dir();
    std::filesystem::create_directories(storage_root);
    std::filesystem::create_directories(app_data);
    app.user_paths = &chosen;
  }

  // Creates projects.db and assets.db where they then stay: the first opener
  // call after projects.db appears moves it into the data folder.
  static void settle_stores() {
    projects_db();
    assets_db();
    projects_db();
  }

  [[nodiscard]] std::string in_storage(const std::string& relative) const { return storage_root + "/" + relative; }
  [[nodiscard]] std::string in_app_data(const std::string& relative) const { return app_data + "/" + relative; }
  [[nodiscard]] std::string outside(const std::string& relative) const { return home.path("home/outside/" + relative); }
  [[nodiscard]] static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  static Db assets_db() {
    auto db = open_asset_store();
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(*db) : Db{};
  }
  static Db projects_db() {
    auto db = open_project_store();
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(*db) : Db{};
  }

  template <class... A>
  static void exec(Db db, std::string_view sql, const A&... args) {
    auto s = db.execute(sql, args...);
    ASSERT_TRUE(s) << sql << ": " << s.error();
  }
  template <class... A>
  static int64_t count(Db db, std::string_view sql, const A&... args) {
    auto n = db.query_int64(sql, args...);
    EXPECT_TRUE(n) << sql << ": " << n.error();
    return n ? *n : -1;
  }
  // The first column of the first row as text ("<null>", "<no row>").
  template <class... A>
  static std::string text(Db db, std::string_view sql, const A&... args) {
    auto stmt = db.query(sql, args...);
    EXPECT_TRUE(stmt) << sql << ": " << stmt.error();
    if (!stmt) return "<error>";
    auto row = stmt->step();
    if (!row || !*row) return "<no row>";
    return stmt->is_null(0) ? "<null>" : stmt->column_text(0);
  }

  // A registry row written directly.
  void add_registry_row(const std::string& id, const std::string& file_path, const std::string& md5,
                        const std::string& original_path = "") {
    exec(projects_db(),
         "INSERT INTO image_assets (asset_id, file_path, md5_hash, created_at, original_path) VALUES (?1, ?2, ?3, 1, "
         "?4)",
         id, file_path, md5, original_path);
  }

  Answer call(std::string_view name, std::string_view args) {
    const CommandRow* row = find_command(name);
    EXPECT_NE(row, nullptr) << name;
    if (row == nullptr) return Answer::failure("no such command");
    auto json = parse_json(args);
    EXPECT_TRUE(json) << args;
    return row->run(app, InvokeBody{json ? *json : Json()});
  }
  // The answer's JSON text (as the channel sends it), or "error: <text>".
  std::string answer(std::string_view name, std::string_view args) {
    Answer a = call(name, args);
    if (!a.ok) return "error: " + (a.value.is_string() ? a.value.get<std::string>() : "?");
    return a.json_text.empty() ? write_json(a.value) : a.json_text;
  }
  Json value(std::string_view name, std::string_view args) {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << write_json(a.value);
    if (a.json_text.empty()) return a.value;
    auto parsed = parse_json(a.json_text);
    EXPECT_TRUE(parsed) << a.json_text;
    return parsed ? *parsed : Json();
  }

  TempHome home;
  std::string storage_root;
  std::string app_data;
  UserChosenPaths chosen;
  AppHandle app;
};

}  // namespace vz::test
