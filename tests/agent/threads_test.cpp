// Turn threads and turn events through the command table: document checks,
// revisions, the thread list's limit, and the thread deletion's guards.
#include "agent/agent_fixture.hpp"

namespace vz::test {
namespace {

class ThreadsTest : public AgentTest {
 protected:
  // Leaving `expected` out asks for a create, while a number asks for an update of exactly that
  // revision.
  std::string save_thread(const Json& doc, std::optional<int64_t> expected = std::nullopt,
                          const std::string& project = "p") {
    Json payload{{"projectId", project}, {"threadJson", write_json(doc)}};
    // The key is left out entirely when there is no expected revision, instead of being sent as
    // null.
    if (expected) payload["expectedRevision"] = *expected;
    return save("save_agent_turn_thread_vnext", payload);
  }
  // The event belongs to thread `t1` of project `p`, so saving it succeeds only after that thread
  // has been made.
  static Json event_doc(const std::string& id, int64_t at = 1) {
    return Json{{"eventId", id}, {"projectId", "p"}, {"threadId", "t1"}, {"turnId", "turn"},
                {"kind", "turn-started"}, {"occurredAt", at}, {"visibleToUser", true}};
  }
  std::string save_event(const Json& doc) {
    return save("save_agent_turn_event_vnext", {{"projectId", "p"}, {"eventJson", write_json(doc)}});
  }
};

TEST_F(ThreadsTest, ThreadDocumentChecksAnswerTheirCodeBeforeAnyFileExists) {
  struct Case {
    const char* member;
    Json value;  // null with erase = true removes the member
    bool erase;
    std::string expected;
  };
  const std::string fields = agent_error("INVALID_PAYLOAD", "VNext thread fields are invalid");
  // Each row spoils one member of an otherwise valid document. Blank strings count as missing, a
  // null `isPinned` is refused, and project ids differ by case alone. `20.0` is refused as
  // `updatedAt` although its value is whole, because it is written as a real number and not an
  // integer.
  const Case cases[] = {
      {"schemaVersion", 2, false, agent_error("INVALID_PAYLOAD", "VNext thread schema version is invalid")},
      {"schemaVersion", nullptr, true, agent_error("INVALID_PAYLOAD", "schemaVersion is required")},
      {"projectId", "P", false, agent_error("PROJECT_SCOPE", "VNext thread project does not match command project")},
      {"id", "  ", false, agent_error("INVALID_PAYLOAD", "id is required")},
      {"updatedAt", 5, false, fields},
      {"createdAt", -1, false, fields},
      {"isPinned", nullptr, false, fields},
      {"archivedAt", -1, false, fields},
      {"archivedAt", 1.5, false, fields},
      {"deepThinking", nullptr, true, fields},
      {"title", " \t", false, agent_error("INVALID_PAYLOAD", "title is required")},
      {"updatedAt", 20.0, false, agent_error("INVALID_PAYLOAD", "updatedAt is required")},
  };
  for (const auto& c : cases) {
    // A fresh document for each row keeps one row's damage out of the next.
    Json doc = thread_doc();
    if (c.erase) {
      doc.erase(c.member);
    } else {
      doc[c.member] = c.value;
    }
    EXPECT_EQ(save_thread(doc), c.expected) << c.member << " = " << write_json(c.value);
  }
  // `[]` is valid JSON of the wrong type and has a fixed message. The `{` after it fails in the
  // parser, whose own wording follows the prefix, so only the prefix is compared.
  EXPECT_EQ(save("save_agent_turn_thread_vnext", {{"projectId", "p"}, {"threadJson", "[]"}}),
            agent_error("INVALID_JSON", "VNext thread must be an object"));
  EXPECT_EQ(save("save_agent_turn_thread_vnext", {{"projectId", "p"}, {"threadJson", "{"}}).rfind(
                agent_error("INVALID_JSON", "VNext thread: "), 0),
            0u);
  EXPECT_EQ(save_thread(thread_doc(), -1), agent_error("INVALID_PAYLOAD", "VNext thread project id or expected revision is invalid"));
  // Placed last so that it covers every refused save above.
  EXPECT_FALSE(store_exists()) << "a refused payload opens no database";
}

TEST_F(ThreadsTest, RevisionsAdvanceOneStepAndStoreTheSortedCompactForm) {
  // Keys are out of order, there are stray blanks, and `title` appears twice, so one save shows
  // sorting, compacting and the last duplicate winning.
  const std::string spaced = "{ \"title\":\"T\", \"schemaVersion\":1,\"id\":\"t1\",\"projectId\":\"p\",\"createdAt\":10,"
                             "\"updatedAt\":20,\"model\":\"m\",\"deepThinking\":false,\"webSearchAllowed\":true,"
                             "\"extra\":{\"b\":1,\"a\":[1.5,{\"z\":0,\"y\":-2}]},\"title\":\"Later\" }";
  // Keys are sorted at every depth, also inside the object within the array, while the array's
  // elements keep their order.
  const std::string stored = R"({"createdAt":10,"deepThinking":false,"extra":{"a":[1.5,{"y":-2,"z":0}],"b":1},)"
                             R"("id":"t1","model":"m","projectId":"p","schemaVersion":1,"title":"Later","updatedAt":20,)"
                             R"("webSearchAllowed":true})";
  // The document travels inside the answer as a string, not as a nested object, so a reader has to
  // parse it a second time.
  Json view{{"revision", 0}, {"threadJson", stored}};
  EXPECT_EQ(save("save_agent_turn_thread_vnext", {{"projectId", "p"}, {"threadJson", spaced}}), write_json(view));
  // Without an expected revision the save is a create, and the id is already taken.
  EXPECT_EQ(save_thread(thread_doc()), agent_error("CONFLICT", "VNext thread revision changed or create was retried with an existing id"));
  // Matches the stored 0 and moves it to 1. Repeating the same call on the next line is then a
  // stale update and is refused.
  EXPECT_EQ(save_thread(thread_doc(), 0).substr(0, 13), "{\"revision\":1");
  EXPECT_EQ(save_thread(thread_doc(), 0), agent_error("CONFLICT", "VNext thread revision changed or create was retried with an existing id"));
  // An expected revision for a thread that does not exist is a conflict too; the save does not
  // fall back to creating it.
  EXPECT_EQ(save_thread(thread_doc("t2"), 0), agent_error("CONFLICT", "VNext thread revision changed or create was retried with an existing id"));
  // The same id in another project is the database's refusal.
  EXPECT_EQ(save_thread(thread_doc("t1", "q"), std::nullopt, "q").rfind("error: [AGENT_PERSISTENCE_SAVE] ", 0), 0u);
  // Still 1, so none of the refused saves moved the revision. An unknown id then answers null,
  // while a blank id is an error.
  EXPECT_EQ(answer("load_agent_turn_thread_vnext", R"({"projectId":"p","threadId":"t1"})").substr(0, 13), "{\"revision\":1");
  EXPECT_EQ(answer("load_agent_turn_thread_vnext", R"({"projectId":"p","threadId":"none"})"), "null");
  EXPECT_EQ(answer("load_agent_turn_thread_vnext", R"({"projectId":"p","threadId":" "})"),
            agent_error("INVALID_PAYLOAD", "project and VNext thread ids are required"));
}

TEST_F(ThreadsTest, TheListIsNewestFirstWithItsLimitClamped) {
  // 205 threads are more than the largest page of 200, so the upper clamp can be seen.
  for (int i = 0; i < 205; ++i) {
    // Ids run from `t1000` to `t1204`. With four digits each, their order as text is also their
    // numeric order.
    Json doc = thread_doc("t" + std::to_string(1000 + i));
    doc["updatedAt"] = 20 + i / 2;  // pairs share a time: ties go by id, descending
    ASSERT_EQ(save_thread(doc).substr(0, 13), "{\"revision\":0");
  }
  // `limit` is a piece of JSON spliced into the payload, leading comma included, so an empty
  // string leaves the member out altogether.
  auto list = [&](const char* limit) {
    auto a = call("list_agent_turn_threads_vnext", std::string(R"({"projectId":"p")") + limit + "}");
    EXPECT_TRUE(a.ok) << text_of(a);
    return a.value;
  };
  // A missing or null limit means 50. Zero and negative values rise to 1, and larger ones fall to
  // 200.
  EXPECT_EQ(list("").size(), 50u);
  EXPECT_EQ(list(R"(,"limit":null)").size(), 50u);
  EXPECT_EQ(list(R"(,"limit":0)").size(), 1u);
  EXPECT_EQ(list(R"(,"limit":-5)").size(), 1u);
  EXPECT_EQ(list(R"(,"limit":1000)").size(), 200u);
  Json three = list(R"(,"limit":3)");
  std::vector<std::string> ids;
  for (const auto& v : three) ids.push_back(parse_json(v["threadJson"].get<std::string>())->at("id").get<std::string>());
  // The last thread has time 20 + 204/2 = 122 and stands alone. `t1203` and `t1202` share 121, so
  // the higher id comes first.
  EXPECT_EQ(ids, (std::vector<std::string>{"t1204", "t1203", "t1202"}));
  // A fraction is not clamped or rounded: it is refused while the arguments are decoded.
  EXPECT_EQ(answer("list_agent_turn_threads_vnext", R"({"projectId":"p","limit":1.5})").rfind("error: invalid args `limit`", 0), 0u);
}

TEST_F(ThreadsTest, TurnEventChecksAndOrder) {
  // Events need an existing thread. Without `t1` the saves further down would be refused with the
  // THREAD_SCOPE error that only the `ghost` row is meant to get.
  make_thread();
  const std::string kind_time = agent_error("INVALID_PAYLOAD", "turn event kind, time, or visibility is invalid");
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  // `final`, `publicTextComplete` and `sourceMessageId` are not in the base document, which saves
  // without them, so they are optional. Once present they are checked, and an explicit null counts
  // as present.
  const Case cases[] = {
      {"kind", "turn-finished", kind_time},
      {"visibleToUser", "yes", kind_time},
      {"occurredAt", -1, kind_time},
      {"final", 1, agent_error("INVALID_PAYLOAD", "turn event final flag is invalid")},
      {"publicTextComplete", nullptr, agent_error("INVALID_PAYLOAD", "turn event public text completion flag is invalid")},
      {"sourceMessageId", " ", agent_error("INVALID_PAYLOAD", "turn event source message id is invalid")},
      {"projectId", "q", agent_error("PROJECT_SCOPE", "turn event project does not match command project")},
      {"threadId", "ghost", agent_error("THREAD_SCOPE", "record belongs to a missing VNext thread")},
      {"turnId", 5, agent_error("INVALID_PAYLOAD", "turnId is required")},
  };
  for (const auto& c : cases) {
    Json doc = event_doc("e");
    doc[c.member] = c.value;
    EXPECT_EQ(save_event(doc), c.expected) << c.member;
  }
  // All three parse as JSON but are not objects, so they get the fixed message and not a parser
  // error.
  for (const char* bad : {"null", "[]", "42"}) {
    EXPECT_EQ(save("save_agent_turn_event_vnext", {{"projectId", "p"}, {"eventJson", bad}}),
              agent_error("INVALID_JSON", "turn event must be an object"));
  }
  // Text after a complete document is a parse error; the valid part is not accepted on its own.
  EXPECT_EQ(save("save_agent_turn_event_vnext", {{"projectId", "p"}, {"eventJson", write_json(event_doc("x")) + " x"}})
                .rfind(agent_error("INVALID_JSON", "turn event: "), 0),
            0u);
  // Saved as b, a, c with times 7, 7, 3 and expected back as c, a, b: earliest first, with equal
  // times ordered by id. Insertion order would put b first.
  EXPECT_EQ(save_event(event_doc("b", 7)), "null");
  EXPECT_EQ(save_event(event_doc("a", 7)), "null");
  EXPECT_EQ(save_event(event_doc("c", 3)), "null");
  EXPECT_EQ(save_event(event_doc("a", 7)).rfind("error: [AGENT_PERSISTENCE_SAVE] ", 0), 0u) << "events are not write-once";
  Json events = call("list_agent_turn_events_vnext", R"({"projectId":"p","threadId":"t1"})").value;
  // Stops the test before the indexing below if the count is off. Three also shows that the
  // refused repeat of `a` added no row.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["eventId"], "c");
  EXPECT_EQ(events[1]["eventId"], "a");
  EXPECT_EQ(events[2]["eventId"], "b");
  EXPECT_EQ(answer("list_agent_turn_events_vnext", R"({"projectId":"p","threadId":"none"})"), "[]");
}

// Gives thread `t1` one record of each kind that refers to it, so a deletion that misses a table
// or stops halfway shows up in a single row count.
class ThreadDeletionTest : public ThreadsTest {
 protected:
  void SetUp() override {
    // The threads come first because a record for a missing thread is refused. `t2` is a bystander
    // that the deletion must leave alone.
    make_thread();
    make_thread("t2");
    ASSERT_EQ(save_event(event_doc("e1")), "null");
    ASSERT_EQ(save("save_agent_pending_action_vnext", {{"projectId", "p"}, {"actionJson", write_json(action_doc())}}), "null");
    ASSERT_EQ(save("save_authorization_grant_v1", {{"projectId", "p"}, {"grantJson", write_json(grant_doc())}}), "null");
    ASSERT_EQ(save("save_authorization_usage_v1", {{"projectId", "p"}, {"usageJson", write_json(usage_doc())}}), "null");
    // The receipt is left undelivered here, which blocks the deletion of `t1` until a test marks
    // it delivered.
    ASSERT_EQ(save("save_agent_external_receipt_vnext", {{"projectId", "p"}, {"receiptJson", write_json(receipt_doc())}}),
              "null");
    Json session{{"schemaVersion", 1}, {"projectId", "p"}, {"threadId", "t1"}, {"modelId", "m"},
                 {"updatedAt", 1},     {"messages", Json::array()}};
    ASSERT_EQ(save("save_agent_main_brain_session", {{"projectId", "p"}, {"sessionJson", write_json(session)}}).substr(0, 13),
              "{\"revision\":0");
  }
  // Sums the thread's own row and one row in each of five tables, so 6 means untouched and 0 fully
  // removed. The session is not counted, because it outlives the thread.
  int64_t thread_rows() {
    int64_t total = count("SELECT COUNT(*) FROM agent_vnext_threads WHERE id = 't1'");
    for (const char* table : {"agent_vnext_turn_events", "agent_vnext_pending_actions", "agent_vnext_external_receipts",
                              "agent_vnext_authorization_grants", "agent_vnext_authorization_usages"}) {
      total += count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE thread_id = 't1'");
    }
    return total;
  }
  std::string remove(int64_t revision, const std::string& project = "p") {
    return save("delete_agent_turn_thread_vnext", {{"projectId", project}, {"threadId", "t1"}, {"expectedRevision", revision}});
  }
};

TEST_F(ThreadDeletionTest, RefusedWhileAReceiptWaitsThenRemovesTheThreadsRowsButItsSession) {
  // Revision 0 is the current one, so the waiting receipt is the only reason for this refusal.
  EXPECT_EQ(remove(0), agent_error("PENDING_EXTERNAL_WORK", "VNext conversation has an undelivered external result"));
  EXPECT_EQ(thread_rows(), 6);
  EXPECT_EQ(save("mark_agent_external_receipt_delivered_vnext",
                 {{"projectId", "p"}, {"threadId", "t1"}, {"receiptId", "r1"}, {"deliveredAt", 9}}),
            "true");
  // With the receipt delivered, each of the next three calls breaks one other condition: a stale
  // revision, a project that does not own `t1`, and a negative revision.
  EXPECT_EQ(remove(3), agent_error("CONFLICT", "VNext thread revision changed before deletion"));
  EXPECT_EQ(remove(0, "q"), agent_error("THREAD_SCOPE", "VNext conversation does not exist"));
  EXPECT_EQ(remove(-1), agent_error("INVALID_PAYLOAD", "VNext thread delete scope or revision is invalid"));
  // Checked after all the refusals, since none of them may have removed a part of the thread.
  EXPECT_EQ(thread_rows(), 6);
  EXPECT_EQ(remove(0), "null");
  EXPECT_EQ(thread_rows(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_main_brain_sessions"), 1) << "the session stays";
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_threads WHERE id = 't2'"), 1);
}

TEST_F(ThreadDeletionTest, AFailingStatementLeavesEveryRow) {
  // Without this the deletion would stop at the undelivered receipt and never reach the statements
  // that the triggers make fail.
  ASSERT_EQ(save("mark_agent_external_receipt_delivered_vnext",
                 {{"projectId", "p"}, {"threadId", "t1"}, {"receiptId", "r1"}, {"deliveredAt", 9}}),
            "true");
  // Each step of the deletion made to fail in turn: nothing of the thread may go.
  for (const char* table : {"agent_vnext_turn_events", "agent_vnext_pending_actions", "agent_vnext_authorization_usages",
                            "agent_vnext_threads"}) {
    // Aborts the first row deletion in the chosen table with a text that can be recognised in the
    // answer.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON " + std::string(table) + " BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    EXPECT_EQ(remove(0), agent_error("DELETE", "disk says no")) << table;
    // All six rows must remain even when the failing statement comes after others that had already
    // deleted theirs, so the whole deletion has to roll back as one.
    EXPECT_EQ(thread_rows(), 6) << table;
    // The name is used again in the next round, and a trigger left behind would make the wrong
    // table fail.
    exec("DROP TRIGGER refuse");
  }
  // With no trigger left the same call succeeds, which shows that the failed attempts left no open
  // transaction or changed revision in the way.
  EXPECT_EQ(remove(0), "null");
}

}  // namespace
}  // namespace vz::test
