/*
 * Runs command rows built by `plain` against JSON and raw byte bodies and compares the resulting
 * `Answer` with exact values. A row decodes its declared arguments from the body, calls the
 * function with them and puts either its result or an error text into `answer.value`. Both
 * outcomes are JSON, so an error is compared as a JSON string. The messages are matched word for
 * word, so a change of wording in the decoder has to be made here too.
 */
#include "core/binding.hpp"

#include <gtest/gtest.h>

#include "platform/app_handle.hpp"

namespace vz {
namespace {

// The order in `fields()` is also the order of the array form: `["xy",1]` sets `a` to `xy` and `b`
// to 1. `kName` is the name that shows up in the length error.
struct Pair {
  static constexpr std::string_view kName = "Pair";
  std::string a;
  int64_t b = 0;
  static constexpr auto fields() { return std::tuple{field("a", &Pair::a), field("b", &Pair::b)}; }
};

// The parse result is dereferenced unchecked, so `text` must be valid JSON. The `false` marks the
// body as JSON rather than raw bytes.
InvokeBody json_body(const char* text) { return InvokeBody{*parse_json(text), false, {}}; }

TEST(Binding, DecodesArgumentsInOrderAndStopsAtTheFirstFailure) {
  int calls = 0;
  // The leading `AppHandle&` has no `arg` of its own: it is filled from the handle given to `run`,
  // and the remaining parameters pair with the `arg` entries in order.
  const CommandRow row = plain(
      "compare_and_save_agent_project_memory",
      [&](AppHandle&, std::string project_id, std::string memory, std::optional<int64_t> expected, int64_t updated) {
        ++calls;
        return Json{project_id, memory, expected ? Json(*expected) : Json(nullptr), updated};
      },
      arg<std::string>("projectId"), arg<std::string>("memoryJson"), arg<std::optional<int64_t>>("expectedUpdatedAt"),
      arg<int64_t>("updatedAt"));
  AppHandle app;
  const std::string prefix = "invalid args ";
  struct Case {
    const char* body;
    const char* answer;  // the error text, or the JSON result
    bool ok;
  };
  // An unknown key is ignored, and an absent optional reads the same as an explicit null. A
  // required key set to null is a type error, not a missing key. The array and null bodies lack
  // all the required keys, yet the error names just the first, `projectId`.
  const Case cases[] = {
      {R"({"projectId":"p","memoryJson":"{}","updatedAt":5,"extra":true})", R"(["p","{}",null,5])", true},
      {R"({"projectId":"p","memoryJson":"{}","expectedUpdatedAt":null,"updatedAt":5})", R"(["p","{}",null,5])", true},
      {R"({"projectId":"p","memoryJson":"{}","expectedUpdatedAt":3,"updatedAt":5})", R"(["p","{}",3,5])", true},
      {R"({"memoryJson":"{}","updatedAt":5})",
       "invalid args `projectId` for command `compare_and_save_agent_project_memory`: command "
       "compare_and_save_agent_project_memory missing required key projectId",
       false},
      {R"({"projectId":null,"memoryJson":"{}","updatedAt":5})",
       "invalid args `projectId` for command `compare_and_save_agent_project_memory`: invalid type: null, expected a "
       "string",
       false},
      {R"({"projectId":"p","memoryJson":"{}","updatedAt":1.5})",
       "invalid args `updatedAt` for command `compare_and_save_agent_project_memory`: invalid type: floating point "
       "`1.5`, expected i64",
       false},
      {R"({"projectId":"p","memoryJson":"{}","updatedAt":"123"})",
       "invalid args `updatedAt` for command `compare_and_save_agent_project_memory`: invalid type: string \"123\", "
       "expected i64",
       false},
      {R"(["p","{}",null,5])",
       "invalid args `projectId` for command `compare_and_save_agent_project_memory`: command "
       "compare_and_save_agent_project_memory missing required key projectId",
       false},
      {"null",
       "invalid args `projectId` for command `compare_and_save_agent_project_memory`: command "
       "compare_and_save_agent_project_memory missing required key projectId",
       false},
  };
  for (const auto& c : cases) {
    // The row is shared by the cases and its function counts through a reference, so the count
    // starts afresh each time.
    calls = 0;
    const Answer answer = row.run(app, json_body(c.body));
    EXPECT_EQ(answer.ok, c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(write_json(answer.value), c.answer) << c.body;
      EXPECT_EQ(calls, 1);
    } else {
      EXPECT_EQ(answer.value, Json(c.answer)) << c.body;
      EXPECT_EQ(calls, 0) << "the body must not run after a decoding failure";
    }
  }
}

// The same absent key gives a different text here than with a JSON body: the error says that a
// bytes payload was used.
TEST(Binding, RawBytesPayloadFailsEveryKeyedArgument) {
  const CommandRow row = plain("get_asset", [](std::string) { return 1; }, arg<std::string>("assetId"));
  AppHandle app;
  const Answer answer = row.run(app, InvokeBody{nullptr, true, "\x01\x02"});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("invalid args `assetId` for command `get_asset`: command get_asset expected a value for "
                               "key assetId but the IPC call used a bytes payload"));
}

TEST(Binding, RecordArgumentsAndResults) {
  const CommandRow row = plain(
      "swap_pair", [](Pair p) -> Result<Pair> { return Pair{std::to_string(p.b), static_cast<int64_t>(p.a.size())}; },
      arg<Pair>("pair"));
  AppHandle app;
  // The function crosses the members over: `b` = 7 becomes the text `7`, and the length of `xyz`
  // becomes 3. The array form below gives the same kind of result, but one element short of the
  // two fields is refused.
  EXPECT_EQ(write_json(row.run(app, json_body(R"({"pair":{"a":"xyz","b":7}})")).value), R"({"a":"7","b":3})");
  EXPECT_EQ(write_json(row.run(app, json_body(R"({"pair":["xy",1]})")).value), R"({"a":"1","b":2})");
  EXPECT_EQ(row.run(app, json_body(R"({"pair":["xy"]})")).value,
            Json("invalid args `pair` for command `swap_pair`: invalid length 1, expected struct Pair with 2 elements"));
}

// A whole record read from the top-level arguments: keys in field order, the
// same texts as single arguments, optional and defaulted fields absent.
struct Job {
  static constexpr std::string_view kName = "Job";
  std::string id;
  std::optional<std::string> note;
  int64_t tries = 3;
  int64_t size = 0;
  // The JSON key `jobId` differs from the member `id`, and errors name the key. `or_default` keeps
  // the member's own initialiser, so an absent `tries` reads as 3, not 0.
  static constexpr auto fields() {
    return std::tuple{field("jobId", &Job::id), field("note", &Job::note), field("tries", &Job::tries).or_default(),
                      field("size", &Job::size)};
  }
};

// The record and `extra` are read from the same top-level object, record first.
TEST(Binding, WholeRecordFromTopLevelArguments) {
  const CommandRow row = plain(
      "record_job", [](const Job& j, int64_t extra) { return Json{j.id, j.note ? Json(*j.note) : Json(nullptr), j.tries, j.size, extra}; },
      record_args<Job>(), arg<int64_t>("extra"));
  AppHandle app;
  struct Case {
    const char* body;
    const char* answer;
  };
  // Two bodies hold two faults each, to pin which is reported. With `jobId` absent and `size` a
  // string, `jobId` wins by field order; with `size` and `extra` both of the wrong type, `size`
  // wins because the record is decoded before `extra`.
  const Case cases[] = {
      {R"({"jobId":"a","note":"n","tries":1,"size":2,"extra":9})", R"(["a","n",1,2,9])"},
      {R"({"jobId":"a","note":null,"size":2,"extra":9})", R"(["a",null,3,2,9])"},
      {R"({"size":"big","extra":9})",
       "invalid args `jobId` for command `record_job`: command record_job missing required key jobId"},
      {R"({"jobId":"a","size":"big","extra":"x"})",
       "invalid args `size` for command `record_job`: invalid type: string \"big\", expected i64"},
      {R"({"jobId":"a","size":2})",
       "invalid args `extra` for command `record_job`: command record_job missing required key extra"},
  };
  for (const Case& c : cases) {
    const Answer answer = row.run(app, json_body(c.body));
    // One expected text serves both outcomes: the written JSON on success, the bare error string
    // otherwise.
    EXPECT_EQ(answer.ok ? write_json(answer.value) : answer.value.get<std::string>(), c.answer) << c.body;
  }
  // With a bytes payload the record fails at its first field, so the key named is `jobId`.
  EXPECT_EQ(row.run(app, InvokeBody{nullptr, true, "\x01"}).value,
            Json("invalid args `jobId` for command `record_job`: command record_job expected a value for key jobId "
                 "but the IPC call used a bytes payload"));
}

// A failure from the function itself is passed on without the `invalid args` prefix that decoding
// errors carry, so a caller can still match its bracketed code.
TEST(Binding, BodyFailuresAreAnsweredUnchanged) {
  const CommandRow row = plain("save_thing", []() -> Status { return fail("[AGENT_PERSISTENCE_CONFLICT] stale"); });
  AppHandle app;
  const Answer answer = row.run(app, json_body("{}"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("[AGENT_PERSISTENCE_CONFLICT] stale"));
  // A function returning nothing answers null, and with no arguments declared even an array body
  // is accepted.
  const CommandRow none = plain("nothing_here", [] {});
  EXPECT_EQ(none.run(app, json_body("[1,2]")).value, Json(nullptr));
}

}  // namespace
}  // namespace vz
