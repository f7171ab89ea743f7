// Project memory: its bounds, entry checks (six categories), the plain save
// and the compare-and-save on the stored update time.
#include "agent/agent_fixture.hpp"

namespace vz::test {
namespace {

// Exercises the project memory document, an array of entries stored per project together with an
// update time. The plain save checks the bounds and entries and then overwrites, while the
// compare-and-save writes only when the caller's expected time matches the stored one. That time
// therefore serves as the version, and there is no separate revision number. The helpers send the
// arguments at the top level and not inside a payload.
class MemoryTest : public AgentTest {
 protected:
  // The members are deliberately out of alphabetical order, so that the load check can show they
  // are stored sorted.
  static Json entry(const std::string& category = "confirmed-fact") {
    return Json{{"value", "v"}, {"id", "m1"}, {"projectId", "p"}, {"category", category}, {"status", "active"}, {"key", "k"}};
  }
  std::string save_memory(const std::string& text, int64_t updated_at = 5) {
    return answer_json("save_agent_project_memory", {{"projectId", "p"}, {"memoryJson", text}, {"updatedAt", updated_at}});
  }
  std::string cas(const std::string& text, std::optional<int64_t> expected, int64_t updated_at) {
    Json args{{"projectId", "p"}, {"memoryJson", text}, {"updatedAt", updated_at}};
    // No expected time means that the caller believes nothing is stored, and the member is then
    // left out.
    if (expected) args["expectedUpdatedAt"] = *expected;
    return answer_json("compare_and_save_agent_project_memory", args);
  }
};

TEST_F(MemoryTest, EntryChecksAndBounds) {
  const std::string bounded = agent_error("INVALID_PAYLOAD", "project id, timestamp, and bounded memory are required");
  const std::string invalid = agent_error("INVALID_PAYLOAD", "project memory entry is invalid");
  EXPECT_EQ(save_memory("[]", 0), bounded);
  // One byte over the limit. Spaces alone are not valid JSON, so getting the bounds error shows
  // that size is checked before parsing.
  EXPECT_EQ(save_memory(std::string(512'001, ' ')), bounded);
  EXPECT_EQ(save_memory("[" + std::string(511'998, ' ') + "]"), "null") << "exactly 512,000 bytes is parsed";
  EXPECT_EQ(save_memory("{}"), agent_error("INVALID_JSON", "project memory must be an array"));
  Json too_many = Json::array();
  // 251 entries is one too many, and dropping one below gives the 250 that pass. They all share
  // the id m1, so ids need not be unique within a memory.
  for (int i = 0; i < 251; ++i) too_many.push_back(entry());
  EXPECT_EQ(save_memory(write_json(too_many)), agent_error("INVALID_PAYLOAD", "project memory has too many entries"));
  too_many.erase(too_many.size() - 1);
  EXPECT_EQ(save_memory(write_json(too_many)), "null");
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {"id", std::string(161, 'x'), invalid},
      {"category", "fact", invalid},
      {"status", "archived", invalid},
      {"projectId", "q", invalid},
      {"value", " ", agent_error("INVALID_PAYLOAD", "value is required")},
  };
  // Starts from a fresh valid entry each time, so that only the named member is wrong.
  for (const auto& c : cases) {
    Json e = entry();
    e[c.member] = c.value;
    EXPECT_EQ(save_memory(write_json(Json::array({e}))), c.expected) << c.member;
  }
  // An entry that is not an object is reported by its first required member.
  EXPECT_EQ(save_memory("[1]"), agent_error("INVALID_PAYLOAD", "id is required"));
  // Every category the runtime and the panel write is accepted.
  Json all = Json::array();
  for (const char* category : {"confirmed-fact", "working-assumption", "agent-recommendation", "rejected-proposal",
                               "engineering-fact", "pending-question"}) {
    all.push_back(entry(category));
  }
  EXPECT_EQ(save_memory(write_json(all), 7), "null");
  Json view = call("load_agent_project_memory", R"({"projectId":"p"})").value;
  EXPECT_EQ(view["updatedAt"], 7);
  // Finding the text at position 0 means that the stored memory starts with it; only the first
  // entry is compared.
  EXPECT_EQ(view["memoryJson"].get<std::string>().rfind(
                R"([{"category":"confirmed-fact","id":"m1","key":"k","projectId":"p","status":"active","value":"v"},)", 0),
            0u);
}

// The stored time goes from none to 10, then 12, then 2. A mismatch answers false and is not an
// error, so callers must look at the result.
TEST_F(MemoryTest, CompareAndSaveFollowsTheStoredUpdateTime) {
  EXPECT_EQ(cas("[]", 3, 10), "false") << "an expected time while nothing is stored";
  EXPECT_EQ(cas("[]", std::nullopt, 10), "true");
  EXPECT_EQ(cas("[]", std::nullopt, 11), "false");
  EXPECT_EQ(cas("[]", 10, 12), "true");
  // The caller still expects 10, but the save before it stored 12.
  EXPECT_EQ(cas("[]", 10, 13), "false");
  EXPECT_EQ(save_memory("[]", 2), "null") << "the plain save does not compare";
  // The plain save replaced 12 with 2, so the stored time can go backwards.
  EXPECT_EQ(count("SELECT updated_at FROM agent_project_memory"), 2);
  EXPECT_EQ(answer("load_agent_project_memory", R"({"projectId":"none"})"), "null");
}

}  // namespace
}  // namespace vz::test
