#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vz {
namespace {

TEST(CommandTable, NamesAreUniqueSnakeCaseAndWithinTheLengthRange) {
  std::set<std::string_view> seen;
  for (const auto& row : command_table()) {
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 52u) << row.name;
    for (char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << row.name;
  }
}

TEST(CommandTable, LookupIsExactAndCaseSensitive) {
  ASSERT_NE(find_command("frontend_ready"), nullptr);
  EXPECT_EQ(find_command("frontend_ready")->kind, CommandKind::Plain);
  EXPECT_EQ(find_command("check_latest_release_tag")->kind, CommandKind::Async);
  for (const char* name : {"Frontend_ready", "frontend_ready ", "frontend_readys", "frontend_read", "", "get_asse",
                           "compare_and_save_agent_thread_context_snapshot_vnext_"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Dispatcher, UnknownNamesAreNotHandledAndStayUnanswered) {
  AppHandle app;
  bool answered = false;
  Invocation inv{"generate_video", {}, Responder([&](Answer) { answered = true; })};
  EXPECT_FALSE(dispatch_app_command(app, inv));
  EXPECT_FALSE(inv.responder.answered());
  (void)answered;
}

TEST(Dispatcher, PlainCommandsAnswerBeforeReturning) {
  AppHandle app;
  std::optional<Answer> plain_answer;
  Invocation plain{"get_runtime_system_info", {}, Responder([&](Answer a) { plain_answer = std::move(a); })};
  EXPECT_TRUE(dispatch_app_command(app, plain));
  ASSERT_TRUE(plain_answer);
  EXPECT_TRUE(plain_answer->ok);

}

}  // namespace
}  // namespace vz
