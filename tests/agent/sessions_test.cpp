// Main-brain sessions, context sources and the context snapshot: document
// checks, the session's revisions, write-once sources and the snapshot's
// compare-and-save.
#include "agent/agent_fixture.hpp"

namespace vz::test {
namespace {

// Covers three kinds of record that hang on a thread, each with its own way of handling repeated
// saves. A session has a revision that the caller must name to replace it, a context source can be
// written once, and a snapshot moves one version at a time. The builders give valid documents for
// project p and thread t1, and the save helpers wrap them as JSON text in the payload. Refused
// cases run before the first successful save, so that save also shows they stored nothing.
class SessionsTest : public AgentTest {
 protected:
  // These records are refused when their thread does not exist, so each test starts with t1 in
  // place.
  void SetUp() override { make_thread(); }
  static Json session_doc() {
    return Json{{"schemaVersion", 1}, {"projectId", "p"}, {"threadId", "t1"}, {"modelId", "m"},
                {"updatedAt", 1},     {"messages", Json::array({"hi"})}};
  }
  // Without an expected revision the member is left out, which asks for a create.
  std::string save_session(const Json& doc, std::optional<int64_t> expected = std::nullopt) {
    Json payload{{"projectId", "p"}, {"sessionJson", write_json(doc)}};
    if (expected) payload["expectedRevision"] = *expected;
    return save("save_agent_main_brain_session", payload);
  }
  // The content is empty on purpose: a source needs the content to be a string, but not a filled
  // one.
  static Json source_doc(const std::string& id, int64_t sequence) {
    return Json{{"schemaVersion", 1}, {"sourceId", id},  {"projectId", "p"}, {"threadId", "t1"},
                {"sequence", sequence}, {"createdAt", 2}, {"role", "user"},  {"content", ""},
                {"attachmentRefs", Json::array({"ref"})}};
  }
  std::string save_source(const std::string& text) {
    return save("save_agent_thread_context_source_vnext", {{"projectId", "p"}, {"sourceJson", text}});
  }
  static Json snapshot_doc(int64_t version) {
    return Json{{"schemaVersion", 1},      {"projectId", "p"},   {"threadId", "t1"}, {"version", version},
                {"status", "pending-sync"}, {"committedAt", 4}, {"entries", Json::array()}};
  }
  std::string cas_snapshot(const Json& doc, std::optional<int64_t> expected) {
    Json payload{{"projectId", "p"}, {"snapshotJson", write_json(doc)}};
    // The expected version is sent in every case, as null when there is none.
    payload["expectedVersion"] = expected ? Json(*expected) : Json(nullptr);
    return save("compare_and_save_agent_thread_context_snapshot_vnext", payload);
  }
};

TEST_F(SessionsTest, SessionChecksAndRevisions) {
  const std::string scope = agent_error("PROJECT_SCOPE", "main-brain session schema or project scope is invalid");
  const std::string messages = agent_error("INVALID_PAYLOAD", "main-brain session messages or update time is invalid");
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {"schemaVersion", 2, scope},
      {"projectId", "q", scope},
      {"updatedAt", -1, messages},
      {"messages", Json::object(), messages},
      {"checkpoint", nullptr, agent_error("INVALID_PAYLOAD", "main-brain checkpoint must be an object")},
      {"checkpoint", Json{{"schemaVersion", 1}, {"messages", Json::array()}},
       agent_error("INVALID_PAYLOAD", "main-brain checkpoint shape is invalid")},
      {"threadId", "ghost", agent_error("THREAD_SCOPE", "record belongs to a missing VNext thread")},
      {"modelId", "", agent_error("INVALID_PAYLOAD", "modelId is required")},
  };
  // Each case replaces or adds a single member in a fresh document, so the expected text belongs
  // to that member.
  for (const auto& c : cases) {
    Json doc = session_doc();
    doc[c.member] = c.value;
    EXPECT_EQ(save_session(doc), c.expected) << c.member;
  }
  Json with_checkpoint = session_doc();
  // Differs from the refused checkpoint above only in having pendingToolCalls, so that member is
  // required.
  with_checkpoint["checkpoint"] = Json{{"schemaVersion", 1}, {"messages", Json::array()}, {"pendingToolCalls", Json::array()}};
  EXPECT_EQ(save_session(with_checkpoint).substr(0, 13), "{\"revision\":0");
  // The session already exists, so a save without an expected revision counts as a repeated create
  // and is refused even though the document is valid.
  EXPECT_EQ(save_session(session_doc()),
            agent_error("CONFLICT", "main-brain session revision changed or create was retried with an existing scope"));
  EXPECT_EQ(save_session(session_doc(), 0).substr(0, 13), "{\"revision\":1");
  // The stored revision is now 1, so expecting 0 again is stale.
  EXPECT_EQ(save_session(session_doc(), 0),
            agent_error("CONFLICT", "main-brain session revision changed or create was retried with an existing scope"));
  // The document comes back with its keys sorted and without the checkpoint, because the second
  // save replaced the whole document and did not merge into it.
  EXPECT_EQ(answer("load_agent_main_brain_session", R"({"projectId":"p","threadId":"t1"})"),
            R"({"revision":1,"sessionJson":"{\"messages\":[\"hi\"],\"modelId\":\"m\",\"projectId\":\"p\",)"
            R"(\"schemaVersion\":1,\"threadId\":\"t1\",\"updatedAt\":1}"})");
  // A thread without a session answers null and not an error.
  EXPECT_EQ(answer("load_agent_main_brain_session", R"({"projectId":"p","threadId":"t9"})"), "null");
}

TEST_F(SessionsTest, ContextSourcesAreWriteOnceAndListedBySequence) {
  const std::string fields = agent_error("INVALID_PAYLOAD", "context source fields are invalid");
  struct Case {
    const char* member;
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {"schemaVersion", 2, agent_error("INVALID_PAYLOAD", "context source schema version is invalid")},
      {"role", "system", fields},
      {"sequence", -1, fields},
      {"content", 5, fields},
      {"attachmentRefs", nullptr, agent_error("INVALID_PAYLOAD", "context source attachment refs are required")},
      {"attachmentRefs", Json::array({""}), agent_error("INVALID_PAYLOAD", "context source attachment refs are invalid")},
      {"projectId", "q", agent_error("PROJECT_SCOPE", "context source project does not match command project")},
  };
  // All cases use the id s and are refused, so none of them takes a sequence needed below.
  for (const auto& c : cases) {
    Json doc = source_doc("s", 0);
    doc[c.member] = c.value;
    EXPECT_EQ(save_source(write_json(doc)), c.expected) << c.member;
  }
  // Sequence 2 is saved before sequence 1, so that the list order can be told apart from the order
  // of saving.
  EXPECT_EQ(save_source(write_json(source_doc("s2", 2))), "null");
  // Members reordered and respaced: the same stored form, accepted without a second row.
  EXPECT_EQ(save_source(R"({ "attachmentRefs" : ["ref"], "role":"user","content":"","createdAt":2,"sequence":2,)"
                        R"("threadId":"t1","projectId":"p","sourceId":"s2","schemaVersion":1 })"),
            "null");
  // The same id with different content is a conflict, whereas the respaced repeat above was
  // accepted.
  Json changed = source_doc("s2", 2);
  changed["content"] = "other";
  EXPECT_EQ(save_source(write_json(changed)),
            agent_error("CONFLICT", "context source id is already bound to different evidence"));
  // The id s3 is new but sequence 2 belongs to s2. Only the start of the text is compared, so the
  // database's own wording does not matter.
  EXPECT_EQ(save_source(write_json(source_doc("s3", 2))).rfind("error: [AGENT_PERSISTENCE_SAVE] ", 0), 0u)
      << "a taken sequence is the unique index's refusal";
  EXPECT_EQ(save_source(write_json(source_doc("s1", 1))), "null");
  Json list = call("list_agent_thread_context_sources_vnext", R"({"projectId":"p","threadId":"t1"})").value;
  ASSERT_EQ(list.size(), 2u);
  // The source s1 was saved last but comes first, because its sequence is lower.
  EXPECT_EQ(list[0]["sourceId"], "s1");
  EXPECT_EQ(list[1]["sourceId"], "s2");
  // Only s2 and s1 were stored; the repeat and the refused saves added no rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_thread_context_sources"), 2);
}

// The first snapshot must be version 0 with no expected version, and after that each save must
// carry the expected version plus one. An expected version that does not match the store answers
// false, while a wrong step is an error.
TEST_F(SessionsTest, TheSnapshotAdvancesExactlyOneVersionPerSave) {
  EXPECT_EQ(cas_snapshot(snapshot_doc(1), std::nullopt),
            agent_error("INVALID_PAYLOAD", "context snapshot version must advance exactly once"));
  // Version 0 does not follow an expected 0, yet the answer is false and not the step error, so
  // the comparison with the store comes first.
  EXPECT_EQ(cas_snapshot(snapshot_doc(0), 0), "false") << "an expected version while none is stored";
  EXPECT_EQ(cas_snapshot(snapshot_doc(0), std::nullopt), "true");
  EXPECT_EQ(cas_snapshot(snapshot_doc(0), std::nullopt), "false");
  // The expected version 0 matches the store, so the step is checked next, and going from 0 to 2
  // skips 1.
  EXPECT_EQ(cas_snapshot(snapshot_doc(2), 0), agent_error("INVALID_PAYLOAD", "context snapshot version must advance exactly once"));
  EXPECT_EQ(cas_snapshot(snapshot_doc(1), 0), "true");
  // Repeating a save that already succeeded answers false, because the store has moved on to
  // version 1.
  EXPECT_EQ(cas_snapshot(snapshot_doc(1), 0), "false");
  // Version 2 with an expected 1 would be the correct next step, so only the status is at fault.
  Json archived = snapshot_doc(2);
  archived["status"] = "archived";
  EXPECT_EQ(cas_snapshot(archived, 1), agent_error("INVALID_PAYLOAD", "context snapshot fields are invalid"));
  // The refused archived snapshot left version 1 in the store.
  EXPECT_EQ(count("SELECT version FROM agent_vnext_thread_context_snapshots"), 1);
  Json loaded = call("load_agent_thread_context_snapshot_vnext", R"({"projectId":"p","threadId":"t1"})").value;
  // The snapshot is returned as JSON text inside the answer, so it has to be parsed again to read
  // its version.
  EXPECT_EQ(parse_json(loaded["snapshotJson"].get<std::string>())->at("version"), 1);
}

}  // namespace
}  // namespace vz::test
