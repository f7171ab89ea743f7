// The project documents as the web side sends them: object and array forms,
// no coercion, the defaults, and the decoder's whole error texts.
#include <gtest/gtest.h>

#include "projects/records.hpp"

namespace vz {
namespace {

// Both pointers are borrowed, so a text built at run time must live in a named string that
// outlasts the table.
struct Case {
  const char* json;
  const char* error;  // nullptr: decodes
};

// ASSERT_FALSE returns only from this function, so after a failed case the caller's loop still
// runs the remaining ones.
template <class T>
void check(const Case& c) {
  auto decoded = decode_json_text<T>(c.json);
  if (c.error == nullptr) {
    EXPECT_TRUE(decoded) << c.json << ": " << decoded.error();
  } else {
    ASSERT_FALSE(decoded) << c.json;
    EXPECT_EQ(decoded.error(), c.error) << c.json;
  }
}

// Ends in a comma because record_with puts further keys directly after it.
constexpr const char* kRecordHead = R"("id":"p","name":"n","createdAt":1,"updatedAt":2,"nodeCount":0,)";

// The rest must be empty or begin with a comma, since it follows the last fixed key directly.
// color is not among the fixed keys, which lets a test leave it out.
std::string record_with(const std::string& rest) {
  return std::string("{") + kRecordHead + R"("nodesJson":"[]","edgesJson":"[]","viewportJson":"{}",)" +
         R"("historyJson":"{}","designerJson":"")" + rest + "}";
}

TEST(ProjectRecordDecoder, FormsDefaultsAndErrorTexts) {
  const std::string base = record_with(R"(,"color":"")");
  auto plain = decode_json_text<ProjectRecord>(base);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->decision_records_json, "[]");
  EXPECT_EQ(plain->operation_receipts_json, "[]");

  // Eleven elements end at color. The two record lists after it may be missing and then default to
  // "[]", just as in the object form.
  const std::string eleven = R"(["p","n",1,2,0,"[]","[]","{}","{}","","red"])";
  auto from_array = decode_json_text<ProjectRecord>(eleven);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->color, "red");
  EXPECT_EQ(from_array->operation_receipts_json, "[]");

  // These texts are named locals because the table below keeps only their c_str() pointers.
  const std::string null_records = record_with(R"(,"color":"","decisionRecordsJson":null)");
  const std::string no_color = record_with("");
  const std::string fourteen = R"(["p","n",1,2,0,"[]","[]","{}","{}","","","[]","[]","x"])";
  // A default covers a missing key, not a null one: decisionRecordsJson set to null is refused.
  // Arrays of 11 pass, 10 are too short and 14 too long, though the message speaks of 13. Numbers
  // are judged by how they are written, so 12.0 and 1e3 are refused as i64 despite their whole
  // values, and 9223372036854775808 is one more than an i64 can hold.
  const Case cases[] = {
      {null_records.c_str(), "invalid type: null, expected a string"},
      {no_color.c_str(), "missing field `color`"},
      {R"({"id":"p"})", "missing field `name`"},
      {R"(["p","n",1,2,0,"[]","[]","{}","{}",""])", "invalid length 10, expected struct ProjectRecord with 13 elements"},
      {fourteen.c_str(), "invalid length 14, expected fewer elements in array"},
      {R"("record")", "invalid type: string \"record\", expected struct ProjectRecord"},
      {R"(["p","n",12.0,2,0,"[]","[]","{}","{}","",""])", "invalid type: floating point `12.0`, expected i64"},
      {R"(["p","n",1.5,2,0,"[]","[]","{}","{}","",""])", "invalid type: floating point `1.5`, expected i64"},
      {R"(["p","n",1e3,2,0,"[]","[]","{}","{}","",""])", "invalid type: floating point `1000.0`, expected i64"},
      {R"(["p","n","12",2,0,"[]","[]","{}","{}","",""])", "invalid type: string \"12\", expected i64"},
      {R"(["p","n",9223372036854775808,2,0,"[]","[]","{}","{}","",""])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"(["p","n",-12,2,0,"[]","[]","{}","{}","",""])", nullptr},
  };
  for (const auto& c : cases) check<ProjectRecord>(c);
}

TEST(ProjectRecordEncoder, WritesAllThirteenKeysInDeclarationOrder) {
  // The initialiser is positional, so it depends on the order in which the fields are declared, as
  // the written keys do.
  ProjectRecord r{"p", "n", 1, 2, 3, "[]", "[]", "{}", "{}", "", "", "[]", "[]"};
  EXPECT_EQ(write_json(encode_json(r)),
            R"({"id":"p","name":"n","createdAt":1,"updatedAt":2,"nodeCount":3,"nodesJson":"[]","edgesJson":"[]",)"
            R"("viewportJson":"{}","historyJson":"{}","designerJson":"","color":"","decisionRecordsJson":"[]",)"
            R"("operationReceiptsJson":"[]"})");
  EXPECT_EQ(write_json(encode_json(ProjectSummary{"p", "n", 1, 2, 3, ""})),
            R"({"id":"p","name":"n","createdAt":1,"updatedAt":2,"nodeCount":3,"color":""})");
  // The values follow this type's own order, with deletedAt third and nodeCount before the two
  // times, unlike in the plain summary.
  EXPECT_EQ(write_json(encode_json(DeletedProjectSummary{"p", "n", 9, 3, 1, 2})),
            R"({"id":"p","name":"n","deletedAt":9,"nodeCount":3,"createdAt":1,"updatedAt":2})");
  EXPECT_EQ(write_json(encode_json(ProjectBackupSummary{"b", "p", "n", 5, 3})),
            R"({"backupId":"b","projectId":"p","backupName":"n","createdAt":5,"nodeCount":3})");
}

TEST(ProjectDeltaDecoder, OptionalFieldsAndErrorTexts) {
  auto minimal =
      decode_json_text<ProjectDeltaPayload>(R"({"projectId":"p","updatedAt":1,"nodeCount":0,"nodeDeltas":[],)"
                                            R"("edgeDeltas":[],"viewportJson":null,"schemaVersion":2})");
  ASSERT_TRUE(minimal) << minimal.error();
  // A null viewport and absent decision records both decode to an empty optional, so later code
  // cannot tell null from missing.
  EXPECT_FALSE(minimal->viewport_json);
  EXPECT_FALSE(minimal->decision_records_json);
  auto empty_viewport = decode_json_text<ProjectDeltaPayload>(
      R"({"projectId":"p","updatedAt":1,"nodeCount":0,"nodeDeltas":[],"edgeDeltas":[],"viewportJson":""})");
  ASSERT_TRUE(empty_viewport);
  // An empty string is a value and stays distinct from null.
  EXPECT_EQ(empty_viewport->viewport_json, std::optional<std::string>(""));

  // In array form all ten places must be filled, with null for what is absent: nine elements fail
  // even though the tenth would only have been null. An object may leave those keys out, but
  // edgeDeltas is required and may not be null. An error inside a nested delta comes through
  // without saying which delta it was.
  const Case cases[] = {
      {R"(["p",1,0,[],[],null,null,null,null])", "invalid length 9, expected struct ProjectDeltaPayload with 10 elements"},
      {R"(["p",1,0,[],[],null,null,null,null,null])", nullptr},
      {R"({"projectId":"p","updatedAt":1,"nodeCount":0,"nodeDeltas":[]})", "missing field `edgeDeltas`"},
      {R"({"projectId":"p","updatedAt":1,"nodeCount":0,"nodeDeltas":[],"edgeDeltas":null})",
       "invalid type: null, expected a sequence"},
      {R"({"projectId":"p","updatedAt":1,"nodeCount":0,"nodeDeltas":[{"op":"delete"}],"edgeDeltas":[]})",
       "missing field `nodeId`"},
      {"7", "invalid type: integer `7`, expected struct ProjectDeltaPayload"},
  };
  for (const auto& c : cases) check<ProjectDeltaPayload>(c);
}

TEST(GraphRowDecoders, FormsAndErrorTexts) {
  // A whole number such as 120 is accepted for a float field, although the reverse is refused for
  // integers. The key "op" does not belong to a node row and is ignored.
  auto row = decode_json_text<V2NodeRow>(
      R"({"nodeId":"n","nodeType":"t","positionX":120,"positionY":1.5,"width":null,"dataJson":"{}","op":"x"})");
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->position_x, 120.0);
  EXPECT_FALSE(row->width);
  EXPECT_FALSE(row->height);

  // dataJson is only required to be a string. Its content is not parsed at this point, so "not
  // json" decodes, and it is the project read that later turns such data into {}.
  const Case node_rows[] = {
      {R"({"nodeId":"n","nodeType":"t","positionX":"120","positionY":0,"dataJson":"{}"})",
       "invalid type: string \"120\", expected f64"},
      {R"({"nodeId":"n","nodeType":null,"positionX":0,"positionY":0,"dataJson":"{}"})",
       "invalid type: null, expected a string"},
      {R"(["n","t",0,0,null,null,null])", "invalid length 7, expected struct V2NodeRow with 8 elements"},
      {R"(["n","t",0,0,null,null,null,"{}","x"])", "invalid length 9, expected fewer elements in array"},
      {R"(["n","t",0,0,null,null,null,"not json"])", nullptr},
      {"true", "invalid type: boolean `true`, expected struct V2NodeRow"},
  };
  for (const auto& c : node_rows) check<V2NodeRow>(c);

  // Six elements fail because dataJson, the seventh, is required. The object form can omit both
  // handles and the type.
  const Case edge_rows[] = {
      {R"(["e","a","b",null,null,null])", "invalid length 6, expected struct V2EdgeRow with 7 elements"},
      {R"({"edgeId":"e","source":"a","target":"b","dataJson":"{}"})", nullptr},
      {R"({"edgeId":"e","source":"a","dataJson":"{}"})", "missing field `target`"},
  };
  for (const auto& c : edge_rows) check<V2EdgeRow>(c);

  // Whether a delta makes sense for its op is not checked here: an insert with a null nodeType
  // decodes. Booleans are not coerced, so 1 does not count as true.
  const Case node_deltas[] = {
      {R"({"nodeId":"n","op":"delete"})", nullptr},
      {R"({"nodeId":"n","op":"insert","nodeType":null,"zIndex":3})", nullptr},
      {R"({"nodeId":"n","op":"update","parentIdChanged":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["n","update",null,null,null,null,null,null,null])",
       "invalid length 9, expected struct NodeDelta with 10 elements"},
      {R"([])", "invalid length 0, expected struct NodeDelta with 10 elements"},
  };
  for (const auto& c : node_deltas) check<NodeDelta>(c);

  // As with node deltas, the trailing nulls must be written out: eight elements decode, seven do
  // not.
  const Case edge_deltas[] = {
      {R"(["e","insert",null,null,null,null,null,null])", nullptr},
      {R"(["e","insert",null,null,null,null,null])", "invalid length 7, expected struct EdgeDelta with 8 elements"},
      {R"("e")", "invalid type: string \"e\", expected struct EdgeDelta"},
  };
  for (const auto& c : edge_deltas) check<EdgeDelta>(c);
}

}  // namespace
}  // namespace vz
