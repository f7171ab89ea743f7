// Decision records and operation receipts: replacing a project's lists,
// the checks before any write, and reading them back.
#include "projects/fixture.hpp"

namespace vz::test {
namespace {

// Checks the decision records and operation receipts that travel with a project save as two JSON
// lists. SetUp() stores an empty project "p", and save_lists() saves it again with the given
// lists, replacing both. record() and receipt() build one valid entry each, which the tests
// combine or damage. Accepted lists are read back through get_project_record(); refused ones must
// give an exact error and leave both ledger tables as they were.
class LedgersTest : public ProjectStoreTest {
 protected:
  void SetUp() override { save(full_save("p")); }

  // The status is returned rather than asserted, because many callers expect a refusal and compare
  // its text.
  Status save_lists(const std::string& records, const std::string& receipts) {
    ProjectSaveV2 s = full_save("p");
    s.decision_records_json = records;
    s.operation_receipts_json = receipts;
    return upsert_project_record_v2(s);
  }
};

// extra is placed just before the closing brace, so it has to begin with a comma.
std::string record(const std::string& id, int64_t created_at, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","projectId":"p","kind":"approve-creative-script","targetNodeId":"n",)"
         R"("targetRevisionId":"r","outcome":"approved","entryPoint":"node-button","decidedBy":"user",)"
         R"("executedBy":"user","displayFingerprint":"fp","createdAt":)" +
         std::to_string(created_at) + extra + "}";
}

// The "context" key is not part of what is stored; it is here to show that an unknown key is
// accepted and dropped.
std::string receipt(const std::string& id, const std::string& decision = "d") {
  return R"({"operationId":")" + id + R"(","operationType":"t","inputFingerprint":"f","status":"committed",)"
         R"("affectedNodeIds":["n"],"affectedRevisionIds":["r"],"decisionId":")" +
         decision + R"(","createdAt":5,"context":{"x":1}})";
}

TEST_F(LedgersTest, SavedListsReadBackSortedWithKeysInByteOrder) {
  // The input order b, a, c comes back as c, a, b: by createdAt first (1, 2, 2), then by id. A
  // missing rawUserExpression reads back as null, but an empty one stays an empty string. The
  // unknown key "extra" is dropped.
  const std::string records = "[" + record("b", 2) + "," + record("a", 2, R"(,"rawUserExpression":"")") + "," +
                              record("c", 1, R"(,"extra":{"kept":false})") + "]";
  // Whitespace around the list is allowed; only other trailing text is refused.
  ASSERT_TRUE(save_lists(" \n" + records + "\t", "[" + receipt("o") + "]"));
  auto read = get_project_record("p");
  // Two checks, because the read can fail and can also succeed without finding a project.
  ASSERT_TRUE(read && *read);
  const char* fields = R"("decidedBy":"user","displayFingerprint":"fp","entryPoint":"node-button",)"
                       R"("executedBy":"user",)";
  EXPECT_EQ((*read)->decision_records_json,
            std::string("[{\"createdAt\":1,") + fields +
                R"("id":"c","kind":"approve-creative-script","outcome":"approved","projectId":"p",)"
                R"("rawUserExpression":null,"targetNodeId":"n","targetRevisionId":"r"},)" +
                "{\"createdAt\":2," + fields +
                R"("id":"a","kind":"approve-creative-script","outcome":"approved","projectId":"p",)"
                R"("rawUserExpression":"","targetNodeId":"n","targetRevisionId":"r"},)" +
                "{\"createdAt\":2," + fields +
                R"("id":"b","kind":"approve-creative-script","outcome":"approved","projectId":"p",)"
                R"("rawUserExpression":null,"targetNodeId":"n","targetRevisionId":"r"}])");
  EXPECT_EQ((*read)->operation_receipts_json,
            R"([{"affectedNodeIds":["n"],"affectedRevisionIds":["r"],"createdAt":5,"decisionId":"d",)"
            R"("inputFingerprint":"f","operationId":"o","operationType":"t","status":"committed"}])");
}

TEST_F(LedgersTest, RefusedListsLeaveTheStoredOnesInPlace) {
  // These two entries are the state each refused case below must leave behind.
  ASSERT_TRUE(save_lists("[" + record("keep", 1) + "]", "[" + receipt("keep") + "]"));
  std::string foreign = record("x", 1);
  // 15 is the length of "projectId":"p" with its quotes, so exactly that pair is swapped.
  foreign.replace(foreign.find(R"("projectId":"p")"), 15, R"("projectId":"q")");
  // An entry may also be an array with its fields by position. Here the last one, the optional
  // rawUserExpression, must be written as null; the array of eleven is refused, although an object
  // may omit the key.
  const std::string twelve = R"([["a","p","k","n","r","o","e","u","u","f",1,null]])";
  const std::string eleven = R"([["a","p","k","n","r","o","e","u","u","f",1]])";
  struct Case {
    std::string records;
    std::string receipts;
    std::string error;  // empty: accepted
  };
  // The column in a decode error counts characters read: 0 for empty text, 2 for two blanks, and 4
  // for the x in "[] x". A blank id gives the same message as a foreign project. The repeated id
  // is caught by the table's unique key, so that case also shows that writes already made are
  // undone. The accepted case stands last because it replaces the "keep" entries; its receipt
  // shows that a negative createdAt passes.
  const Case cases[] = {
      {"", "[]", "Failed to decode project decision records: EOF while parsing a value at line 1 column 0"},
      {"  ", "[]", "Failed to decode project decision records: EOF while parsing a value at line 1 column 2"},
      {"null", "[]", "Failed to decode project decision records: invalid type: null, expected a sequence"},
      {"[] x", "[]", "Failed to decode project decision records: trailing characters at line 1 column 4"},
      {"[" + foreign + "]", "[]", "Project decision records do not belong to the target project"},
      {"[" + record("   ", 1) + "]", "[]", "Project decision records do not belong to the target project"},
      {"[" + record("a", 1) + "," + record("a", 2) + "]", "[]",
       "Failed to insert project decision record: UNIQUE constraint failed: project_decision_records.id"},
      {"[" + record("a", 1).replace(record("a", 1).find("\"createdAt\":1"), 13, "\"createdAt\":1.5") + "]", "[]",
       "Failed to decode project decision records: invalid type: floating point `1.5`, expected i64"},
      {eleven, "[]",
       "Failed to decode project decision records: invalid length 11, expected struct "
       "ProjectDecisionRecordPayload with 12 elements"},
      {"[]", "[" + receipt("o", "") + "]", "Vurevo operation receipts require operation and decision ids"},
      {"[]", R"([{"operationId":"o","operationType":"t","inputFingerprint":"f","status":"s","affectedNodeIds":[1],)"
             R"("affectedRevisionIds":[],"decisionId":"d","createdAt":1}])",
       "Failed to decode canvas operation receipts: invalid type: integer `1`, expected a string"},
      {twelve, R"([["o","t","f","s",[],[],"coordination:x",-3]])", ""},
  };
  for (const auto& c : cases) {
    auto saved = save_lists(c.records, c.receipts);
    if (c.error.empty()) {
      EXPECT_TRUE(saved) << c.records << " " << saved.error();
      continue;
    }
    ASSERT_FALSE(saved) << c.records;
    EXPECT_EQ(saved.error(), c.error);
    // Both tables are checked whichever list was bad. In the receipt cases the records are a valid
    // "[]", which would have removed "keep" if the two lists were saved separately.
    EXPECT_EQ(column("SELECT id FROM project_decision_records"), std::vector<std::string>{"keep"});
    EXPECT_EQ(column("SELECT operation_id FROM zezaze_operation_receipts"), std::vector<std::string>{"keep"});
  }
}

TEST_F(LedgersTest, UnreadableStoredIdListsReadAsEmpty) {
  ASSERT_TRUE(save_lists("[]", "[" + receipt("o") + "]"));
  // '[1,2]' is valid JSON with the wrong element type, and 'x' is not JSON. A save refuses such id
  // lists, but reading must still return the project, with both shown as empty.
  exec("UPDATE zezaze_operation_receipts SET affected_node_ids_json = '[1,2]', affected_revision_ids_json = 'x'");
  auto read = get_project_record("p");
  ASSERT_TRUE(read) << read.error();
  EXPECT_NE((*read)->operation_receipts_json.find(R"("affectedNodeIds":[],"affectedRevisionIds":[])"),
            std::string::npos);
}

}  // namespace
}  // namespace vz::test
