// The agent command table and the payload decoding shared by every record
// argument: object and array forms, and the decoder's exact texts.
#include <set>

#include "agent/agent_fixture.hpp"
#include "agent/commands.hpp"

namespace vz::test {
namespace {

using BindingsTest = AgentTest;

// Pins down which agent commands exist and how their arguments are decoded. The name list is
// compared with the command table in both directions, so adding or removing a command means
// changing this list and the count together. The decoding test then sends broken payloads through
// real commands and compares whole error texts. Where a payload should decode, it uses values that
// the command body itself refuses, so the body's error proves that decoding succeeded.
constexpr const char* kAgentCommands[] = {
    "save_agent_pending_action_vnext", "load_agent_pending_action_vnext", "list_agent_pending_actions_vnext",
    "resolve_agent_pending_action_vnext", "save_agent_external_receipt_vnext", "list_agent_external_receipts_vnext",
    "list_delivered_agent_external_receipts_vnext", "mark_agent_external_receipt_delivered_vnext",
    "save_authorization_grant_v1", "list_authorization_grants_v1", "list_project_authorization_grants_v1",
    "revoke_authorization_grant_v1",
    "save_authorization_usage_v1", "list_authorization_usages_v1", "list_project_authorization_usages_v1",
    "load_agent_turn_thread_vnext", "save_agent_turn_thread_vnext", "list_agent_turn_threads_vnext",
    "delete_agent_turn_thread_vnext", "save_agent_turn_event_vnext", "list_agent_turn_events_vnext",
    "save_agent_main_brain_session", "load_agent_main_brain_session", "save_agent_thread_context_source_vnext",
    "list_agent_thread_context_sources_vnext", "load_agent_thread_context_snapshot_vnext",
    "compare_and_save_agent_thread_context_snapshot_vnext", "load_agent_project_memory", "save_agent_project_memory",
    "compare_and_save_agent_project_memory", "load_agent_reviewed_skill_library_vnext",
    "save_agent_reviewed_skill_library_vnext", "load_agent_local_knowledge_library_vnext",
    "save_agent_local_knowledge_library_vnext", "upsert_live_stream_turns", "load_live_stream_turns",
    "delete_live_stream_turns", "load_agent_brain_run", "save_agent_brain_run", "list_agent_brain_runs",
    "save_agent_brain_event", "list_agent_brain_events", "save_agent_maturity_incident_vnext",
    "list_agent_maturity_incidents_vnext", "save_agent_maturity_candidate_day_vnext",
    "list_agent_maturity_candidate_days_vnext", "fetch_github_skill_source",
};

TEST_F(BindingsTest, TheCommandTableHoldsTheFortySevenAgentCommands) {
  std::set<std::string> names(std::begin(kAgentCommands), std::end(kAgentCommands));
  // A name written twice in the list would collapse in the set and bring the size below 47.
  EXPECT_EQ(names.size(), 47u);
  for (const auto& name : names) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name;
    // The one command registered as Async is fetch_github_skill_source; a new asynchronous command
    // needs this condition extended.
    EXPECT_EQ(row->kind, name == "fetch_github_skill_source" ? CommandKind::Async : CommandKind::Plain) << name;
  }
  std::set<std::string> listed;
  for (const auto& row : agent_commands()) {
    EXPECT_TRUE(names.count(std::string(row.name))) << "unexpected agent command " << row.name;
    listed.insert(std::string(row.name));
  }
  // The loop above catches rows that the list lacks; this equality also catches a listed name that
  // find_command knows but agent_commands() does not return.
  EXPECT_EQ(listed, names);
}

TEST_F(BindingsTest, PayloadDecodingTexts) {
  // The payload is pasted in as raw text, so a case can send null, a bare string or an array as
  // easily as an object.
  auto usage = [&](const std::string& payload) {
    return answer("save_authorization_usage_v1", "{\"payload\":" + payload + "}");
  };
  const std::string prefix = "error: invalid args `payload` for command `save_authorization_usage_v1`: ";
  struct Case {
    const char* payload;
    std::string expected;
  };
  // Arrays fill the members by position, and the two length errors differ: too few elements names
  // the struct and its 2 elements, while too many says only that fewer were expected. Member names
  // are case-sensitive, so ProjectId counts as an unknown key and projectId as missing. The
  // usageJson member must be a string holding JSON, not a nested object.
  const Case cases[] = {
      {R"(null)", prefix + "invalid type: null, expected struct SaveAuthorizationUsageV1Payload"},
      {R"("p")", prefix + "invalid type: string \"p\", expected struct SaveAuthorizationUsageV1Payload"},
      {R"(["p"])", prefix + "invalid length 1, expected struct SaveAuthorizationUsageV1Payload with 2 elements"},
      {R"([])", prefix + "invalid length 0, expected struct SaveAuthorizationUsageV1Payload with 2 elements"},
      {R"(["p","{}","x"])", prefix + "invalid length 3, expected fewer elements in array"},
      {R"({"projectId":"p","usageJson":{}})", prefix + "invalid type: map, expected a string"},
      {R"({"ProjectId":"p","usageJson":"{}"})", prefix + "missing field `projectId`"},
      // A wrongly typed member is reported before a missing one.
      {R"({"usageJson":5})", prefix + "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage(c.payload), c.expected) << c.payload;
  // Object with an extra key and the array form both reach the body.
  EXPECT_EQ(usage(R"({"projectId":" ","usageJson":"{}","note":1})"),
            agent_error("INVALID_PAYLOAD", "authorization usage project id is required"));
  // The project id is a single space, which decodes as a string and is refused only by the command
  // body.
  EXPECT_EQ(usage(R"([" ","{}"])"), agent_error("INVALID_PAYLOAD", "authorization usage project id is required"));
  // A missing payload key is reported with the same prefix as a payload that fails to decode.
  EXPECT_EQ(answer("save_authorization_usage_v1", "{}"),
            prefix + "command save_authorization_usage_v1 missing required key payload");

  const std::string resolve = "error: invalid args `payload` for command `resolve_agent_pending_action_vnext`: ";
  // The number is spliced in as text because its spelling matters: 1e3 has a whole value but is
  // read as a floating point number and refused.
  auto resolved_at = [&](const char* value) {
    return answer("resolve_agent_pending_action_vnext",
                  std::string(R"({"payload":{"projectId":"p","threadId":"t","actionId":"a","status":"approved","resolvedAt":)") +
                      value + "}}");
  };
  EXPECT_EQ(resolved_at("1.5"), resolve + "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(resolved_at("1e3"), resolve + "invalid type: floating point `1000.0`, expected i64");
  EXPECT_EQ(resolved_at("\"1\""), resolve + "invalid type: string \"1\", expected i64");
  // This is one more than the largest int64_t, 9223372036854775807. It is still an integer, so the
  // text says "invalid value" and not "invalid type".
  EXPECT_EQ(resolved_at("9223372036854775808"), resolve + "invalid value: integer `9223372036854775808`, expected i64");
  // A negative integer is a valid i64, so it passes the decoder and the command body refuses it.
  EXPECT_EQ(resolved_at("-5"), agent_error("INVALID_PAYLOAD", "pending action resolution is invalid"));

  // Optional numbers: null and absent are none; a required one refuses null.
  const std::string thread = write_json(thread_doc());
  EXPECT_EQ(answer_json("save_agent_turn_thread_vnext",
                        {{"payload", Json::array({"p", thread, nullptr})}}).substr(0, 13),
            "{\"revision\":0");
  // Relies on the thread created just above at revision 0: naming that revision as expected
  // replaces the thread and moves it to revision 1.
  EXPECT_EQ(answer_json("save_agent_turn_thread_vnext", {{"payload", Json::array({"p", thread, 0})}}).substr(0, 13),
            "{\"revision\":1");
  // The expected revision is optional when saving a thread but required when deleting one, so null
  // is a type error here and an absent member is a missing field.
  EXPECT_EQ(answer("delete_agent_turn_thread_vnext", R"({"payload":{"projectId":"p","threadId":"t1","expectedRevision":null}})"),
            "error: invalid args `payload` for command `delete_agent_turn_thread_vnext`: invalid type: null, expected i64");
  EXPECT_EQ(answer("delete_agent_turn_thread_vnext", R"({"payload":{"projectId":"p","threadId":"t1"}})"),
            "error: invalid args `payload` for command `delete_agent_turn_thread_vnext`: missing field `expectedRevision`");
  // This command takes its arguments at the top level, so the error names `updatedAt` and not
  // `payload`.
  EXPECT_EQ(answer("save_agent_project_memory", R"({"projectId":"p","memoryJson":"[]","updatedAt":"1"})"),
            "error: invalid args `updatedAt` for command `save_agent_project_memory`: invalid type: string \"1\", "
            "expected i64");
}

}  // namespace
}  // namespace vz::test
