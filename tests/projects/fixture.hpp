// Shared set-up of the project store tests: a fresh HOME per test, a
// connection from the real opener, small SQL probes and row builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projects/records.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"
#include "core/json.hpp"
#include "support/temp_home.hpp"

namespace vz::test {

// Gives each test a home directory of its own and helpers that work on the project store kept
// there. The fixture holds no connection: count(), text(), exec() and column() each call open()
// for themselves and read or write through plain SQL, past the save functions under test. node(),
// edge() and full_save() build the smallest useful payloads, and save() sends one through the
// version 2 save. Failures are reported at the helper that met them, with the store's error text.
class ProjectStoreTest : public ::testing::Test {
 protected:
  TempHome home;

  Db open() {
    auto db = open_project_store();
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(*db) : Db{};
  }

  template <class... A>
  int64_t count(std::string_view sql, const A&... args) {
    Db db = open();
    auto n = db.query_int64(sql, args...);
    EXPECT_TRUE(n) << sql << ": " << n.error();
    // A COUNT never gives -1, so a failed query can't pass for an empty table.
    return n ? *n : -1;
  }

  template <class... A>
  std::string text(std::string_view sql, const A&... args) {
    Db db = open();
    auto stmt = db.query(sql, args...);
    EXPECT_TRUE(stmt) << stmt.error();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    // NULL gets a visible marker, because column text alone would not tell it from an empty
    // string.
    return stmt->is_null(0) ? "<null>" : stmt->column_text(0);
  }

  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    Db db = open();
    auto s = db.execute(sql, args...);
    // ASSERT needs a void function and leaves only this helper; the calling test goes on after a
    // failure.
    ASSERT_TRUE(s) << sql << ": " << s.error();
  }

  // Every value of one column, in rowid order.
  template <class... A>
  std::vector<std::string> column(std::string_view sql, const A&... args) {
    Db db = open();
    auto stmt = db.query(sql, args...);
    EXPECT_TRUE(stmt) << stmt.error();
    std::vector<std::string> out;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      out.push_back(stmt->is_null(0) ? "<null>" : stmt->column_text(0));
    }
    return out;
  }

  static V2NodeRow node(std::string id, std::string data = "{}", double x = 0, double y = 0) {
    return V2NodeRow{std::move(id), "textNode", x, y, std::nullopt, std::nullopt, std::nullopt, std::move(data)};
  }

  static V2EdgeRow edge(std::string id, std::string source, std::string target) {
    return V2EdgeRow{std::move(id), std::move(source), std::move(target), std::nullopt, std::nullopt,
                     std::nullopt, "{}"};
  }

  static ProjectSaveV2 full_save(std::string id, std::vector<V2NodeRow> nodes = {}, std::vector<V2EdgeRow> edges = {},
                                 std::string history = "{}") {
    ProjectSaveV2 s;
    s.project_id = std::move(id);
    s.name = "Project";
    s.created_at = 100;
    s.updated_at = 200;
    // The size has to be read here, before the list is moved into s below.
    s.node_count = static_cast<int64_t>(nodes.size());
    s.viewport_json = R"({"x":0,"y":0,"zoom":1})";
    s.history_json = std::move(history);
    s.designer_json = "";
    s.color = "";
    // An empty ledger must be "[]"; an empty string is refused as unreadable JSON.
    s.decision_records_json = "[]";
    s.operation_receipts_json = "[]";
    s.nodes = std::move(nodes);
    s.edges = std::move(edges);
    return s;
  }

  void save(const ProjectSaveV2& s) {
    auto saved = upsert_project_record_v2(s);
    ASSERT_TRUE(saved) << saved.error();
  }

  // A version-1 project written directly into the JSON columns.
  void insert_v1(const std::string& id, const std::string& nodes_json, const std::string& edges_json) {
    // schema_version is not named, so the column's default applies.
    exec("INSERT INTO projects (id, name, created_at, updated_at, nodes_json, edges_json) "
         "VALUES (?1, 'Old', 1, 2, ?2, ?3)",
         id, nodes_json, edges_json);
  }
};

}  // namespace vz::test
