// Brain runs and events, maturity evidence, and the two libraries: the rules
// particular to each (their own revision codes, open-before-check, the
// family's size limit) rather than what every record shares.
#include "agent/agent_fixture.hpp"

namespace vz::test {
namespace {

// Drives brain runs, brain events, maturity incidents, candidate days and the two libraries
// through their save commands, and checks what each one refuses. The helpers build a valid payload
// or document, and a test changes one thing so that the expected error has a single cause. The
// tests are ordered scripts: each save depends on the revision or rows left by the ones before it,
// so moving or removing a step changes later expectations. Refused saves must leave the stored
// state alone, which the counts, lists and loads near the end of each test confirm.
class EvidenceTest : public AgentTest {
 protected:
  // The assignment and runtime travel as JSON text inside the payload. Without a conclusion the
  // member is left out entirely, which differs from sending null.
  static Json run_payload(int64_t expected, std::optional<std::string> conclusion = std::nullopt) {
    Json assignment{{"assignmentId", "as1"}, {"projectId", "p"}, {"threadId", "t1"}, {"turnId", "turn"},
                    {"brainId", "b"},        {"brainRole", "writer"}, {"schemaVersion", 1}};
    Json payload{{"projectId", "p"},        {"expectedRevision", expected},  {"contractVersion", 1},
                 {"assignmentJson", write_json(assignment)}, {"runtimeJson", R"({"status":"running"})"},
                 {"createdAt", 1},          {"updatedAt", 2}};
    if (conclusion) payload["conclusionJson"] = *conclusion;
    return payload;
  }
  // The id and the source evidence id are separate parameters because a run binds both: a new id
  // with a used source has to be testable.
  static Json incident(const std::string& id, const std::string& source) {
    return Json{{"incidentId", id},       {"runId", "run"},          {"schemaVersion", 1},  {"occurredAt", 5},
                {"createdAt", 5},         {"kind", "p0-safety"},     {"sourceKind", "security-audit"},
                {"sourceEvidenceId", source}, {"appVersion", "2.0.0"}, {"codeRevision", "abc"},
                {"platform", "linux"},    {"modelProfile", "m"}};
  }
  // The end is computed from start and length, and createdAt equals the end, so a case can vary
  // the duration without breaking the other times.
  static Json day(const std::string& id, int64_t start, int64_t length) {
    return Json{{"recordId", id},          {"runId", "run"},           {"schemaVersion", 1},
                {"startedAt", start},      {"endedAt", start + length}, {"createdAt", start + length},
                {"appVersion", "2.0.0"},   {"codeRevision", "abc"},    {"platform", "linux"},
                {"modelProfile", "m"},     {"sourceEvidenceIds", Json::array({"e1"})},
                {"p0TruthIncidents", 0},   {"p0SafetyIncidents", 0},    {"duplicateChargeIncidents", 0},
                {"dataCorruptionIncidents", 0}};
  }
};

// Traces one run through its revisions. A create expects 0 and answers 1, a second save expecting
// 0 is stale, expecting 1 answers 2, and the array form expecting 2 answers 3. The two invalid
// saves in between do not advance the number.
TEST_F(EvidenceTest, BrainRunsCountSavesFromOne) {
  make_thread();
  // With no stored run, any expected revision but zero is a conflict, and it has a different
  // message from the one for a stale revision.
  EXPECT_EQ(save("save_agent_brain_run", run_payload(3)),
            agent_error("REVISION_CONFLICT", "new brain run must start at revision zero"));
  EXPECT_EQ(save("save_agent_brain_run", run_payload(0, R"({"assignmentId":"as1","brainRole":"writer","schemaVersion":1})")), "1");
  EXPECT_EQ(save("save_agent_brain_run", run_payload(0)), agent_error("REVISION_CONFLICT", "brain run changed in another window"));
  EXPECT_EQ(save("save_agent_brain_run", run_payload(1)), "2");
  Json view = call("load_agent_brain_run", R"({"projectId":"p","threadId":"t1","assignmentId":"as1"})").value;
  EXPECT_TRUE(view["conclusionJson"].is_null()) << "a save without a conclusion drops it";
  EXPECT_EQ(view["revision"], 2);
  // Revision 2 is the current one, so the refusal comes from the runtime status and not from a
  // conflict.
  Json bad = run_payload(2);
  bad["runtimeJson"] = R"({"status":"blocked"})";
  EXPECT_EQ(save("save_agent_brain_run", bad), agent_error("INVALID_PAYLOAD", "brain runtime status is invalid"));
  bad = run_payload(2);
  bad["contractVersion"] = 0;
  EXPECT_EQ(save("save_agent_brain_run", bad),
            agent_error("INVALID_PAYLOAD", "brain run project, revision, contract version, and timestamps are invalid"));
  // The array form in declaration order, the conclusion given as null.
  EXPECT_EQ(answer_json("save_agent_brain_run",
                        {{"payload", Json::array({"p", 2, 1, run_payload(0)["assignmentJson"], nullptr,
                                                  R"({"status":"succeeded"})", 1, 3})}}),
            "3");
  // The run revision of an event may be fractional: 2.5 is accepted here, and -1 below is refused.
  Json event{{"eventId", "ev"}, {"projectId", "p"}, {"threadId", "t1"}, {"turnId", "turn"}, {"assignmentId", "as1"},
             {"brainId", "b"},  {"brainRole", "writer"}, {"eventKind", "blocked"}, {"occurredAt", 1},
             {"schemaVersion", 1}, {"runRevision", 2.5}};
  EXPECT_EQ(save("save_agent_brain_event", {{"projectId", "p"}, {"eventJson", write_json(event)}}), "null");
  event["eventId"] = "ev2";
  event["runRevision"] = -1;
  EXPECT_EQ(save("save_agent_brain_event", {{"projectId", "p"}, {"eventJson", write_json(event)}}),
            agent_error("INVALID_PAYLOAD", "brain event run revision is invalid"));
  // Puts the revision back to a valid number so that the unknown thread is the only thing wrong.
  event["runRevision"] = 1;
  event["threadId"] = "ghost";
  EXPECT_EQ(save("save_agent_brain_event", {{"projectId", "p"}, {"eventJson", write_json(event)}}),
            agent_error("THREAD_SCOPE", "brain event belongs to a missing agent thread"));
  // Only ev was stored; ev2 was refused both times, once for its revision and once for its thread.
  EXPECT_EQ(call("list_agent_brain_events", R"({"projectId":"p","threadId":"t1"})").value.size(), 1u);
}

// An incident is tied to its id and, within one run, to its source evidence. Repeating the same
// evidence is accepted quietly, while different evidence under a used key is a conflict.
TEST_F(EvidenceTest, MaturityEvidenceIsBoundByIdAndByRun) {
  EXPECT_EQ(answer("list_agent_maturity_incidents_vnext", R"({"runId":" "})"),
            agent_error("INVALID_PAYLOAD", "maturity incident run id is required"));
  EXPECT_TRUE(store_exists()) << "the maturity commands open the store before their checks";
  // Takes raw text and not a document, so that cases can vary spacing, key order and size.
  auto save_incident = [&](const std::string& text, const std::string& run = "run") {
    return save("save_agent_maturity_incident_vnext", {{"runId", run}, {"incidentJson", text}});
  };
  // An array is valid JSON but has no members, so the first required one is reported as missing.
  EXPECT_EQ(save_incident("[]"), agent_error("INVALID_PAYLOAD", "incidentId is required"));
  // One byte more than 65,536. The text is only spaces and could not be parsed, yet the error is
  // about size, so the size check comes before parsing.
  EXPECT_EQ(save_incident(std::string(65'537, ' ')),
            agent_error("INVALID_PAYLOAD", "maturity incident run id or evidence size is invalid"));
  Json truth = incident("i0", "s0");
  // Apart from its ids this document differs from the accepted i1 only in its kind: p0-truth does
  // not go with the source kind security-audit, while p0-safety does.
  truth["kind"] = "p0-truth";
  EXPECT_EQ(save_incident(write_json(truth)), agent_error("INVALID_PAYLOAD", "invalid maturity incident evidence"));
  EXPECT_EQ(save_incident(write_json(incident("i1", "s1"))), "null");
  // Sorted keys and outer whitespace do not make the evidence different, so the repeat succeeds
  // without adding a row.
  EXPECT_EQ(save_incident(" " + write_json(sort_keys(incident("i1", "s1"))) + "\n"), "null");
  // The id i2 is new, but source s1 already belongs to i1 in this run.
  EXPECT_EQ(save_incident(write_json(incident("i2", "s1"))), agent_error("CONFLICT", "maturity incident evidence is immutable"));
  Json other_run = incident("i3", "s1");
  other_run["runId"] = "run2";
  // The same source s1 is accepted under run2, so its uniqueness holds per run.
  EXPECT_EQ(save_incident(write_json(other_run), "run2"), "null");
  // The two rows are i1 in run and i3 in run2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_vnext_maturity_incidents"), 2);

  auto save_day = [&](const Json& doc) {
    return save("save_agent_maturity_candidate_day_vnext", {{"runId", "run"}, {"dayJson", write_json(doc)}});
  };
  const std::string invalid =
      agent_error("INVALID_PAYLOAD", "candidate day identity, time, sources, environment, or counts are invalid");
  // A candidate day may last from 1 to 86,400,000 milliseconds, which is 24 hours. One millisecond
  // more is refused, and so is a length of zero on the next line.
  EXPECT_EQ(save_day(day("d0", 0, 86'400'001)), invalid);
  EXPECT_EQ(save_day(day("d0", 0, 0)), invalid);
  Json twice = day("d0", 0, 10);
  // Source evidence ids must be distinct within a day.
  twice["sourceEvidenceIds"] = Json::array({"e", "e"});
  EXPECT_EQ(save_day(twice), invalid);
  EXPECT_EQ(save_day(day("d1", 0, 86'400'000)), "null");
  // The id d2 is unused, but the day starts at 0 just like the stored d1, so the time is already
  // taken.
  EXPECT_EQ(save_day(day("d2", 0, 5)),
            agent_error("CONFLICT", "candidate day identity or time is already bound to different evidence"));
  EXPECT_EQ(call("list_agent_maturity_candidate_days_vnext", R"({"runId":"run"})").value.size(), 1u);
}

// Library revisions start at 0, unlike brain runs, whose first save answers 1. A create must send
// null as the expected revision, and expecting 0 with nothing stored is a conflict.
TEST_F(EvidenceTest, LibrariesAreRevisionedWithTheirFamilysLimits) {
  auto library = [](int64_t updated) {
    return Json{{"projectId", "p"}, {"schemaVersion", 1}, {"updatedAt", updated}, {"drafts", Json::array()},
                {"reviewedSkills", Json::array()}};
  };
  // The array order is project, expected revision, text, update time. The time is separate from
  // the one in the document so that a case can make the two disagree.
  auto save_skill = [&](const std::string& text, std::optional<int64_t> expected, int64_t updated = 7) {
    return answer_json("save_agent_reviewed_skill_library_vnext",
                       {{"payload", Json::array({"p", expected ? Json(*expected) : Json(nullptr), text, updated})}});
  };
  const std::string conflict = agent_error("CONFLICT", "reviewed Skill library revision changed or create was retried");
  EXPECT_EQ(save_skill(write_json(library(7)), 0), conflict);
  EXPECT_EQ(save_skill(write_json(library(7)), std::nullopt).substr(0, 13), "{\"revision\":0");
  EXPECT_EQ(save_skill(write_json(library(7)), std::nullopt), conflict);
  EXPECT_EQ(save_skill(write_json(library(7)), 0).substr(0, 13), "{\"revision\":1");
  EXPECT_EQ(save_skill(write_json(library(7)), 0), conflict);
  std::string big = write_json(library(7));
  // Pads after the opening brace, where JSON allows whitespace, to reach exactly 2,097,152 bytes
  // while the content stays the same.
  big.insert(1, std::string(2'097'152 - big.size(), ' '));
  EXPECT_EQ(save_skill(big, 1).substr(0, 13), "{\"revision\":2") << "exactly 2 MiB passes";
  // One leading space takes the text one byte over the limit. The limit applies to the text as
  // sent, not to the compact form that is stored.
  EXPECT_EQ(save_skill(" " + big, 2),
            agent_error("INVALID_PAYLOAD", "reviewed Skill library scope, revision, time, or size is invalid"));
  // From here the expected revision 2 is current, so these refusals come from the document checks.
  Json foreign = library(7);
  foreign["projectId"] = "q";
  EXPECT_EQ(save_skill(write_json(foreign), 2),
            agent_error("INVALID_PAYLOAD", "reviewed Skill library identity or schema is invalid"));
  // The document says updatedAt 8 while the argument says 7, and the two must agree.
  EXPECT_EQ(save_skill(write_json(library(8)), 2),
            agent_error("INVALID_PAYLOAD", "reviewed Skill library identity or schema is invalid"));
  Json knowledge{{"projectId", "p"}, {"schemaVersion", 1}, {"updatedAt", 7}, {"entries", nullptr}};
  EXPECT_EQ(save("save_agent_local_knowledge_library_vnext",
                 {{"projectId", "p"}, {"libraryJson", write_json(knowledge)}, {"updatedAt", 7}}),
            agent_error("INVALID_PAYLOAD", "local knowledge library identity or schema is invalid"));
  // The refused knowledge library left nothing behind.
  EXPECT_EQ(answer("load_agent_local_knowledge_library_vnext", R"({"projectId":"p"})"), "null");
  Json loaded = call("load_agent_reviewed_skill_library_vnext", R"({"projectId":"p"})").value;
  // The refused saves after the padded one did not move the revision.
  EXPECT_EQ(loaded["revision"], 2);
  EXPECT_EQ(loaded["libraryJson"], write_json(sort_keys(library(7)))) << "stored compact, keys sorted";
}

}  // namespace
}  // namespace vz::test
