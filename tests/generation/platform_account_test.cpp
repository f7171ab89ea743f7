// Account queries and feedback against a loopback platform.
#include "generation/platform_account.hpp"

#include <gtest/gtest.h>

#include "ai/platform_api.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

TEST(PlatformAccount, RequestsAndAnswers) {
  test::PlatformWorld w;
  // Answers are set by path without the query, so both list calls get this one. Its key order
  // survives in the expected output because the text is handed on as received, while pricing is
  // parsed and written again: keys sorted, 1.50 shortened to 1.5.
  w.platform.answer("/api/v1/skills/models", 200, R"({"b":1,"a":2})");
  w.platform.answer("/api/v1/skills/models/-", 200, "{}");
  w.platform.answer("/api/v1/skills/models/-/pricing", 200, R"({"z":{"y":1.50,"x":[2]},"a":1})");
  w.platform.answer("/api/v1/skills/balance", 200, "");
  w.platform.answer("/api/v1/skills/task-status", 200, "raw text");
  // `target` is the path with its query as the server received it. `outcome` is the returned text,
  // or the error behind "error: ".
  struct Case {
    std::function<Result<std::string>()> call;
    std::string target;
    std::string outcome;
  };
  // A model name with a slash cannot be one path segment, so it travels as the `model` query value
  // behind a `-` placeholder; a plain name stays in the path. An empty type is still sent as
  // `type=`, while an absent one leaves the query out. For pricing only `true` adds a status.
  const std::vector<Case> cases = {
      {[] { return list_platform_models("k", std::nullopt); }, "/api/v1/skills/models", R"({"b":1,"a":2})"},
      {[] { return list_platform_models("k", std::string("")); }, "/api/v1/skills/models?type=", R"({"b":1,"a":2})"},
      {[] { return get_platform_model("k", "quorin/gpt image"); }, "/api/v1/skills/models/-?model=quorin%2Fgpt+image", "{}"},
      {[] { return fetch_model_pricing("k", "a/b", true); }, "/api/v1/skills/models/-/pricing?model=a%2Fb&status=active",
       R"({"a":1,"z":{"x":[2],"y":1.5}})"},
      {[] { return fetch_model_pricing("k", "a/b", std::nullopt); }, "/api/v1/skills/models/-/pricing?model=a%2Fb",
       R"({"a":1,"z":{"x":[2],"y":1.5}})"},
      {[] { return fetch_account_balance("k"); }, "/api/v1/skills/balance",
       "error: Failed to parse balance response: EOF while parsing a value at line 1 column 0"},
      {[] { return get_enhanced_task_status("k", "12"); }, "/api/v1/skills/task-status?task_id=12", "raw text"},
      {[] { return get_platform_model("k", "gpt-image-2"); }, "/api/v1/skills/models/gpt-image-2",
       "error: Model details API error (404 Not Found): no answer set"},
      // A name of dots must not climb out of the models path.
      {[] { return get_platform_model("k", ".."); }, "/api/v1/skills/models/%2E%2E",
       "error: Model details API error (404 Not Found): no answer set"},
      {[] { return fetch_model_pricing("k", ".", false); }, "/api/v1/skills/models/%2E/pricing",
       "error: Pricing API error (404 Not Found): no answer set"},
  };
  for (const auto& c : cases) {
    auto out = c.call();
    EXPECT_EQ(out ? *out : "error: " + out.error(), c.outcome) << c.target;
    auto sent = w.platform.requests().back();
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.authorization, "Bearer k");
  }
  // Moves the API to a loopback port where the connection is expected to fail. It comes last
  // because later calls would go there too.
  set_platform_api_origin("http://127.0.0.1:1");
  EXPECT_EQ(fetch_account_balance("k").error().rfind("Failed to fetch balance: ", 0), 0u);
}

TEST(PlatformAccount, Feedback) {
  test::PlatformWorld w;
  const char* path = "/api/v1/skills/feedback";
  const FeedbackRequest request{"bug", "why?", std::nullopt, std::nullopt};
  // A `feedback_id` decides success even beside code 500. Without one, `msg` is the error, even
  // when empty, and the fixed text serves only when `msg` is absent. 4294967296 is 2^32, beyond
  // the i32 maximum of 2147483647, and is refused instead of wrapping to 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"feedback_id":"f1","code":500})", "f1"},
      {R"({"code":400,"msg":""})", "error: "},
      {R"({"code":400})", "error: Failed to submit feedback"},
      {R"({"feedback_id":null,"msg":"closed"})", "error: closed"},
      {"", "error: Failed to parse feedback response: EOF while parsing a value at line 1 column 0 (raw: )"},
      {R"({"code":4294967296})", "error: Failed to parse feedback response: invalid value: integer `4294967296`, expected i32 (raw: {\"code\":4294967296})"},
  };
  for (const auto& [answer, outcome] : cases) {
    w.platform.answer(path, 200, answer);
    auto out = submit_feedback("k", request);
    EXPECT_EQ(out ? *out : "error: " + out.error(), outcome) << answer;
  }
  // The two unset optionals are sent as null, not left out.
  EXPECT_EQ(w.platform.requests(path).back().body, R"({"context":null,"endpoint":null,"question":"why?","type":"bug"})");
  // The HTTP status is judged before the body is parsed, so "down" is quoted and not reported as
  // bad JSON.
  w.platform.answer(path, 500, "down");
  EXPECT_EQ(submit_feedback("k", request).error(), "Feedback API error (500 Internal Server Error): down");

  w.platform.answer(path, 200, R"(["b",{"d":1,"c":2}])");
  EXPECT_EQ(*get_feedback_status("k", "a&b#c"), R"(["b",{"c":2,"d":1}])");
  auto sent = w.platform.requests(path).back();
  EXPECT_EQ(sent.method, "GET");
  // Unescaped, `&` would start another parameter and `#` would end the query; the id must arrive
  // whole.
  EXPECT_EQ(sent.params.find("id")->second, "a&b#c");
  w.platform.answer(path, 200, "nope");
  EXPECT_EQ(get_feedback_status("k", "1").error().rfind("Failed to parse feedback status response: ", 0), 0u);
}

}  // namespace
}  // namespace vz
