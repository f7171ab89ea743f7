// Message conversions and the four stream request formats.
#include <gtest/gtest.h>

#include "ai/platform_api.hpp"
#include "chat/message_mapper.hpp"
#include "chat/stream_request.hpp"

namespace vz {
namespace {

// The media type and the payload may both be empty. What is refused is an extra parameter,
// "BASE64" in capitals, a missing base64 mark and a missing comma.
TEST(MessageMapper, DataUrls) {
  EXPECT_EQ(parse_base64_data_url("data:image/png;base64,AAAA")->payload, "AAAA");
  EXPECT_EQ(parse_base64_data_url("data:;base64,")->media_type, "");
  for (const char* bad : {"data:image/png;charset=utf-8;base64,AAAA", "data:image/png;BASE64,AAAA",
                          "data:image/png,AAAA", "data:image/png;base64"}) {
    EXPECT_FALSE(parse_base64_data_url(bad)) << bad;
  }
}

TEST(MessageMapper, SystemMessagesAndParts) {
  // Two system messages show which one survives: for Anthropic and Gemini the later replaces the
  // earlier and leaves the message list. The Responses input keeps all four messages.
  const std::vector<ChatMessage> messages{{"system", "Be brief"}, {"user", "Hi"}, {"system", "Be terse"},
                                          {"assistant", "Hello"}};
  auto anthropic = map_messages_to_anthropic(messages);
  EXPECT_EQ(*anthropic.system, "Be terse");
  EXPECT_EQ(write_json(anthropic.messages), R"([{"content":"Hi","role":"user"},{"content":"Hello","role":"assistant"}])");
  auto gemini = map_messages_to_gemini_contents(messages);
  EXPECT_EQ(write_json(*gemini.system_instruction), R"({"parts":[{"text":"Be terse"}]})");
  EXPECT_EQ(write_json(gemini.contents),
            R"([{"parts":[{"text":"Hi"}],"role":"user"},{"parts":[{"text":"Hello"}],"role":"model"}])");
  EXPECT_EQ(map_messages_to_responses_input(messages).size(), 4u);

  // Without a comma the image data cannot be read. One mapping puts a text note in its place; the
  // Gemini mapping drops the part, and a message left without parts is dropped too.
  const Json broken_image = Json::parse(R"([{"type":"image_url","image_url":{"url":"data:image/png;base64"}}])");
  EXPECT_EQ(write_json(map_chat_message_parts(broken_image)), R"([{"text":"[Invalid image data]","type":"text"}])");
  EXPECT_TRUE(map_messages_to_gemini_contents({{"user", broken_image}}).contents.empty());
  // The file data is bare base64 with no "data:" prefix. The general mapping can only name the
  // file in a note, while Responses passes the data on unchanged.
  const Json bare_file = Json::parse(R"([{"type":"file","file":{"file_data":"QUJD","filename":"a.pdf"}}])");
  EXPECT_EQ(map_chat_message_parts(bare_file)[0]["text"], "[Unsupported file: a.pdf]");
  EXPECT_EQ(write_json(map_messages_to_responses_input({{"user", bare_file}})[0]["content"]),
            R"([{"file_data":"QUJD","filename":"a.pdf","type":"input_file"}])");
  // The type follows the ending of the address: ".PNG" in capitals is not recognised and falls
  // back to image/jpeg, while a query after ".png" does no harm. A part without an address still
  // gives an entry, with an empty uri.
  const Json images = Json::parse(R"([{"type":"image_url","image_url":{"url":"https://h/y.PNG"}},
      {"type":"image_url","image_url":{"url":"https://h/a.png?sig=1"}},{"type":"image_url"}])");
  const auto parts = map_messages_to_gemini_contents({{"user", images}}).contents[0]["parts"];
  EXPECT_EQ(parts[0]["fileData"]["mimeType"], "image/jpeg");
  EXPECT_EQ(parts[1]["fileData"]["mimeType"], "image/png");
  EXPECT_EQ(write_json(parts[2]), R"({"fileData":{"fileUri":"","mimeType":"image/jpeg"}})");
}

class StreamRequests : public ::testing::Test {
 protected:
  void SetUp() override { set_platform_api_origin("https://p"); }
  // The route's key differs from the caller's key in the tests, so a header shows which of the two
  // was used.
  ChatRoute platform{"quorin", "route-key", "https://p/v1/chat/completions", false, std::nullopt};
  ChatRoute official{"zhipu", "secret", "https://z/api/paas/v4/chat/completions", true, OfficialProvider::Zhipu};
  ChatCompletionRequest request_with(std::optional<std::string> format) {
    ChatCompletionRequest r;
    r.model = "google/gemini-3";
    r.messages = {{"user", "hi"}};
    r.api_format = std::move(format);
    return r;
  }
};

TEST_F(StreamRequests, FormatUrlAndHeaders) {
  // For Gemini the "google/" prefix is dropped from the path and the caller's key is sent,
  // trimmed, in place of the route's.
  auto gemini = build_chat_stream_request(request_with("gemini"), platform, " caller ", true);
  ASSERT_TRUE(gemini);
  EXPECT_EQ(gemini->url, "https://p/v1beta/models/gemini-3:streamGenerateContent?alt=sse");
  EXPECT_EQ(gemini->headers.front(), (std::pair<std::string, std::string>{"x-goog-api-key", "caller"}));
  EXPECT_EQ(write_json(gemini->body["generationConfig"]), "{}");
  // With no format named, the last argument set to true leads to Responses. Naming "responses"
  // with it set to false gives the OpenAI format, so the name alone is not enough.
  auto responses = build_chat_stream_request(request_with(std::nullopt), platform, "caller", true);
  EXPECT_EQ(responses->url, "https://p/v1/responses");
  EXPECT_EQ(responses->headers.front().second, "Bearer route-key");
  EXPECT_EQ(build_chat_stream_request(request_with("responses"), platform, "c", false)->format, ChatStreamFormat::OpenAi);
  auto zhipu = build_chat_stream_request(request_with(std::nullopt), official, "c", false);
  // Thinking was left unset in the request, yet the official route states it as disabled.
  EXPECT_EQ(write_json(zhipu->body["thinking"]), R"({"type":"disabled"})");
  EXPECT_FALSE(zhipu->body.contains("reasoning_effort"));
  auto bad_model = request_with("gemini");
  bad_model.model = "x/../../v1/admin?";
  EXPECT_EQ(build_chat_stream_request(bad_model, platform, "c", false).error(), std::string(kModelIdRefusedText));
}

TEST_F(StreamRequests, AnthropicThinkingBudgetsStayBelowMaxTokens) {
  struct Case {
    const char* model;
    std::optional<uint32_t> max_tokens;
    const char* thinking;  // "" when none is sent
  };
  // The budget is the smaller of 10000 and one less than max_tokens, and at least 1024. The
  // default 4096 gives 4095, 20000 gives 10000 and 1025 gives 1024; 1024 would leave 1023, so no
  // thinking is sent. The 4-5 model gets the adaptive form, which carries no budget.
  const Case cases[] = {
      {"claude-sonnet-4-5-20260101", std::nullopt, R"({"type":"adaptive"})"},
      {"claude-sonnet-4", std::nullopt, R"({"budget_tokens":4095,"type":"enabled"})"},
      {"claude-sonnet-4", 20000, R"({"budget_tokens":10000,"type":"enabled"})"},
      {"claude-sonnet-4", 1025, R"({"budget_tokens":1024,"type":"enabled"})"},
      {"claude-sonnet-4", 1024, ""},
  };
  for (const auto& c : cases) {
    auto request = request_with("anthropic");
    request.model = c.model;
    request.max_tokens = c.max_tokens;
    request.enable_thinking = true;
    auto built = build_chat_stream_request(request, platform, "c", false);
    ASSERT_TRUE(built);
    if (std::string(c.thinking).empty()) {
      EXPECT_FALSE(built->body.contains("thinking")) << c.model;
    } else {
      EXPECT_EQ(write_json(built->body["thinking"]), c.thinking) << c.model << " " << c.max_tokens.value_or(0);
    }
    EXPECT_EQ(built->body["max_tokens"], c.max_tokens.value_or(4096));
  }
}

}  // namespace
}  // namespace vz
