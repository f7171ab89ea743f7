// Two saves of one project from one page, arriving in either order: the later
// waits for the earlier before it runs, and an earlier one arriving after the
// wait gave up is refused rather than stored over the newer document.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/dispatcher.hpp"
#include "projects/fixture.hpp"
#include "support/wait.hpp"

namespace vz::test {
namespace {

using namespace std::chrono_literals;

class SaveOrderTest : public ProjectStoreTest {
 protected:
  AppHandle app;
  // Turns are kept per page session for the host's life: each test (and each repeat of it) has its own.
  static inline int runs = 0;
  std::string session = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                        std::to_string(++runs);

  std::string order(int sequence) {
    return R"("saveOrder":{"session":")" + session + R"(","sequence":)" + std::to_string(sequence) + "}";
  }
  std::string full_save_args(int sequence, const std::string& data) {
    return R"({"projectId":"p","name":"P","createdAt":1,"updatedAt":2,"nodeCount":1,"viewportJson":"{}",)"
           R"("historyJson":"{}","designerJson":"","color":"","decisionRecordsJson":"[]",)"
           R"("operationReceiptsJson":"[]","nodes":[["a","textNode",0,0,null,null,null,")" +
           data + R"("]],"edges":[],)" + order(sequence) + "}";
  }
  std::string delta_args(int sequence, const std::string& data) {
    return R"({"payload":{"projectId":"p","updatedAt":3,"nodeCount":1,"edgeDeltas":[],)"
           R"("nodeDeltas":[{"nodeId":"a","op":"update","dataJson":")" +
           data + R"("}]},)" + order(sequence) + "}";
  }

  // As the channel runs an invocation: its turn first, off the main thread, then the command.
  Answer invoke(std::string_view name, const std::string& args, std::chrono::milliseconds limit = kSaveTurnWait) {
    auto json = parse_json(args);
    EXPECT_TRUE(json) << args;
    wait_for_save_turn(name, *json, limit);
    return find_command(name)->run(app, InvokeBody{*json});
  }

  std::string stored_data() {
    return text("SELECT data_json FROM project_nodes WHERE project_id = 'p' AND node_id = 'a'");
  }
};

void wait_until_waiting(size_t n) {
  ASSERT_TRUE(test::eventually("the saves to wait for their turn", [&] { return saves_waiting_for_their_turn() >= n; }));
  ASSERT_EQ(saves_waiting_for_their_turn(), n);
}

TEST_F(SaveOrderTest, ALaterDeltaArrivingFirstWaitsForTheSaveBeforeIt) {
  // As the channel runs it: the later save waits on its request thread, then goes to the main thread (here the
  // test's own), which is running the earlier save by then.
  auto later_args = parse_json(delta_args(2, "{\\\"v\\\":2}"));
  ASSERT_TRUE(later_args);
  std::atomic<bool> its_turn = false;
  std::thread second([&] {
    wait_for_save_turn("upsert_project_delta", *later_args);
    its_turn = true;
  });
  wait_until_waiting(1);
  EXPECT_FALSE(its_turn);
  // Run alone, the delta would have failed: its project is made by the save before it.
  Answer first = invoke("upsert_project_record_v2", full_save_args(1, "{\\\"v\\\":1}"));
  second.join();
  Answer later = find_command("upsert_project_delta")->run(app, InvokeBody{*later_args});
  EXPECT_TRUE(first.ok) << write_json(first.value);
  EXPECT_TRUE(later.ok) << write_json(later.value);
  EXPECT_EQ(stored_data(), R"({"v":2})");
}

TEST_F(SaveOrderTest, AnEarlierSaveArrivingAfterTheWaitGaveUpIsRefused) {
  ASSERT_TRUE(invoke("upsert_project_record_v2", full_save_args(1, "{\\\"v\\\":1}")).ok);
  // The second save never arrives in time; the third goes ahead once its wait ends.
  ASSERT_TRUE(invoke("upsert_project_delta", delta_args(3, "{\\\"v\\\":3}"), 20ms).ok);
  Answer late = invoke("upsert_project_delta", delta_args(2, "{\\\"v\\\":2}"));
  ASSERT_FALSE(late.ok);
  EXPECT_EQ(late.value.get<std::string>(), "Save overtaken: a newer save of project p is already stored");
  EXPECT_EQ(stored_data(), R"({"v":3})");
}

TEST_F(SaveOrderTest, SavesInOrderOrWithoutAnOrderNeverWait) {
  ASSERT_TRUE(invoke("upsert_project_record_v2", full_save_args(1, "{}"), 0ms).ok);
  ASSERT_TRUE(invoke("upsert_project_delta", delta_args(2, "{\\\"v\\\":2}"), 0ms).ok);
  EXPECT_EQ(stored_data(), R"({"v":2})");
  // Another page's session numbers its saves from 1 again.
  session += "-other";
  ASSERT_TRUE(invoke("upsert_project_delta", delta_args(1, "{\\\"v\\\":4}"), 0ms).ok);
  // A save without an order (an older page) is neither held nor refused.
  auto unordered = parse_json(R"({"payload":{"projectId":"p","updatedAt":3,"nodeCount":1,"nodeDeltas":[],)"
                              R"("edgeDeltas":[]}})");
  EXPECT_TRUE(find_command("upsert_project_delta")->run(app, InvokeBody{*unordered}).ok);
  EXPECT_EQ(saves_waiting_for_their_turn(), 0u);
}

}  // namespace
}  // namespace vz::test
