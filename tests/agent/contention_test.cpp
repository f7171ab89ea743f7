// Agent record saves that read a stored version before they write, while another connection (an image
// registration on a worker thread, say) holds the write lock of projects.db: they wait for it instead of
// failing as locked at once.
#include "agent/agent_fixture.hpp"
#include "support/held_write_lock.hpp"

namespace vz::test {
namespace {

using AgentContentionTest = AgentTest;

TEST_F(AgentContentionTest, VersionedSavesWaitForAnotherConnectionsWrite) {
  make_thread();
  const Json snapshot{{"schemaVersion", 1},      {"projectId", "p"},   {"threadId", "t1"}, {"version", 0},
                      {"status", "pending-sync"}, {"committedAt", 4}, {"entries", Json::array()}};
  const Json assignment{{"assignmentId", "as1"}, {"projectId", "p"},       {"threadId", "t1"},   {"turnId", "turn"},
                        {"brainId", "b"},        {"brainRole", "writer"}, {"schemaVersion", 1}};
  struct Case {
    const char* command;
    Json payload;
    const char* want;
  };
  const Case cases[] = {
      {"compare_and_save_agent_thread_context_snapshot_vnext",
       Json{{"projectId", "p"}, {"snapshotJson", write_json(snapshot)}, {"expectedVersion", nullptr}}, "true"},
      {"save_agent_brain_run",
       Json{{"projectId", "p"}, {"expectedRevision", 0}, {"contractVersion", 1},
            {"assignmentJson", write_json(assignment)}, {"runtimeJson", R"({"status":"running"})"},
            {"createdAt", 1}, {"updatedAt", 2}},
       "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(while_write_locked(open(), [&] { return save(c.command, c.payload); }), c.want) << c.command;
  }
}

}  // namespace
}  // namespace vz::test
