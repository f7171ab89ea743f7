// Moving a version-1 project's JSON graph into rows.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

using MigrateTest = ProjectStoreTest;

TEST_F(MigrateTest, BuildsRowsFromTheJsonColumnsInOneTransaction) {
  // Five node entries yield three rows: the id 7 is not a string and the next id is empty, so both
  // are skipped, while "b" has nothing but its id and is kept. The second edge has no id and is
  // skipped too.
  insert_v1("p",
            R"([{"id":"a","type":"imageNode","position":{"x":1.5,"y":2},"width":"12","height":30,)"
            R"("parentId":"g","data":{"b":1,"a":[true]}},{"id":7},{"id":""},{"id":"b"},{"id":"c","data":null}])",
            R"([{"id":"e","target":"b","type":"smooth"},{"source":"x"}])");
  auto written = migrate_project_to_schema_v2("p");
  ASSERT_TRUE(written) << written.error();
  // The answer counts node rows only: a, b and c make 3, and the edge that was also written is not
  // added.
  EXPECT_EQ(*written, 3);
  EXPECT_EQ(count("SELECT schema_version FROM projects"), 2);
  // The width "12" is a string and is not converted, so it becomes NULL, shown as N. Missing data
  // turns into {}, but an explicit null stays null.
  EXPECT_EQ(column("SELECT node_type || '|' || position_x || '|' || position_y || '|' || IFNULL(width, 'N') || '|' || "
                   "IFNULL(height, 'N') || '|' || IFNULL(parent_id, 'N') || '|' || data_json FROM project_nodes "
                   "ORDER BY rowid"),
            (std::vector<std::string>{"imageNode|1.5|2.0|N|30.0|g|{\"a\":[true],\"b\":1}",
                                      "unknown|0.0|0.0|N|N|N|{}", "unknown|0.0|0.0|N|N|N|null"}));
  // The edge had no source and is stored with an empty one rather than dropped.
  EXPECT_EQ(column("SELECT source || '|' || target || '|' || IFNULL(source_handle, 'N') || '|' || type || '|' || "
                   "data_json FROM project_edges"),
            (std::vector<std::string>{"|b|N|smooth|{}"}));
  EXPECT_NE(text("SELECT nodes_json FROM projects"), "[]") << "the JSON columns stay";

  // The project is at version 2 by now, so a second call succeeds and writes no nodes.
  auto again = migrate_project_to_schema_v2("p");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

TEST_F(MigrateTest, EmptyTextsMarkTheProjectWithoutATransactionAndBadTextsFail) {
  struct Case {
    const char* nodes;
    const char* edges;
    const char* error;  // nullptr: answers 0 and sets version 2
  };
  // An empty text passes only when both are empty: beside "[]" it is parsed and fails. Columns
  // count from 1, so the x in "[1] x" is at column 5.
  const Case cases[] = {
      {"", "", nullptr},
      {"[]", "[]", nullptr},
      {"", "[]", "Failed to parse nodes_json: EOF while parsing a value at line 1 column 0"},
      {R"({"id":"a"})", "[]", "Failed to parse nodes_json: invalid type: map, expected a sequence"},
      {"[]", "[1] x", "Failed to parse edges_json: trailing characters at line 1 column 5"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "p" + std::to_string(n++);
    insert_v1(id, c.nodes, c.edges);
    auto written = migrate_project_to_schema_v2(id);
    if (c.error == nullptr) {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(*written, 0);
      EXPECT_EQ(count("SELECT schema_version FROM projects WHERE id = ?1", id), 2);
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), c.error);
      // A failed parse leaves the project at version 1, even when the nodes were readable and only
      // the edges were not.
      EXPECT_EQ(count("SELECT schema_version FROM projects WHERE id = ?1", id), 1);
    }
  }
  auto missing = migrate_project_to_schema_v2("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read schema_version: Query returned no rows");
}

TEST_F(MigrateTest, AFailingInsertRollsBackTheRowsAlreadyWritten) {
  insert_v1("p", R"([{"id":"a"},{"id":"b"}])", "[]");
  // A trigger stands in for a database error on the second insert.
  exec("CREATE TRIGGER refuse_b BEFORE INSERT ON project_nodes WHEN NEW.node_id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  auto written = migrate_project_to_schema_v2("p");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to insert node b: disk trouble");
  // RAISE(ABORT) undoes only the statement that fired it. Node a, inserted before b, disappears
  // only because the migration rolls back its whole transaction.
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_nodes"), 0);
  EXPECT_EQ(count("SELECT schema_version FROM projects"), 1);
}

}  // namespace
}  // namespace vz::test
