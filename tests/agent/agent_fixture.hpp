// Shared set-up of the agent record tests: a fresh HOME per test, calls through
// the real command table, SQL probes on a second connection, and builders of
// valid documents that a case then breaks one member at a time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "storage/projects_db.hpp"
#include "core/json.hpp"
#include "platform/app_handle.hpp"
#include "support/temp_home.hpp"

namespace vz::test {

// Runs agent commands the way the application does and turns each answer into one comparable
// string. The name goes to find_command, the row found runs on the shared app handle with the
// arguments wrapped in an InvokeBody, and text_of flattens the Answer. The SQL helpers open their
// own connection for each call, so they see what a command left in the store and not its in-memory
// state. The document builders share the default ids p, t1, a1, g1 and tk, so a receipt, action,
// grant and usage built without arguments refer to each other. Records that belong to a thread
// need make_thread first.
class AgentTest : public ::testing::Test {
 protected:
  TempHome home;
  AppHandle app;

  // An unknown name is recorded as a test failure and then answered as a failed Answer, so the
  // null row is not dereferenced and the rest of the test still runs.
  Answer call_json(std::string_view name, const Json& args) {
    const CommandRow* row = find_command(name);
    EXPECT_NE(row, nullptr) << name;
    if (row == nullptr) return Answer::failure("no such command");
    return row->run(app, InvokeBody{args});
  }
  // Text that does not parse marks the test as failed, but the command still runs, with a default
  // Json in place of the arguments.
  Answer call(std::string_view name, std::string_view args) {
    auto json = parse_json(args);
    EXPECT_TRUE(json) << args;
    return call_json(name, json ? *json : Json());
  }
  // The answer's JSON text, or "error: <text>".
  static std::string text_of(const Answer& a) {
    return a.ok ? write_json(a.value) : "error: " + (a.value.is_string() ? a.value.get<std::string>() : "?");
  }
  std::string answer(std::string_view name, std::string_view args) { return text_of(call(name, args)); }
  std::string answer_json(std::string_view name, const Json& args) { return text_of(call_json(name, args)); }
  // A payload command with the payload object.
  std::string save(std::string_view name, const Json& payload) { return answer_json(name, Json{{"payload", payload}}); }

  Db open() {
    auto db = open_projects_db();
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(*db) : Db{};
  }
  template <class... A>
  int64_t count(std::string_view sql, const A&... args) {
    // A failed query yields -1, a value no COUNT(*) can give, so the caller's comparison fails as
    // well. The connection closes when the helper returns.
    Db db = open();
    auto n = db.query_int64(sql, args...);
    EXPECT_TRUE(n) << sql << ": " << n.error();
    return n ? *n : -1;
  }
  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    Db db = open();
    auto s = db.execute(sql, args...);
    // A fatal assertion leaves only this helper, so the calling test goes on after a failed
    // statement.
    ASSERT_TRUE(s) << sql << ": " << s.error();
  }
  bool store_exists() {
    // Only looks for the file and opens no connection, since opening could itself create the store
    // and spoil the check.
    auto path = resolve_project_db_path();
    return path && std::filesystem::exists(*path);
  }

  // ---- documents ----
  static Json thread_doc(const std::string& id = "t1", const std::string& project = "p") {
    return Json{{"schemaVersion", 1}, {"id", id},         {"projectId", project},     {"createdAt", 10},
                {"updatedAt", 20},    {"title", "Title"}, {"model", "m"},             {"deepThinking", false},
                {"webSearchAllowed", true}};
  }
  // Saves a thread at revision 0.
  void make_thread(const std::string& id = "t1", const std::string& project = "p") {
    // The document travels as a string inside the payload, so it is encoded twice. No expected
    // revision is sent, which means create, and the 13 characters compared are exactly
    // {"revision":0.
    ASSERT_EQ(save("save_agent_turn_thread_vnext", {{"projectId", project}, {"threadJson", write_json(thread_doc(id, project))}})
                  .substr(0, 13),
              "{\"revision\":0");
  }
  static Json receipt_doc(const std::string& id = "r1", const std::string& thread = "t1") {
    return Json{{"schemaVersion", 1},     {"projectId", "p"},     {"receiptId", id},
                {"threadId", thread},     {"actionId", "a1"},     {"targetId", "n1"},
                {"providerTaskId", "tk"}, {"status", "succeeded"}, {"observedAt", 5}};
  }
  static Json action_doc(const std::string& id = "a1", const std::string& thread = "t1") {
    return Json{{"schemaVersion", 1},   {"actionId", id},  {"projectId", "p"},
                {"threadId", thread},   {"status", "awaiting-confirmation"},
                {"createdAt", 3},       {"conclusion", Json::object()}};
  }
  static Json grant_doc(const std::string& id = "g1", const std::string& thread = "t1",
                        const std::string& scope = "single") {
    return Json{{"schemaVersion", 1},           {"grantId", id},
                {"projectId", "p"},             {"threadId", thread},
                {"issuedAt", 100},              {"source", "user-confirmed"},
                {"scope", scope},               {"currency", "CNY"},
                {"maxSingleEstimatedCost", 1.5}, {"maxCumulativeEstimatedCost", 10},
                {"maxRetries", 2},              {"targetVersions", Json::array()}};
  }
  // The cost of 0.5 lies under the 1.5 single and 10 cumulative limits of grant_doc, and the
  // thread, grant, action and provider task ids match the other builders' defaults.
  static Json usage_doc(const std::string& id = "u1", int64_t recorded_at = 50, const std::string& state = "submitted") {
    return Json{{"schemaVersion", 1},   {"projectId", "p"},          {"usageId", id},
                {"threadId", "t1"},     {"grantId", "g1"},           {"actionId", "a1"},
                {"providerTaskId", "tk"}, {"recordedAt", recorded_at}, {"state", state},
                {"estimatedCost", 0.5}};
  }
};

// "[AGENT_PERSISTENCE_<code>] <message>" as the answer text of a failure.
inline std::string agent_error(std::string_view code, std::string_view message) {
  // Starts with the same "error: " that text_of puts before a failure, so agent_error("CONFLICT",
  // "x") equals the answer "error: [AGENT_PERSISTENCE_CONFLICT] x".
  return "error: [AGENT_PERSISTENCE_" + std::string(code) + "] " + std::string(message);
}

}  // namespace vz::test
