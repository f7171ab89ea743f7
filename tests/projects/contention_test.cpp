// Project commands that read before they write, while another connection (an image registration on a
// worker thread, say) holds the write lock: they wait for it instead of failing as locked at once.
#include <functional>

#include "projects/fixture.hpp"
#include "support/held_write_lock.hpp"

namespace vz::test {
namespace {

using ContentionTest = ProjectStoreTest;

TEST_F(ContentionTest, ReadThenWriteCommandsWaitForAnotherConnectionsWrite) {
  save(full_save("p", {node("a")}));
  auto backup = create_project_backup("p");
  ASSERT_TRUE(backup) << backup.error();
  struct Case {
    const char* name;
    std::function<Status()> run;
  };
  const Case cases[] = {
      {"delta save", [] { return upsert_project_delta(ProjectDeltaPayload{"p", 999, 1, {NodeDelta{"b", "insert"}}, {}}); }},
      {"backup restore", [&] { return restore_project_backup(*backup); }},
      {"removal", [] { return delete_project_record("p"); }},
  };
  for (const auto& c : cases) {
    const Status done = while_write_locked(open(), c.run);
    EXPECT_TRUE(done) << c.name << ": " << done.error();
  }
}

}  // namespace
}  // namespace vz::test
