/*
 * Checks the command table and the dispatcher that runs commands by name. The table tests cover
 * the form of the names, exact lookup, and agreement between the table, the lists of the separate
 * families and the checked-in JSON file. The dispatcher tests then send one unknown and one plain
 * command through dispatch_app_command, each with a Responder whose callback records whether an
 * answer came.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "agent/commands.hpp"
#include "app/config.hpp"
#include "app/left_requests.hpp"
#include "app/shell_commands.hpp"
#include "app/update.hpp"
#include "assets/commands.hpp"
#include "chat/commands.hpp"
#include "cloud/commands.hpp"
#include "core/json.hpp"
#include "credentials/commands.hpp"
#include "generation/commands.hpp"
#include "images/commands.hpp"
#include "maintenance/commands.hpp"
#include "media/commands.hpp"
#include "projects/commands.hpp"
#include "support/checked_in_json.hpp"

namespace vz {
namespace {

TEST(CommandTable, NamesAreUniqueSnakeCaseAndWithinTheLengthRange) {
  std::set<std::string_view> seen;
  for (const auto& row : command_table()) {
    // insert() reports false in second when the name is already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 52u) << row.name;
    for (char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << row.name;
  }
}

TEST(CommandTable, LookupIsExactAndCaseSensitive) {
  // A null result has to end the test here, because the next line dereferences the same lookup.
  ASSERT_NE(find_command("frontend_ready"), nullptr);
  EXPECT_EQ(find_command("frontend_ready")->kind, CommandKind::Plain);
  EXPECT_EQ(find_command("check_latest_release_tag")->kind, CommandKind::Async);
  // Near misses: another case, a trailing space, one letter too many, one too few, and nothing at
  // all. The last two sit just outside the length range checked above, with 8 characters for
  // "get_asse" and 53 for the long name.
  for (const char* name : {"Frontend_ready", "frontend_ready ", "frontend_readys", "frontend_read", "", "get_asse",
                           "compare_and_save_agent_thread_context_snapshot_vnext_"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

const std::string kCommandListPath = std::string(VZ_SOURCE_DIR) + "/web/shell/host/hostCommands.json";

// Every family's command names in table order, by family; the page's answer table is checked against this list.
Json command_names_by_family() {
  // A new command family has to be added here by hand as well; until then its names are in
  // command_table() but not in this list, and the set comparison in the test below fails.
  const std::pair<const char*, std::vector<CommandRow>> families[] = {
      {"shell", shell_commands()},
      {"projects", projects_commands()},
      {"update", update_commands(config::update_manifest_url())},
      {"images", images_commands()},
      {"generation", generation_commands()},
      {"assets", assets_commands()},
      {"media", media_commands()},
      {"credentials", credentials_commands()},
      {"chat", chat_commands()},
      {"agent", agent_commands()},
      {"maintenance", maintenance_commands()},
      {"cloud", cloud_commands()},
      {"left_requests", left_request_commands()},
  };
  Json out = Json::object();
  for (const auto& [family, rows] : families) {
    Json names = Json::array();
    for (const auto& row : rows) names.push_back(std::string(row.name));
    out[family] = names;
  }
  return out;
}

// web/shell/host/hostCommands.json is what the page's test compares its answer schemas with.
// VZ_WRITE_HOST_COMMANDS=1 rewrites it from the families.
TEST(CommandTable, ThePagesCommandListHoldsEveryFamilyAndNothingElse) {
  const Json host = command_names_by_family();
  // Sets drop order and grouping, so this first comparison asks only whether both sides hold the
  // same names. The order within a family is checked afterwards, against the file.
  std::set<std::string> listed;
  for (const auto& [family, names] : host.items()) {
    for (const auto& name : names) listed.insert(name.get<std::string>());
  }
  std::set<std::string> table;
  for (const auto& row : command_table()) table.insert(std::string(row.name));
  EXPECT_EQ(listed, table) << "a family is missing from this test";
  // The file is compared with the families, not with the table, because its names are grouped by
  // family.
  const auto contract = checked_in_json(kCommandListPath, "VZ_WRITE_HOST_COMMANDS", host);
  ASSERT_TRUE(contract) << kCommandListPath;
  EXPECT_EQ(*contract, host) << "host commands:\n" << host.dump(2);
}

TEST(Dispatcher, UnknownNamesAreNotHandledAndStayUnanswered) {
  AppHandle app;
  bool answered = false;
  Invocation inv{"generate_video", {}, Responder([&](Answer) { answered = true; })};
  // An unknown name gives false and leaves the responder unused, so the caller can still answer
  // the request itself.
  EXPECT_FALSE(dispatch_app_command(app, inv));
  EXPECT_FALSE(inv.responder.answered());
  (void)answered;
}

TEST(Dispatcher, PlainCommandsAnswerBeforeReturning) {
  AppHandle app;
  // Stays empty until the callback runs. It is read right after dispatch with no waiting, so an
  // answer that came later would fail the test.
  std::optional<Answer> plain_answer;
  Invocation plain{"get_runtime_system_info", {}, Responder([&](Answer a) { plain_answer = std::move(a); })};
  EXPECT_TRUE(dispatch_app_command(app, plain));
  ASSERT_TRUE(plain_answer);
  EXPECT_TRUE(plain_answer->ok);

}

}  // namespace
}  // namespace vz
