// The project list and the single-column updates.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

using ListTest = ProjectStoreTest;

// A failed read is reported here and gives an empty vector, so the caller's comparison fails as
// well instead of dereferencing a missing list.
std::vector<std::string> listed_ids() {
  auto list = list_project_summaries();
  EXPECT_TRUE(list) << list.error();
  std::vector<std::string> ids;
  if (list) {
    for (const auto& s : *list) ids.push_back(s.id);
  }
  return ids;
}

TEST_F(ListTest, LiveProjectsNewestFirstWithTheirColour) {
  EXPECT_EQ(write_json(encode_json(*list_project_summaries())), "[]");
  // The save order a, b, c differs from the time order b (30), c (20), a (10), so a list in
  // insertion order would not match.
  for (const auto& [id, at] : std::vector<std::pair<std::string, int64_t>>{{"a", 10}, {"b", 30}, {"c", 20}}) {
    ProjectSaveV2 s = full_save(id);
    s.updated_at = at;
    save(s);
  }
  // With c trashed, b at 30 comes directly before a at 10, though c's 20 lies between them.
  exec("UPDATE projects SET deleted_at = 1 WHERE id = 'c'");
  ASSERT_TRUE(update_project_color("a", "red"));
  EXPECT_EQ(write_json(encode_json(*list_project_summaries())),
            R"([{"id":"b","name":"Project","createdAt":100,"updatedAt":30,"nodeCount":0,"color":""},)"
            R"({"id":"a","name":"Project","createdAt":100,"updatedAt":10,"nodeCount":0,"color":"red"}])");
}

// One bad row used to fail the whole list, hiding every project.
TEST_F(ListTest, ARowThatDoesNotDecodeIsSkippedAndReported) {
  save(full_save("good"));
  save(full_save("bad"));
  // SQLite keeps a blob as a blob even in a text column, so the value's type makes the row
  // unreadable, not its bytes.
  exec("UPDATE projects SET name = X'4142' WHERE id = 'bad'");  // a blob, written by another tool
  // Capture has to start before the listing, because the warning is written while the rows are
  // read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"good"});
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Warning: Skipping project summary row that does not decode: Invalid column type Blob at index: 1, "
                "name: name"),
            std::string::npos);
}

TEST_F(ListTest, UpdatesChangeOnlyTheirColumns) {
  save(full_save("p", {node("a")}));
  ASSERT_TRUE(rename_project_record("p", "", -5));
  ASSERT_TRUE(update_project_viewport_record("p", "abc"));
  ASSERT_TRUE(update_project_color("p", "blue"));
  // In SQLite a NULL operand makes the whole || result NULL, so this match also proves that no
  // column is NULL. The leading bar is the empty name, and node_count is still the 1 from the
  // save.
  EXPECT_EQ(text("SELECT name || '|' || updated_at || '|' || viewport_json || '|' || color || '|' || node_count "
                 "FROM projects"),
            "|-5|abc|blue|1");
  EXPECT_EQ((*get_project_record("p"))->viewport_json, "abc");
  EXPECT_TRUE(rename_project_record("nobody", "x", 1)) << "an unknown id changes nothing";
  exec("CREATE TRIGGER no_colour BEFORE UPDATE OF color ON projects BEGIN SELECT RAISE(ABORT, 'locked'); END");
  auto recolour = update_project_color("p", "red");
  ASSERT_FALSE(recolour);
  EXPECT_EQ(recolour.error(), "Failed to update project color: locked");
}

}  // namespace
}  // namespace vz::test
