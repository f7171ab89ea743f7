/*
 * Checks how the platform's answers to a media task become values the rest of the program can use.
 * Submit and status answers are parsed from JSON text, and a misfit comes back as an error whose
 * wording is compared. The `data` part of a submit answer is then searched for task ids, and a
 * status answer is reduced to a settlement, which drops amounts and durations that make no sense.
 */
#include "generation/media_task_documents.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vz {
namespace {

TEST(MediaDocuments, SubmitAnswerReading) {
  // `msg_or_error` is the expected `msg` when `ok` is true and the exact error text otherwise. A
  // good answer without a message has an empty `msg`.
  struct Case {
    std::string text;
    bool ok;
    std::string msg_or_error;
  };
  // `message` is read as another spelling of `msg`, so an answer holding both repeats one field.
  // In the trailing text case the object takes 12 characters and the space is the 13th, which puts
  // `x` at column 14.
  const std::vector<Case> cases = {
      {R"({"code":200,"message":"ok","data":{"task_id":7}})", true, "ok"},
      {R"({"code":200,"message":"ok","msg":"x"})", false, "duplicate field `msg`"},
      {R"({"code":"200"})", false, "invalid type: string \"200\", expected i32"},
      {R"({"code":200.5})", false, "invalid type: floating point `200.5`, expected i32"},
      {R"({"code":200})", true, ""},
      {R"({"code":200,"msg":null})", false, "invalid type: null, expected a string"},
      {R"({"code":200} x)", false, "trailing characters at line 1 column 14"},
      {R"([])", false, "invalid length 0, expected struct MediaGenerateResponse with 3 elements"},
  };
  for (const auto& c : cases) {
    auto r = parse_media_generate_response(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->msg, c.msg_or_error);
    } else {
      EXPECT_EQ(r.error(), c.msg_or_error) << c.text;
    }
  }
  EXPECT_FALSE(parse_media_generate_response(R"({"code":200,"data":null})")->data.has_value());
}

TEST(MediaDocuments, StatusAnswerReading) {
  auto ok = parse_media_status_response(R"({"task_id":1,"state":"x","is_final":true,"progress":null,"error":null,"cost":-1})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->progress.value_or(""), "");
  EXPECT_EQ(ok->cost, -1.0);  // kept here; the caller drops it
  // In turn: a number as progress, a text as task id, no `is_final`, and a negative task id.
  for (const char* bad : {R"({"task_id":1,"state":"x","is_final":true,"progress":50})",
                          R"({"task_id":"1","state":"x","is_final":true})", R"({"task_id":1,"state":"x"})",
                          R"({"task_id":-1,"state":"x","is_final":true})"}) {
    EXPECT_FALSE(parse_media_status_response(bad)) << bad;
  }
  EXPECT_EQ(parse_media_status_response(R"({"task_id":1,"state":"x"})").error(), "missing field `is_final`");
}

TEST(MediaDocuments, TaskIdsFromSubmitData) {
  struct Case {
    std::string data;
    std::vector<std::string> ids;
  };
  // A `任务ids` list wins over `task_id` only if it yields an id itself: an empty list, or one
  // holding just an object, falls back to 9. A top-level list does look inside its objects.
  const std::vector<Case> cases = {
      {R"([1,"a",{"task_id":"b"},{"x":1},null,true])", {"1", "a", "b"}},
      {R"({"任务ids":[],"task_id":9})", {"9"}},
      {R"({"任务ids":[{"task_id":3}],"task_id":9})", {"9"}},
      {R"({"任务ids":[5,"6"],"task_id":9})", {"5", "6"}},
      {R"({"task_ids":[1]})", {}},
      {R"("abc")", {"abc"}},
      {R"(12345)", {"12345"}},
      // Only non-empty texts and integers are task ids; a null, a boolean, a
      // fraction or an empty text would be polled for ever under a bogus id.
      {R"({"task_id":null})", {}},
      {R"(true)", {}},
      {R"([12.5,"",{"task_id":false}])", {}},
      {R"("")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(task_ids_from_submit_data(*parse_json(c.data)), c.ids) << c.data;
}

TEST(MediaDocuments, SettlementNormalisation) {
  auto s = normalize_settlement(std::string("  g1 "), -0.0, true, 0.0);
  ASSERT_TRUE(s.duration_seconds.has_value());
  // -0.0 == 0.0 holds, so only the sign bit can show that the value was left alone.
  EXPECT_TRUE(std::signbit(*s.duration_seconds));  // -0.0 stays -0.0
  EXPECT_EQ(s.refunded_amount, 0.0);
  EXPECT_EQ(s.channel_group, "g1");
  EXPECT_EQ(s.refunded, true);
  for (double dropped : {-0.5, double(NAN), double(INFINITY), -double(INFINITY)}) {
    EXPECT_FALSE(normalize_settlement(std::nullopt, dropped, std::nullopt, dropped).duration_seconds.has_value());
  }
  EXPECT_FALSE(normalize_settlement(std::string("   "), {}, {}, {}).channel_group.has_value());
  // These two bytes are the UTF-8 form of the no-break space, which is trimmed like a plain one.
  EXPECT_FALSE(normalize_settlement(std::string("\xC2\xA0"), {}, {}, {}).channel_group.has_value());

  auto status = *parse_media_status_response(
      R"({"task_id":1,"state":"success","is_final":true,"cost":5,"duration_seconds":3,"refunded":false,"refunded_amount":1})");
  Settlement from = settlement_from_media_status(status);
  EXPECT_EQ(from.duration_seconds, 3.0);
  EXPECT_FALSE(from.channel_group.has_value());
  EXPECT_EQ(from.refunded, false);
  EXPECT_EQ(from.refunded_amount, 1.0);
}

}  // namespace
}  // namespace vz
