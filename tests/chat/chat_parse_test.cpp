// Pure parts of the chat gateway: documents, routes, SSE framing, the four
// stream formats (whole, every two-piece split, byte by byte), web sources.
#include <gtest/gtest.h>

#include "chat/documents.hpp"
#include "chat/native_tool_formats.hpp"
#include "chat/route.hpp"
#include "chat/sse.hpp"
#include "chat/stream_parser.hpp"
#include "chat/streams.hpp"

namespace vz {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

// The returned sink keeps a reference to the vector, so the vector must outlive the parser or call
// that holds the sink. Payloads become text at once, which lets a test compare member order, nulls
// and escapes exactly and not just the values.
EventSink recording(Events& events) {
  return [&events](std::string_view name, const Json& payload) { events.emplace_back(name, write_json(payload)); };
}

// maxTokens has to be a whole number that fits 32 unsigned bits: 4294967295 passes, while
// 4294967296, -1 and 1024.0 are refused. The protocol is required and matched by exact case; it
// may be a bare name or an object with that name and a null value.
TEST(ChatDocuments, ReadingIsStrict) {
  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {R"({"model":"m","messages":[],"tools":[],"protocol":"gemini","maxTokens":4294967295})", true},
      {R"({"model":"m","messages":[],"tools":[],"protocol":{"responses":null}})", true},
      {R"({"model":"m","messages":[],"tools":[]})", false},
      {R"({"model":"m","messages":[],"tools":[],"protocol":"Gemini"})", false},
      {R"({"model":"m","messages":[],"tools":[],"protocol":null})", false},
      {R"({"model":"m","messages":[],"tools":[],"protocol":"gemini","maxTokens":1024.0})", false},
      {R"({"model":"m","messages":[],"tools":[],"protocol":"gemini","maxTokens":-1})", false},
      {R"({"model":"m","messages":[],"tools":[],"protocol":"gemini","maxTokens":4294967296})", false},
  };
  // The rows are all well-formed JSON, so a refusal is expected from decoding. A parse failure
  // would pass through and_then as a missing value too, and the row's text in the message tells
  // which input it was.
  for (const auto& c : cases) {
    auto parsed = parse_json(c.json).and_then([](const Json& v) { return decode_json<NativeToolChatCompletionRequest>(v); });
    EXPECT_EQ(parsed.has_value(), c.ok) << c.json;
  }
  // A request may also come as an array read by position: model, messages, temperature, then the
  // remaining members as null. The message is itself the array ["user"], and its absent content is
  // written back as null.
  auto chat = decode_json<ChatCompletionRequest>(
      Json::parse(R"(["m",[["user"]],1,null,null,null,null,null,null,null,null])"));
  ASSERT_TRUE(chat);
  EXPECT_EQ(*chat->temperature, 1.0f);
  EXPECT_EQ(write_json(chat_messages_json(chat->messages)), R"([{"role":"user","content":null}])");
  // One entry fewer than the array accepted above and the request is refused: missing positions at
  // the end are not filled in with nulls.
  EXPECT_FALSE(decode_json<ChatCompletionRequest>(Json::parse(R"(["m",[],1,null,null,null,null,null,null,null])")));
  // An explicit null is not taken for an empty list, neither in messages nor in tool_calls. The
  // arguments of a call must be JSON text inside a string, so an object in that place is refused
  // as well.
  EXPECT_FALSE(decode_json<ChatCompletionRequest>(Json::parse(R"({"model":"m","messages":null})")));
  EXPECT_FALSE(decode_json<ChatCompletionResponse>(Json::parse(R"({"choices":[{"message":{"tool_calls":null}}]})")));
  EXPECT_FALSE(decode_json<ChatCompletionResponse>(
      Json::parse(R"({"choices":[{"message":{"tool_calls":[{"function":{"arguments":{}}}]}}]})")));
  // An untouched result still writes all its members, with null for what is unset and [] for the
  // calls, so a reader can count on the names being there.
  NativeToolChatResult empty;
  EXPECT_EQ(write_json(encode_json(empty)),
            R"({"requestId":null,"content":null,"toolCalls":[],"finishReason":null,"usage":null,"reasoningContent":null})");
}

TEST(ChatRoute, PlatformKeysProvidersAndOfficialChecks) {
  // The key is trimmed before it is tested for emptiness, so three spaces count as no key, and "
  // k1 \n" below is kept as "k1".
  EXPECT_EQ(resolve_chat_route("   ", std::nullopt, std::nullopt).error(),
            "CHAT_ERROR:API_KEY_NOT_CONFIGURED:No active Quorin AI key is configured");
  EXPECT_EQ(resolve_chat_route(" k1 \n", std::nullopt, std::nullopt)->api_key, "k1");
  // Provider ids are compared exactly: a capital letter or a trailing space makes an id unknown,
  // although the key is trimmed.
  for (const char* id : {"Quorin", "deepseek ", "other"}) {
    EXPECT_EQ(resolve_chat_route("k", std::string(id), std::nullopt).error(),
              "CHAT_ERROR:MODEL_UNAVAILABLE:The selected provider is not enabled");
  }
  // This id is known, so the refusal is now about the credential: an official provider needs a
  // credential id, and the key passed as the first argument does not stand in for it.
  EXPECT_EQ(resolve_chat_route("k", std::string("zhipu"), std::nullopt).error(),
            "CHAT_ERROR:API_KEY_NOT_CONFIGURED:No active official provider credential is selected");
  // Building the route by hand lets the checks run without a stored credential, which
  // resolve_chat_route would ask for.
  ChatRoute official{"deepseek", "s", "e", true, OfficialProvider::DeepSeek};
  ChatCompletionRequest request;
  // Official models are listed by their bare name, so a provider prefix is enough to have the
  // model refused; "deepseek-v4-pro" below passes without one.
  request.model = "deepseek/deepseek-v4-flash";
  EXPECT_EQ(check_official_chat_route(official, request).error(),
            "CHAT_ERROR:MODEL_UNAVAILABLE:The selected official model is not enabled");
  request.model = "deepseek-v4-pro";
  EXPECT_TRUE(check_official_chat_route(official, request));
  request.api_format = "OpenAI";
  EXPECT_EQ(check_official_chat_route(official, request).error(),
            "CHAT_ERROR:MODEL_UNAVAILABLE:The official provider only supports the controlled OpenAI-compatible route");
  // Clearing the format keeps it from being the reason for the next refusal. Attachments and web
  // search are then both set, and the expected text shows that the attachments are what gets
  // reported.
  request.api_format.reset();
  request.has_attachments = true;
  request.web_search = true;
  EXPECT_EQ(check_official_chat_route(official, request).error(),
            "CHAT_ERROR:ATTACHMENT_UNSUPPORTED:The selected official model does not accept attachments");
  Json body = Json::object();
  // An explicit false is written out as "disabled" and not left out of the body.
  request.enable_thinking = false;
  apply_thinking_options(body, request);
  EXPECT_EQ(write_json(body), R"({"thinking":{"type":"disabled"}})");
}

TEST(ChatRoute, EarlierFilePartsBecomeNotes) {
  // The name is taken as Json so that a file part can carry a filename that is no string, here 42;
  // its note falls back to the word "document".
  auto file = [](Json name) { return Json{{"type", "file"}, {"file", {{"file_data", "x"}, {"filename", name}}}}; };
  std::vector<ChatMessage> messages{{"user", Json::array({file("a.pdf"), file(42)})},
                                    {"assistant", "ok"},
                                    {"user", Json::array({file("b.pdf")})}};
  EXPECT_TRUE(messages_have_file_part(messages));
  // Files before the last message turn into text notes that hold just the name, so their data is
  // no longer sent again. The file in the last message has to stay as it is, since it belongs to
  // the question being asked.
  compact_earlier_file_parts(messages);
  EXPECT_EQ(write_json(messages[0].content),
            R"([{"type":"text","text":"[用户发送了文档: a.pdf]"},{"type":"text","text":"[用户发送了文档: document]"}])");
  EXPECT_EQ(messages[2].content[0]["type"], "file");
}

TEST(ChatRoute, ModelIdsThatWouldChangeTheAddressAreRefused) {
  // These ids would end the path early, escape a character, or climb through "." and ".." segments
  // once they are put into a URL. Slashes, colons and dots inside a name remain allowed, as the
  // next list shows.
  for (const char* bad : {"a?b", "a#b", "a%2e", "a\\b", "a b", "a\tb", "../x", "a/./b", "a/..", "\x01"}) {
    EXPECT_EQ(model_path_segment(bad).error(), std::string(kModelIdRefusedText)) << bad;
  }
  for (const char* good : {"google/gemini-3:pro", "gpt-5.1", "a/b/c"}) EXPECT_TRUE(model_path_segment(good)) << good;
  // White space around a key is trimmed, but a line break inside it refuses the whole key, because
  // in a request it would begin another header.
  EXPECT_EQ(*header_key("  sk-1 \n"), "sk-1");
  EXPECT_FALSE(header_key("sk\r\nX-Evil: 1"));
}

TEST(ChatNumbers, TemperaturesAndBodySizes) {
  // 0.2f is not exactly 0.2. For "zhipu" the short decimal is written; for the other two providers
  // the float is widened to a double first, which shows its rounding: 0.20000000298023224 and
  // 0.699999988079071.
  EXPECT_EQ(write_json(native_tool_temperature_value("zhipu", 0.2f)), "0.2");
  EXPECT_EQ(write_json(native_tool_temperature_value("quorin", 0.2f)), "0.20000000298023224");
  EXPECT_EQ(write_json(native_tool_temperature_value("deepseek", 0.7f)), "0.699999988079071");
  // The limit is inclusive: 10485760 is 10 * 1024 * 1024 bytes and passes, and one byte more is
  // refused.
  EXPECT_TRUE(check_stream_body_size(10485760));
  EXPECT_EQ(check_stream_body_size(10485761).error(),
            "请求体过大 (10MB)，请减少文档数量或使用更小的文件。建议：新建对话后再发送文档。");
}

// Each event as "type|last id|data"; an event the body's clean end dispatched is marked "(end) ".
std::vector<std::string> sse_events_of(const std::vector<std::string>& blocks) {
  // One reader takes all the blocks in order, so a line, a character or a line end may begin in
  // one block and finish in the next.
  SseEventReader reader;
  std::vector<std::string> events;
  // The text is copied into strings inside the callback, so nothing depends on the event after the
  // call returns. Returning true asks the reader to go on; false would stop it.
  auto record = [&](std::string_view mark) {
    return [&events, mark](const SseEvent& e) {
      events.push_back(std::string(mark) + std::string(e.type) + "|" + std::string(e.last_event_id) + "|" +
                       std::string(e.data));
      return true;
    };
  };
  for (const auto& block : blocks) EXPECT_TRUE(reader.feed(block, record("")));
  // An event still waiting for its blank line is delivered here and not by feed. The mark makes
  // the difference visible in the expected lists.
  reader.finish(record("(end) "));
  return events;
}

TEST(SseEvents, ReadAsTheEventStreamFormatSaysWholeSplitAndByteByByte) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> events;
  };
  // With two byte-order marks the first is dropped and the second becomes part of the field name,
  // so that line is unknown and only "b" arrives. Two empty data lines join to a single line feed.
  // The id row needs the s suffix, since a plain literal would end at its NUL. Literals are broken
  // after \xBF because the "da" of "data" would otherwise be read as more hex digits.
  const std::vector<Case> cases{
      {"one space after the colon is dropped", "data: a\n\n", {"message||a"}},
      {"no space after the colon", "data:a\n\n", {"message||a"}},
      {"only the first space is dropped", "data:  a \n\n", {"message|| a "}},
      {"a colon in the value stays", "data: a:b\n\n", {"message||a:b"}},
      {"data lines are joined with a line feed", "data: a\ndata:\ndata: b\n\n", {"message||a\n\nb"}},
      {"a field name alone has an empty value", "data\n\ndata\ndata\n\n", {"message||", "message||\n"}},
      {"CRLF line ends", "data: a\r\n\r\ndata: b\r\n\r\n", {"message||a", "message||b"}},
      {"CR line ends", "data: a\r\rdata: b\r\r", {"message||a", "message||b"}},
      {"mixed line ends", "data: a\rdata: b\r\ndata: c\n\r\n", {"message||a\nb\nc"}},
      {"a leading byte-order mark", "\xEF\xBB\xBF" "data: a\n\n", {"message||a"}},
      {"only one byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "data: a\n\ndata: b\n\n", {"message||b"}},
      {"a mark later is part of the line", "data: a\n\n\xEF\xBB\xBF" "data: b\n\n", {"message||a"}},
      {"comments", ":\n: data: x\ndata: a\n:c\n\n", {"message||a"}},
      {"unknown and mis-cased fields", "foo: x\nDATA: y\n data: z\ndata : w\ndata: a\n\n", {"message||a"}},
      {"event names, reset after each event", "event: add\ndata: a\n\ndata: b\n\nevent:\ndata: c\n\n",
       {"add||a", "message||b", "message||c"}},
      {"an event without data is dropped with its name", "event: x\n\ndata: a\n\n", {"message||a"}},
      {"blank lines alone dispatch nothing", "\n\n\r\n\rdata: a\n\n\n\n", {"message||a"}},
      {"the last id is kept across events", "id: 1\ndata: a\n\ndata: b\n\nid\ndata: c\n\n",
       {"message|1|a", "message|1|b", "message||c"}},
      {"an id holding NUL is ignored", "id: 1\ndata: a\n\nid: 2\0x\ndata: b\n\n"s,
       {"message|1|a", "message|1|b"}},
      {"retry and other fields do not make an event", "retry: 10\n\nretry: x\nid: 3\n\n", {}},
      {"the value's white space is its own", "data: \t[DONE] \n\n", {"message||\t[DONE] "}},
      {"characters split anywhere and invalid bytes", "data: 中文\xFF\n\n", {"message||中文\xEF\xBF\xBD"}},
      {"a last event without its blank line", "data: a\n\ndata: b", {"message||a", "(end) message||b"}},
      {"a last line ended but no blank line", "event: e\ndata: b\r", {"(end) e||b"}},
  };
  for (const auto& c : cases) {
    const auto whole = sse_events_of({c.body});
    EXPECT_EQ(whole, c.events) << c.name;
    // Cuts run from 1 to size - 1 so that neither piece is empty; the 8 bytes of "data:a\n\n" give
    // 7 splits. Some cuts fall between CR and LF, where the pair must still count as one line end,
    // and some fall inside a multi-byte character.
    for (size_t cut = 1; cut < c.body.size(); ++cut) {
      EXPECT_EQ(sse_events_of({c.body.substr(0, cut), c.body.substr(cut)}), c.events) << c.name << " cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char ch : c.body) bytes.emplace_back(1, ch);
    EXPECT_EQ(sse_events_of(bytes), c.events) << c.name << " byte by byte";
  }
}

TEST(SseEvents, RetryStopAndTheCap) {
  SseEventReader reader;
  int seen = 0;
  // The callback answers true for the first event and false for the second, which stops the reader
  // in the middle of a block.
  auto count = [&](const SseEvent&) { return ++seen < 2; };
  // Stopping is no failure, so feed still succeeds. The retry value stays 1500 because "2x" is not
  // a number and that line is ignored.
  EXPECT_TRUE(reader.feed("retry: 1500\nretry: 2x\ndata: a\n\ndata: b\n\ndata: c\n\n", count));
  EXPECT_EQ(reader.retry_ms(), 1500u);
  EXPECT_EQ(seen, 2);  // stopped at the second event: the rest is dropped
  EXPECT_TRUE(reader.stopped());
  EXPECT_TRUE(reader.feed("data: d\n\n", count));
  EXPECT_EQ(seen, 2);

  const auto none = [](const SseEvent&) { return true; };
  SseEventReader line;
  // "data: " takes 6 bytes, so this unfinished line fills the cap of 8388608 exactly. The single
  // byte that follows goes over it, though no line has ended yet.
  EXPECT_TRUE(line.feed("data: " + std::string(kMaxPendingSseEventBytes - 6, 'a'), none));
  EXPECT_EQ(line.feed("a", none).error(), "event exceeds 8388608 bytes");
  // Many short data lines of one event count together.
  SseEventReader lines;
  // A piece is 6 + 1048576 + 1 = 1048583 bytes, so eight of them make 8388664, already over the
  // cap. Counted by payload alone, eight would just reach it, and the ninth settles the matter by
  // either count. The loop ends at the first failure.
  const std::string piece = "data: " + std::string(1024 * 1024, 'a') + "\n";
  Status fed = ok();
  for (int i = 0; i < 9 && fed; ++i) fed = lines.feed(piece, none);
  EXPECT_FALSE(fed);
}

// One stream body in a given format and the events it must produce, however the body is cut into
// blocks.
struct FormatFixture {
  ChatStreamFormat format;
  std::string body;
  std::vector<std::string> expected;  // event name and payload, in order
};

TEST(ChatStreamParser, EachFormatGivesTheSameEventsWholeSplitAndByteByByte) {
  const std::string id = "r";
  // OpenAI: a delta with text and reasoning gives two chunks, text first, and usage waits for the
  // done chunk. Anthropic: the type comes from the data and not the event name, and a missing
  // input count is 0, so the total is 12. Gemini: a thinking marker precedes the first thought,
  // and the total is 2 + 5 = 7. Responses: the full text in the completed event is not sent twice,
  // and missing counts stay null.
  std::vector<FormatFixture> fixtures{
      {ChatStreamFormat::OpenAi,
       "data: {\"choices\":[{\"delta\":{\"content\":\"你好\",\"reasoning_content\":\"想\"}}]}\n\n"
       "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4,\"total_tokens\":7}}\n\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}],\"x\":{\"url\":\"https://b\",\"title\":\"B\"}}\n\n"
       "data: [DONE]\n\n",
       {R"(chat-stream-chunk {"request_id":"r","content":"你好","done":false,"error":null,"usage":null,"reasoning":null})",
        R"(chat-stream-chunk {"request_id":"r","content":"","done":false,"error":null,"usage":null,"reasoning":"想"})",
        R"(chat-stream-web-search {"request_id":"r","status":"executed","sources":[{"url":"https://b","title":"B"}]})",
        R"(chat-stream-chunk {"request_id":"r","content":"","done":false,"error":null,"usage":null,"reasoning":null})",
        R"(chat-stream-chunk {"request_id":"r","content":"","done":true,"error":null,"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7},"reasoning":null})"}},
      {ChatStreamFormat::Anthropic,
       "event: x\ndata: {\"type\":\"content_block_start\",\"content_block\":{\"type\":\"thinking\"}}\n\n"
       "event: content_block_delta\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"字\"}}\n\n"
       "data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":12},\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
       "data: {\"type\":\"message_stop\"}\n\n",
       {std::string("chat-stream-chunk {\"request_id\":\"r\",\"content\":\"\",\"done\":false,\"error\":null,\"usage\":null,"
                    "\"reasoning\":\"\\u0000THINKING_START\"}"),
        R"(chat-stream-chunk {"request_id":"r","content":"字","done":false,"error":null,"usage":null,"reasoning":null})",
        R"(chat-stream-chunk {"request_id":"r","content":"","done":true,"error":null,"usage":{"prompt_tokens":0,"completion_tokens":12,"total_tokens":12},"reasoning":null})"}},
      {ChatStreamFormat::Gemini,
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"t\",\"thought\":true},{\"text\":\"答\"}]},"
       "\"finishReason\":\"STOP\"}],\"usageMetadata\":{\"promptTokenCount\":2,\"candidatesTokenCount\":5}}\r\n\r\n",
       {std::string("chat-stream-chunk {\"request_id\":\"r\",\"content\":\"\",\"done\":false,\"error\":null,\"usage\":null,"
                    "\"reasoning\":\"\\u0000THINKING_START\"}"),
        R"(chat-stream-chunk {"request_id":"r","content":"","done":false,"error":null,"usage":null,"reasoning":"t"})",
        R"(chat-stream-chunk {"request_id":"r","content":"答","done":false,"error":null,"usage":null,"reasoning":null})",
        R"(chat-stream-chunk {"request_id":"r","content":"","done":true,"error":null,"usage":{"prompt_tokens":2,"completion_tokens":5,"total_tokens":7},"reasoning":null})"}},
      {ChatStreamFormat::Responses,
       "data: {\"type\":\"response.output_text.delta\",\"delta\":\"文\"}\n\n"
       "data: {\"type\":\"response.completed\",\"response\":{\"output_text\":\"文\",\"usage\":{\"total_tokens\":9}}}\n\n",
       {R"(chat-stream-chunk {"request_id":"r","content":"文","done":false,"error":null,"usage":null,"reasoning":null})",
        R"(chat-stream-chunk {"request_id":"r","content":"","done":true,"error":null,"usage":{"prompt_tokens":null,"completion_tokens":null,"total_tokens":9},"reasoning":null})"}},
  };
  // One answer in each framing a valid stream may use gives the same chunks.
  const std::string a = R"({"choices":[{"delta":{"content":"a"}}]})";
  const std::string b = R"({"choices":[{"delta":{"content":"b"}}]})";
  const std::vector<std::string> ab{
      R"(chat-stream-chunk {"request_id":"r","content":"a","done":false,"error":null,"usage":null,"reasoning":null})",
      R"(chat-stream-chunk {"request_id":"r","content":"b","done":false,"error":null,"usage":null,"reasoning":null})",
      R"(chat-stream-chunk {"request_id":"r","content":"","done":true,"error":null,"usage":null,"reasoning":null})"};
  // Three data lines of one event are joined with line feeds. In the fourth body the breaks fall
  // between JSON tokens, where white space is allowed, so the joined text still parses.
  for (const std::string& body : {
           "data:" + a + "\n\ndata:" + b + "\n\ndata:[DONE]\n\n",                                // no space after the colon
           "\xEF\xBB\xBF" "data: " + a + "\n\ndata: " + b + "\n\ndata: [DONE]\n\n",                  // a leading byte-order mark
           "data: " + a + "\r\rdata: " + b + "\r\rdata: [DONE]\r\r",                                 // CR line ends
           "data: {\"choices\":\r\ndata: [{\"delta\":\ndata: {\"content\":\"a\"}}]}\n\ndata: " + b + "\n\ndata: [DONE]\n\n",  // one event, three lines
           ": ping\nevent: chunk\nid: 1\nretry: 50\ntrace: 9\ndata: " + a + "\n\n:\n\ndata: " + b + "\n\ndata: [DONE]\n\n",
       }) {
    fixtures.push_back({ChatStreamFormat::OpenAi, body, ab});
  }
  for (const auto& fixture : fixtures) {
    // A new parser and event list for each run keep one split from leaving state behind for the
    // next.
    auto run = [&](const std::vector<std::string>& blocks) {
      Events events;
      ChatStreamParser parser(id, fixture.format, "m", false, recording(events));
      ParseOutcome outcome;
      for (const auto& b : blocks) {
        outcome = parser.feed(b);
        // Feeding ends with the first state other than Continue, and finish is called only for a
        // stream that has not ended by then.
        if (outcome.state != ParseState::Continue) break;
      }
      if (outcome.state == ParseState::Continue) outcome = parser.finish();
      // The lambda returns a value, so this has to be an EXPECT: a failing ASSERT returns without
      // one and would not compile here.
      EXPECT_EQ(outcome.state, ParseState::Completed);
      std::vector<std::string> out;
      for (const auto& [name, payload] : events) out.push_back(name + " " + payload);
      return out;
    };
    const auto name = chat_stream_format_name(fixture.format);
    EXPECT_EQ(run({fixture.body}), fixture.expected) << name << " " << fixture.body;
    for (size_t cut = 1; cut < fixture.body.size(); ++cut) {
      // ASSERT ends the test at the first bad cut, so one fault in the parser does not print a
      // message for each remaining position.
      ASSERT_EQ(run({fixture.body.substr(0, cut), fixture.body.substr(cut)}), fixture.expected) << name << " " << cut;
    }
    std::vector<std::string> bytes;
    for (char c : fixture.body) bytes.emplace_back(1, c);
    EXPECT_EQ(run(bytes), fixture.expected) << name;
  }
}

TEST(ChatStreamParser, GeminiMalformedCallAndDone) {
  Events events;
  ChatStreamParser parser("r", ChatStreamFormat::Gemini, "m", false, recording(events));
  // This finish reason is a failure even with no content in the candidate. The reason goes into
  // the outcome's error, along with a sentence that explains it.
  auto outcome = parser.feed("data: {\"candidates\":[{\"finishReason\":\"MALFORMED_FUNCTION_CALL\"}]}\n\n");
  EXPECT_EQ(outcome.state, ParseState::Failed);
  EXPECT_EQ(outcome.error, "Gemini API stopped with MALFORMED_FUNCTION_CALL: Gemini returned a malformed function call");
  Events done_events;
  ChatStreamParser done("r", ChatStreamFormat::Gemini, "m", false, recording(done_events));
  // "[DONE]" completes a Gemini stream that had no candidate at all. Two events follow, and the
  // first reports a null finish reason.
  EXPECT_EQ(done.feed("data: [DONE]\n\n").state, ParseState::Completed);
  ASSERT_EQ(done_events.size(), 2u);
  EXPECT_EQ(done_events[0].second, R"({"request_id":"r","finish_reason":null})");
}

TEST(WebSearchSources, WalkSortAndRepeats) {
  struct Case {
    const char* event;
    const char* sent;  // "" when nothing is sent
  };
  const Case cases[] = {
      {R"({"a":{"b":{"uri":"https://x","title":"X"}}})", R"([{"url":"https://x","title":"X"}])"},
      {R"({"url":"ftp://x","uri":"https://y"})", ""},
      {R"({"url":"HTTPS://x"})", ""},
      {R"({"url":"http://x","title":5})", R"([{"url":"http://x"}])"},
      {R"([{"url":"https://b"},{"url":"https://a","title":"TA"},{"url":"https://b","title":"TB"}])",
       R"([{"url":"https://a","title":"TA"},{"url":"https://b"}])"},
  };
  for (const auto& c : cases) {
    Events events;
    emit_chat_stream_web_search(recording(events), "r", Json::parse(c.event));
    // An empty expectation means that no event is sent at all, not one with an empty list of
    // sources.
    if (std::string(c.sent).empty()) {
      EXPECT_TRUE(events.empty()) << c.event;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.event;
      EXPECT_EQ(events[0].second, std::string(R"({"request_id":"r","status":"executed","sources":)") + c.sent + "}");
    }
  }
}

}  // namespace
}  // namespace vz
