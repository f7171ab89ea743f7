// Pending actions, external receipts, grants and usages: their document
// checks, write-once rules, one-time transitions raced from two connections,
// and the usage replacement that stays within its own record.
#include <thread>

#include "agent/agent_fixture.hpp"

namespace vz::test {
namespace {

// The helpers send one command each and hand back its answer as text, so the tests compare whole
// answers. An answer of "null" means a save was accepted, but for a resolution or a revocation it
// means that nothing was changed.
class ActionsTest : public AgentTest {
 protected:
  void SetUp() override {
    make_thread();
    // The second thread is the one from which the tests below try to reach records of the first.
    make_thread("t2");
  }
  std::string save_action(const Json& doc) {
    return save("save_agent_pending_action_vnext", {{"projectId", "p"}, {"actionJson", write_json(doc)}});
  }
  std::string save_receipt(const Json& doc) {
    return save("save_agent_external_receipt_vnext", {{"projectId", "p"}, {"receiptJson", write_json(doc)}});
  }
  std::string save_grant(const Json& doc) {
    return save("save_authorization_grant_v1", {{"projectId", "p"}, {"grantJson", write_json(doc)}});
  }
  // The project of the command can be set apart from the one in the document, which the takeover
  // test needs for project "q".
  std::string save_usage(const Json& doc, const std::string& project = "p") {
    return save("save_authorization_usage_v1", {{"projectId", project}, {"usageJson", write_json(doc)}});
  }
  // The action id is fixed, so this resolves "a1" and no other action.
  std::string resolve(const std::string& status, int64_t at = 8, const std::string& thread = "t1") {
    return save("resolve_agent_pending_action_vnext",
                {{"projectId", "p"}, {"threadId", thread}, {"actionId", "a1"}, {"status", status}, {"resolvedAt", at}});
  }
  std::string revoke(const std::string& id, const std::string& thread, int64_t at = 150) {
    return save("revoke_authorization_grant_v1", {{"projectId", "p"}, {"threadId", thread}, {"grantId", id}, {"revokedAt", at}});
  }
  // Two calls on their own connections at the same moment.
  std::pair<std::string, std::string> race(const std::function<std::string()>& one) {
    std::string a, b;
    std::thread first([&] { a = one(); });
    std::thread second([&] { b = one(); });
    // Both joins come before the strings are read, so they need no lock. Either call may win,
    // which is why the tests count the outcomes instead of naming a winner.
    first.join();
    second.join();
    return {a, b};
  }
};

TEST_F(ActionsTest, PendingActionChecksWriteOnceAndOneResolution) {
  const std::string shape = agent_error("INVALID_PAYLOAD", "pending action must be awaiting confirmation with an action conclusion");
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  // Each case spoils one member of a valid document. A createdAt of -1 is an integer and gets as
  // far as the shape check, while 1.5 is not one and is reported as missing.
  const Case cases[] = {
      {"status", "approved", shape},
      {"conclusion", nullptr, shape},
      {"conclusion", Json::array(), shape},
      {"createdAt", -1, shape},
      {"createdAt", 1.5, agent_error("INVALID_PAYLOAD", "createdAt is required")},
      {"schemaVersion", "1", agent_error("INVALID_PAYLOAD", "schemaVersion is required")},
      {"schemaVersion", 2, agent_error("INVALID_PAYLOAD", "pending action schema version is invalid")},
      {"projectId", "q", agent_error("PROJECT_SCOPE", "pending action project does not match command project")},
      {"threadId", "ghost", agent_error("THREAD_SCOPE", "record belongs to a missing VNext thread")},
  };
  for (const auto& c : cases) {
    Json doc = action_doc();
    doc[c.member] = c.value;
    EXPECT_EQ(save_action(doc), c.expected) << c.member;
  }
  // Had a refused case been stored under this id, the plain document would differ from it and
  // answer CONFLICT here.
  EXPECT_EQ(save_action(action_doc()), "null");
  // The same document with its members in another order and extra spaces counts as a repeat, so
  // the stored evidence is not compared as raw text.
  EXPECT_EQ(save("save_agent_pending_action_vnext",
                 {{"projectId", "p"},
                  {"actionJson", R"({"conclusion":{},"createdAt":3,  "status":"awaiting-confirmation","threadId":"t1",)"
                                 R"("projectId":"p","actionId":"a1","schemaVersion":1})"}}),
            "null");
  // One changed member under a known id is enough for a conflict.
  Json changed = action_doc();
  changed["createdAt"] = 4;
  EXPECT_EQ(save_action(changed), agent_error("CONFLICT", "pending action id is already bound to different evidence"));

  // The status must match exactly: neither a leading space nor a capital is forgiven.
  for (const char* bad : {"rejected", " approved", "Approved"}) {
    EXPECT_EQ(resolve(bad), agent_error("INVALID_PAYLOAD", "pending action resolution is invalid")) << bad;
  }
  EXPECT_EQ(resolve("approved", -1), agent_error("INVALID_PAYLOAD", "pending action resolution is invalid"));
  // Here "null" means that no action of thread "t2" matched. The action stays pending, or neither
  // call of the race below could win.
  EXPECT_EQ(resolve("approved", 8, "t2"), "null") << "the action of another thread";
  // The winner gets the resolved document and the loser "null", so exactly one "null" is expected.
  // The time 0 is the lowest allowed value, next to the -1 refused above.
  auto [first, second] = race([&] { return resolve("approved", 0); });
  EXPECT_EQ((first == "null") + (second == "null"), 1) << first << " / " << second;
  const std::string resolved = first == "null" ? second : first;
  // The document is a JSON string inside the JSON answer, so its quotes appear with backslashes in
  // the text searched.
  EXPECT_NE(resolved.find(R"(\"resolvedAt\":0)"), std::string::npos) << resolved;
  EXPECT_NE(resolved.find(R"(\"status\":\"approved\")"), std::string::npos) << resolved;
  EXPECT_EQ(answer("list_agent_pending_actions_vnext", R"({"projectId":"p","threadId":"t1"})"), "[]");
  // A resolved action leaves the pending list but can still be loaded by id, with the same text
  // the winner received.
  EXPECT_EQ(answer("load_agent_pending_action_vnext", R"({"projectId":"p","threadId":"t1","actionId":"a1"})"), resolved);
  // "declined" is a valid status, yet the action is already resolved and a second decision changes
  // nothing.
  EXPECT_EQ(resolve("declined"), "null");
  // The resolution became part of the stored evidence, so repeating the first save conflicts and
  // cannot make the action pending again.
  EXPECT_EQ(save_action(action_doc()), agent_error("CONFLICT", "pending action id is already bound to different evidence"));
  EXPECT_EQ(answer("load_agent_pending_action_vnext", R"({"projectId":"p","threadId":" ","actionId":"a1"})"),
            agent_error("INVALID_PAYLOAD", "pending action scope is required"));
}

TEST_F(ActionsTest, PendingActionsListOldestFirstByteOrderedIds) {
  // Both have the same createdAt, so the id decides. In byte order "a-10" comes before "a-2",
  // because '1' is below '2'; a numeric order would turn them round.
  for (const char* id : {"a-2", "a-10"}) ASSERT_EQ(save_action(action_doc(id)), "null");
  // This id sorts first but its time is later, so its last place shows that createdAt outranks the
  // id.
  Json later = action_doc("a-0");
  later["createdAt"] = 9;
  ASSERT_EQ(save_action(later), "null");
  Json list = call("list_agent_pending_actions_vnext", R"({"projectId":"p","threadId":"t1"})").value;
  std::vector<std::string> ids;
  // Each row carries its document as a string, which has to be parsed once more to reach the id.
  for (const auto& v : list) ids.push_back(parse_json(v["actionJson"].get<std::string>())->at("actionId").get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"a-10", "a-2", "a-0"}));
}

TEST_F(ActionsTest, ReceiptChecksDeliveryAndLists) {
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  // The optional parts are checked once present. The number 3 is refused as a version where the
  // text "v3" passes below, and the "gif" case fails for its media kind, since an empty text is
  // accepted with "tts".
  const Case cases[] = {
      {"batchIndex", -1, agent_error("INVALID_PAYLOAD", "external receipt batch index is invalid")},
      {"batchIndex", 1.5, agent_error("INVALID_PAYLOAD", "external receipt batch index is invalid")},
      {"batchIndex", nullptr, agent_error("INVALID_PAYLOAD", "external receipt batch index is invalid")},
      {"originTurnId", nullptr, agent_error("INVALID_PAYLOAD", "external receipt origin turn id is invalid")},
      {"submissionTargetVersions", Json::array(),
       agent_error("INVALID_PAYLOAD", "external receipt submission target versions are invalid")},
      {"submissionTargetVersions", Json::object(),
       agent_error("INVALID_PAYLOAD", "external receipt submission target versions must be an array")},
      {"submissionTargetVersions", Json::array({Json{{"targetId", "n"}, {"version", 3}}}),
       agent_error("INVALID_PAYLOAD", "external receipt submission target versions are invalid")},
      {"submissionContent", nullptr, agent_error("INVALID_PAYLOAD", "external receipt submission content must be an object")},
      {"submissionContent", Json{{"mediaKind", "gif"}, {"modelId", "m"}, {"text", ""}},
       agent_error("INVALID_PAYLOAD", "external receipt submission content is invalid")},
      {"providerId", nullptr, agent_error("INVALID_PAYLOAD", "external receipt provider id is invalid")},
      {"status", "Succeeded", agent_error("INVALID_PAYLOAD", "external receipt status or timestamp is invalid")},
      {"projectId", "q", agent_error("PROJECT_SCOPE", "external receipt project does not match command project")},
      {"targetId", " ", agent_error("INVALID_PAYLOAD", "targetId is required")},
  };
  for (const auto& c : cases) {
    Json doc = receipt_doc();
    doc[c.member] = c.value;
    EXPECT_EQ(save_receipt(doc), c.expected) << c.member;
  }
  Json full = receipt_doc();
  full["batchIndex"] = 0;
  full["submissionTargetVersions"] = Json::array({Json{{"targetId", "n"}, {"version", "v3"}}});
  full["submissionContent"] = Json{{"mediaKind", "tts"}, {"modelId", "m"}, {"text", ""}};
  EXPECT_EQ(save_receipt(full), "null");
  // Saved second but observed first, so the order of the list below cannot come from the order of
  // saving.
  Json earlier = receipt_doc("r0");
  earlier["observedAt"] = 1;
  EXPECT_EQ(save_receipt(earlier), "null");
  auto mark = [&](const std::string& id, const std::string& thread = "t1") {
    return save("mark_agent_external_receipt_delivered_vnext",
                {{"projectId", "p"}, {"threadId", thread}, {"receiptId", id}, {"deliveredAt", 40}});
  };
  // A receipt of another thread is not found, and "false" leaves it undelivered for the race that
  // follows.
  EXPECT_EQ(mark("r1", "t2"), "false");
  // Just one of two simultaneous calls may report the delivery as its own; the other gets "false".
  auto [first, second] = race([&] { return mark("r1"); });
  EXPECT_EQ((first == "true") + (second == "true"), 1) << first << " / " << second;
  EXPECT_EQ(mark("r0"), "true");
  // Delivery is not part of the compared evidence, so a repeat is still accepted, unlike a pending
  // action saved again after its resolution.
  EXPECT_EQ(save_receipt(full), "null") << "a repeat after delivery";
  Json delivered = call("list_delivered_agent_external_receipts_vnext", R"({"projectId":"p","threadId":"t1"})").value;
  ASSERT_EQ(delivered.size(), 2u);
  // "r0" was marked after "r1", so its first place does not come from the order of delivery
  // either.
  EXPECT_NE(delivered[0]["receiptJson"].get<std::string>().find("\"r0\""), std::string::npos) << "ordered by observation";
  // The plain list holds undelivered receipts, so it is empty once both are marked.
  EXPECT_EQ(answer("list_agent_external_receipts_vnext", R"({"projectId":"p","threadId":"t1"})"), "[]");
  EXPECT_EQ(answer("mark_agent_external_receipt_delivered_vnext",
                   R"({"payload":{"projectId":"p","threadId":"t1","receiptId":"r1","deliveredAt":-1}})"),
            agent_error("INVALID_PAYLOAD", "external receipt delivery is invalid"));
}

TEST_F(ActionsTest, GrantContractAndRevocationAcrossThreads) {
  const std::string contract = agent_error("INVALID_PAYLOAD", "authorization grant contract is invalid");
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  // maxRetries must be an integer, so even 1.0 is refused. The words are compared exactly, as the
  // trailing space in source and the capital in scope show, and a blank currency meets its own
  // check.
  const Case cases[] = {
      {"maxSingleEstimatedCost", -0.01, contract},
      {"maxSingleEstimatedCost", "5", contract},
      {"maxRetries", 1.0, contract},
      {"maxRetries", -1, contract},
      {"targetVersions", Json::object(), contract},
      {"source", "user-confirmed ", contract},
      {"scope", "Project", contract},
      {"currency", "  ", agent_error("INVALID_PAYLOAD", "currency is required")},
      {"schemaVersion", 2, agent_error("INVALID_PAYLOAD", "authorization grant schema version is invalid")},
  };
  for (const auto& c : cases) {
    Json doc = grant_doc();
    doc[c.member] = c.value;
    EXPECT_EQ(save_grant(doc), c.expected) << c.member;
  }
  // A missing member gets the same answer as one of the wrong type.
  Json missing = grant_doc();
  missing.erase("targetVersions");
  EXPECT_EQ(save_grant(missing), contract);
  // Zero is a valid limit, not a missing one. The costs take an integer or a fraction, here 0 and
  // 0.0.
  Json zero = grant_doc("g0");
  zero["maxSingleEstimatedCost"] = 0;
  zero["maxRetries"] = 0;
  zero["maxCumulativeEstimatedCost"] = 0.0;
  EXPECT_EQ(save_grant(zero), "null");
  EXPECT_EQ(save_grant(grant_doc("gp", "t1", "project")), "null");
  EXPECT_EQ(save_grant(grant_doc("gt", "t1", "task")), "null");
  Json list = call("list_authorization_grants_v1", R"({"projectId":"p","threadId":"t2"})").value;
  ASSERT_EQ(list.size(), 1u) << "only the project-scope grant reaches thread t2";
  // A task grant is out of reach for another thread, so nothing is revoked; the project grant "gp"
  // can be revoked from "t2" below.
  EXPECT_EQ(revoke("gt", "t2"), "null");
  // 99 is refused and 100 accepted in the race below, so a revocation at the very moment of
  // issuance counts.
  EXPECT_EQ(revoke("gp", "t2", 99), agent_error("INVALID_PAYLOAD", "authorization grant revocation predates issuance"));
  auto [first, second] = race([&] { return revoke("gp", "t2", 100); });
  EXPECT_EQ((first == "null") + (second == "null"), 1) << first << " / " << second;
  // Revocation changed the stored evidence, so saving the first document again conflicts and
  // cannot bring the grant back.
  EXPECT_EQ(save_grant(grant_doc("gp", "t1", "project")),
            agent_error("CONFLICT", "authorization grant id is already bound to different evidence"));
  // The three are "g0", "gp" and "gt".
  EXPECT_EQ(call("list_authorization_grants_v1", R"({"projectId":"p","threadId":"t1"})").value.size(), 3u)
      << "revoked grants stay listed";
  EXPECT_EQ(save_grant(grant_doc("g2", "t2", "single")), "null");
  Json project = call("list_project_authorization_grants_v1", R"({"projectId":"p"})").value;
  // The three grants of "t1" and "g2" of "t2".
  EXPECT_EQ(project.size(), 4u) << "every thread's grants";
  EXPECT_EQ(answer("list_project_authorization_grants_v1", R"({"projectId":" "})"),
            agent_error("INVALID_PAYLOAD", "authorization grant project scope is required"));
}

TEST_F(ActionsTest, UsagesMoveForwardOnlyWithinTheirOwnRecord) {
  Json prepared = usage_doc();
  prepared["state"] = "prepared";
  EXPECT_EQ(save_usage(prepared), agent_error("INVALID_PAYLOAD", "authorization usage contract is invalid"));
  // The document names "q" while the command runs for "p", and the two must agree.
  Json foreign = usage_doc();
  foreign["projectId"] = "q";
  EXPECT_EQ(save_usage(foreign), agent_error("INVALID_PAYLOAD", "authorization usage schema or project is invalid"));
  EXPECT_EQ(save_usage(usage_doc()), "null");
  // The time 60 is newer than that of the first save, so the document replaces it under the same
  // id.
  EXPECT_EQ(save_usage(usage_doc("u1", 60, "settled")), "null");
  // An exact repeat is accepted although its time is not newer.
  EXPECT_EQ(save_usage(usage_doc("u1", 60, "settled")), "null");
  // The same time with another state is refused, so a replacement needs a strictly later time; 55
  // below is older still.
  EXPECT_EQ(save_usage(usage_doc("u1", 60, "refunded")),
            agent_error("CONFLICT", "authorization usage is not newer than its stored provider fact"));
  EXPECT_EQ(save_usage(usage_doc("u1", 55, "refunded")),
            agent_error("CONFLICT", "authorization usage is not newer than its stored provider fact"));
  // A newer document naming another project, thread or task does not take over the row.
  make_thread("tq", "q");
  // 90 is later than the stored 60, so this refusal rests on the changed project and thread, not
  // on the time.
  Json other = usage_doc("u1", 90, "refunded");
  other["projectId"] = "q";
  other["threadId"] = "tq";
  EXPECT_EQ(save_usage(other, "q"), agent_error("CONFLICT", "authorization usage id is already bound to different evidence"));
  // Project and thread are right here; the provider task alone makes it another record.
  Json moved = usage_doc("u1", 90, "refunded");
  moved["providerTaskId"] = "other-task";
  EXPECT_EQ(save_usage(moved), agent_error("CONFLICT", "authorization usage id is already bound to different evidence"));
  // Neither attempt wrote anything: the row is still under "p" with its time of 60.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_authorization_usages WHERE project_id = 'p' AND recorded_at = 60"), 1);
  // Given the same time as "u1" and saved after it, so the id alone can put it first in the list.
  EXPECT_EQ(save_usage(usage_doc("u0", 60)), "null");
  Json list = call("list_project_authorization_usages_v1", R"({"projectId":"p"})").value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0]["usageJson"].get<std::string>().find("\"u0\""), std::string::npos) << "ties by usage id";
  // The state is still "settled", so none of the "refunded" documents got through.
  EXPECT_NE(list[1]["usageJson"].get<std::string>().find("settled"), std::string::npos);
}

}  // namespace
}  // namespace vz::test
