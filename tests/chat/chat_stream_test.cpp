// The streaming and one-shot chat commands against a loopback provider: every
// ending with its events, aborts at any moment, exact texts, the mended faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>

#include "ai/platform_api.hpp"
#include "chat/one_shot.hpp"
#include "chat/route.hpp"
#include "chat/streams.hpp"
#include "platform/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/loopback_chat_provider.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

using namespace std::chrono_literals;
using test::ScriptedAnswer;
using test::ScriptEnd;

// Agent tool calls and ordinary chat use different paths on the same origin, so a script set for
// one does not answer the other.
constexpr const char* kAgentPath = "/api/v1/chat/completions";
constexpr const char* kChatPath = "/v1/chat/completions";

// The sink may be called from several stream threads at once, so it stores payloads under the
// mutex. It holds a pointer to the recorder, which therefore must outlive the streams. Event names
// are dropped, and payloads of different events share one list.
struct Recorder {
  std::mutex mutex;
  std::vector<Json> chunks;
  EventSink sink() {
    return [this](std::string_view, const Json& payload) {
      std::lock_guard lock(mutex);
      chunks.push_back(payload);
    };
  }
  // Copies are returned, so the caller can inspect them after the lock is released. The filter
  // expects payloads that carry a "done" member.
  std::vector<Json> done_chunks() {
    std::lock_guard lock(mutex);
    std::vector<Json> out;
    for (const auto& c : chunks) {
      if (c["done"] == true) out.push_back(c);
    }
    return out;
  }
};

class ChatStreams : public ::testing::Test {
 protected:
  // The platform origin is set from the provider of the current test, so requests reach this
  // test's own server and not that of an earlier one.
  void SetUp() override { set_platform_api_origin(provider.origin()); }
  NativeToolChatCompletionRequest agent_request() {
    NativeToolChatCompletionRequest request;
    request.model = "m";
    request.messages = {Json{{"role", "user"}, {"content", "hi"}}};
    return request;
  }
  // Runs through here share the fixture's recorder, which is why tests with several streams tell
  // them apart by request id.
  Result<std::string> run_agent(const std::string& id) {
    return agent_tool_chat_completion_stream(recorder.sink(), "key", agent_request(), id);
  }
  test::LoopbackChatProvider provider;
  Recorder recorder;
};

// The blank line after the data line is what makes the event complete.
std::string sse(const Json& event) { return "data: " + write_json(event) + "\n\n"; }

TEST_F(ChatStreams, AgentStreamRebuildsChineseTextAndToolCalls) {
  // The call's arguments come in two deltas with the same index, and only the first carries the id
  // and name. The finish reason and the usage arrive in separate events, the latter with no
  // choices, and both have to be remembered until the end.
  const std::string text =
      sse({{"choices", {{{"delta", {{"content", "你好，世界"}}}}}}}) +
      sse({{"choices", {{{"delta", {{"tool_calls", {{{"index", 0}, {"id", "c1"}, {"function", {{"name", "add"}, {"arguments", "{\"a\":"}}}}}}}}}}}}) +
      sse({{"choices", {{{"delta", {{"tool_calls", {{{"index", 0}, {"function", {{"arguments", "1}"}}}}}}}}}}}}) +
      sse({{"choices", {{{"delta", Json::object()}, {"finish_reason", "tool_calls"}}}}}) +
      sse({{"choices", Json::array()}, {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 2}, {"total_tokens", 3}}}}) +
      "data: [DONE]";  // no blank line at the end: still a whole answer
  // The same stream with a byte-order mark, CR line ends and no space after the colons.
  std::string framed = "\xEF\xBB\xBF" + text;
  // In "data: " the space is the sixth character, so at + 5 erases just that. The next search from
  // the same place no longer matches there and moves on to the following line.
  for (size_t at = 0; (at = framed.find("data: ", at)) != std::string::npos;) framed.erase(at + 5, 1);
  // Line feeds can be replaced throughout because JSON text holds them only in escaped form, so no
  // payload changes.
  std::replace(framed.begin(), framed.end(), '\n', '\r');
  for (const std::string& body : {text, framed}) {
    Recorder local;
    // Small writes make lines and characters arrive in pieces, so the host has to put them
    // together before it reads an event.
    provider.script(kAgentPath, ScriptedAnswer{200, "text/event-stream", test::split_writes(body, 7)});
    auto answer = agent_tool_chat_completion_stream(local.sink(), "key", agent_request(), std::string("a1"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "a1");
    std::string content;
    std::string arguments;
    // The pieces are joined in the order in which they arrived: "{\"a\":" and "1}" become {"a":1}.
    // The done chunk takes part too, but its text and its list of calls are empty.
    for (const auto& c : local.chunks) {
      content += c["content"].get<std::string>();
      for (const auto& d : c["tool_call_delta"]) arguments += d["arguments"].get<std::string>();
    }
    EXPECT_EQ(content, "你好，世界");
    EXPECT_EQ(arguments, "{\"a\":1}");
    auto done = local.done_chunks();
    // A single done chunk carries both the finish reason and the usage gathered earlier, and
    // repeats none of the text.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(write_json(done[0]),
              R"({"request_id":"a1","content":"","reasoning":null,"tool_call_delta":[],"done":true,"error":null,)"
              R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3},"finish_reason":"tool_calls"})");
  }
  // A finished stream has to leave the registry, or its id would be refused as still active the
  // next time.
  EXPECT_EQ(agent_tool_stream_registry().size(), 0u);
  const auto sent = Json::parse(provider.requests().back().body);
  EXPECT_EQ(sent["tool_choice"], "auto");
  EXPECT_EQ(provider.requests().back().authorization, "Bearer key");
}

TEST_F(ChatStreams, AgentStreamEndings) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    bool fails;
    std::string error;
  };
  const std::string page(5000, 'x');
  // A body that ends without "[DONE]" and a broken connection both return normally and report the
  // error in the done chunk. A refused request also returns the error itself. Its 5000-character
  // page is cut to 2000, so an error page cannot flood the message.
  const std::vector<Case> cases{
      {"cut without done", {200, "text/event-stream", {{sse({{"choices", {{{"delta", {{"content", "a"}}}}}}})}}},
       false, "Stream ended unexpectedly"},
      {"refused", {401, "text/html", {{page}}}, true, "API error (401 Unauthorized): " + page.substr(0, 2000)},
      {"reset", {200, "text/event-stream", {{"data: {\"choices\":[]}\n"}}, ScriptEnd::Cut}, false, ""},
  };
  for (const auto& c : cases) {
    Recorder local;
    provider.script(kAgentPath, c.answer);
    auto answer = agent_tool_chat_completion_stream(local.sink(), "key", agent_request(), std::string("e"));
    EXPECT_EQ(!answer.has_value(), c.fails) << c.name;
    auto done = local.done_chunks();
    // Whichever way a stream ends, the page gets one done chunk: with none it would wait on, and
    // with two it would end twice.
    ASSERT_EQ(done.size(), 1u) << c.name;
    // An empty text means that the exact error is not compared. For the reset it depends on the
    // network layer, so only its beginning is checked further down.
    if (!c.error.empty()) {
      EXPECT_EQ(done[0]["error"], c.error) << c.name;
    }
    if (c.fails) {
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
    if (c.name == std::string("reset")) {
      EXPECT_TRUE(done[0]["error"].get<std::string>().starts_with("Stream error: "));
    }
    EXPECT_EQ(agent_tool_stream_registry().size(), 0u);
  }
}

// A runaway answer was read to its end and handed on whole; past the cap the stream now ends with
// one failure chunk, and nothing after the cap reaches the page.
TEST_F(ChatStreams, AgentStreamOutputPastItsCapEndsTheStream) {
  struct Case {
    const char* name;
    std::string piece;  // one delta's content or argument text
    bool as_arguments;
  };
  const std::vector<Case> cases{
      {"answer text", std::string(1024 * 1024, 'a'), false},
      {"tool-call arguments", std::string(1024 * 1024, '1'), true},
  };
  for (const auto& c : cases) {
    std::vector<test::ScriptedWrite> writes;
    // Rounding down and adding two guarantees more output than the cap allows. If the cap were 8
    // pieces, 10 would be written, so the stream is still sending when the limit is met.
    const size_t pieces = kMaxAgentStreamOutputBytes / c.piece.size() + 2;
    for (size_t i = 0; i < pieces; ++i) {
      const Json call = {{"index", 0}, {"id", "c1"}, {"function", {{"name", "note"}, {"arguments", c.piece}}}};
      // Text and arguments are sent by the same loop because both count against the cap.
      // Json::array keeps the single call wrapped in a list.
      const Json delta = c.as_arguments ? Json{{"tool_calls", Json::array({call})}} : Json{{"content", c.piece}};
      writes.push_back({sse({{"choices", {{{"delta", delta}}}}})});
    }
    // The normal ending is still scripted after the excess, so a host that read on would give
    // itself away with a second or different done chunk.
    writes.push_back({"data: [DONE]\n\n"});
    provider.script(kAgentPath, ScriptedAnswer{200, "text/event-stream", writes});
    Recorder local;
    auto answer = agent_tool_chat_completion_stream(local.sink(), "key", agent_request(), std::string("big"));
    // Reaching the cap does not fail the call; the failure is reported through the done chunk.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    size_t forwarded = 0;
    for (const auto& chunk : local.chunks) {
      forwarded += chunk["content"].get<std::string>().size();
      for (const auto& d : chunk["tool_call_delta"]) forwarded += d["arguments"].get<std::string>().size();
    }
    // Equality checks both sides: nothing beyond the cap is passed on, and nothing below it is
    // lost.
    EXPECT_EQ(forwarded, kMaxAgentStreamOutputBytes) << c.name;
    auto done = local.done_chunks();
    ASSERT_EQ(done.size(), 1u) << c.name;
    // The code comes first, followed by a colon and the readable text, so the kind of failure can
    // be recognised from the start of the string.
    EXPECT_EQ(done[0]["error"], std::string(kAgentStreamOutputTooLargeCode) + ":The streamed model output exceeds " +
                                    std::to_string(kMaxAgentStreamOutputBytes) + " bytes")
        << c.name;
    EXPECT_EQ(agent_tool_stream_registry().size(), 0u);
  }
}

// Each event read as the page should get it, whichever way the host reads it: the common ones
// without building their value, the rest (tool calls, usage, anything unusual) whole.
TEST_F(ChatStreams, AgentStreamEventsReachThePageAsTheirValuesSay) {
  struct Case {
    std::string event;  // one data line's text
    std::vector<std::string> deltas;  // "content|reasoning" of each chunk handed on; "~" for no reasoning
    // Both defaults are the JSON text null, since most rows neither finish nor report usage.
    std::string finish_reason = "null";
    std::string usage = "null";
  };
  // Forty nested arrays in an unrelated member check that skipping a deep value does not lose the
  // text that follows it.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const std::vector<Case> cases{
      {R"({"choices":[{"delta":{"content":"a"}}]})", {"a|~"}},
      {R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":)"
       R"({"role":"assistant","content":"\"q\"\n\u4e2d\ud83d\ude00 文"},"logprobs":null,"finish_reason":null}]})",
       {"\"q\"\n中😀 文|~"}},
      {R"({"choices":[{"delta":{"reasoning_content":"think","content":""}}]})", {"|think"}},
      {R"({"choices":[{"delta":{"reasoning_content":""}}]})", {"|"}},
      {R"({"choices":[{"delta":{"content":null}}]})", {}},
      {R"({"choices":[{"delta":{"content":5,"reasoning_content":["x"]}}]})", {}},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", {}},
      {R"({"id":1,"id":2,"choices":[{"delta":{"content":"a"}}]})", {}},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", {"a|~"}},
      {R"({"choices":["x",{"delta":{"content":"b"}}]})", {}},
      {R"({"choices":{"delta":{"content":"a"}}})", {}},
      {R"({"choices":[{"delta":"a"}]})", {}},
      {R"({"choices":[]})", {}},
      {R"([{"choices":[{"delta":{"content":"a"}}]}])", {}},
      {R"({"choices":[{"delta":{"content":"end"},"finish_reason":"stop"}]})", {"end|~"}, R"("stop")"},
      {R"({"choices":[{"delta":{},"finish_reason":""}]})", {}},
      {R"({"choices":[{"finish_reason":"length"}]})", {}, R"("length")"},
      {R"({"created":123456789012345678901234567890,"choices":[{"delta":{"content":"big"}}]})", {"big|~"}},
      {"{\"x\":\"\xC3\x28\",\"choices\":[{\"delta\":{\"content\":\"a\"}}]}", {"a|~"}},
      {R"({"choices":[{"delta":{"content":"\ud800"}}]})", {}},
      {R"({"choices":[{"delta":{"content":"a"}}]} x)", {}},
      {R"({"choices":[{"delta":{"cont\u0065nt":"e"}}]})", {"e|~"}},
      {R"({"x":)" + deep + R"(,"choices":[{"delta":{"content":"deep"}}]})", {"deep|~"}},
      {R"({"choices":[{"delta":{"content":"u"}}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})",
       {"u|~"}, "null", R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":3})"},
      {R"({"choices":[{"delta":{"content":"n"}}],"usage":null})", {"n|~"}},
      {R"({"choices":[{"delta":{"content":"t","tool_calls":null}}]})", {"t|~"}},
  };
  for (const auto& c : cases) {
    Recorder local;
    // "[DONE]" follows the tested event, so an event that is dropped must leave the stream running
    // to its ordinary end.
    provider.script(kAgentPath, ScriptedAnswer{200, "text/event-stream", {{"data: " + c.event + "\n\ndata: [DONE]\n\n"}}});
    auto answer = agent_tool_chat_completion_stream(local.sink(), "key", agent_request(), std::string("p"));
    ASSERT_TRUE(answer) << c.event << ": " << answer.error();
    std::vector<std::string> deltas;
    for (const auto& chunk : local.chunks) {
      // The done chunk is checked separately below; counting it here would add an empty delta to
      // each row.
      if (chunk["done"] == true) continue;
      EXPECT_EQ(chunk["request_id"], "p");
      EXPECT_EQ(chunk["tool_call_delta"], Json::array()) << c.event;
      // Reasoning that is null becomes "~", so that it can be told from reasoning that is an empty
      // string.
      deltas.push_back(chunk["content"].get<std::string>() + "|" +
                       (chunk["reasoning"].is_null() ? "~" : chunk["reasoning"].get<std::string>()));
    }
    EXPECT_EQ(deltas, c.deltas) << c.event;
    auto done = local.done_chunks();
    ASSERT_EQ(done.size(), 1u) << c.event;
    EXPECT_EQ(write_json(done[0]["finish_reason"]), c.finish_reason) << c.event;
    EXPECT_EQ(write_json(done[0]["usage"]), c.usage) << c.event;
  }
}

TEST_F(ChatStreams, AbortOnASilentServerEndsAtOnceWithOneCancellationChunk) {
  // One delta is sent and then nothing, with the connection left open. The first chunk thus proves
  // that the stream is running and registered before the abort.
  provider.script(kAgentPath, ScriptedAnswer{200, "text/event-stream", {{sse({{"choices", {{{"delta", {{"content", "a"}}}}}}})}}, ScriptEnd::Silent});
  auto running = std::async(std::launch::async, [&] { return run_agent("s1"); });
  while (recorder.chunks.empty()) std::this_thread::sleep_for(1ms);
  // An id that is in use is refused at once, and the refusal adds no chunk, as the single done
  // chunk below confirms.
  auto duplicate = run_agent("s1");
  EXPECT_EQ(duplicate.error(), "An agent tool stream with request id s1 is already active");
  // Aborting twice checks that the second call neither fails nor causes another cancellation
  // chunk.
  abort_agent_tool_chat_stream("s1");
  abort_agent_tool_chat_stream("s1");
  // The server stays silent and the stream has no idle time-out: only the abort's wake-up can end it.
  ASSERT_EQ(running.wait_for(test::kTestWait), std::future_status::ready);
  // A cancelled stream still returns its id as a success; the cancellation is told by the done
  // chunk's error.
  EXPECT_EQ(*running.get(), "s1");
  auto done = recorder.done_chunks();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["error"], "cancelled");
  EXPECT_EQ(agent_tool_stream_registry().size(), 0u);
}

TEST_F(ChatStreams, TwoHundredStreamsAbortedAtRandomMomentsEndOnceEach) {
  // Twenty writes with a delay of 1 ms each last about 20 ms, while the aborts come after 0 to
  // 29.999 ms. Some therefore strike before or during the answer and others after it has ended.
  std::vector<test::ScriptedWrite> writes;
  for (int i = 0; i < 20; ++i) writes.push_back({sse({{"choices", {{{"delta", {{"content", "片"}}}}}}}), 1ms});
  writes.push_back({"data: [DONE]\n"});
  provider.script(kAgentPath, ScriptedAnswer{200, "text/event-stream", writes});
  // A fixed seed gives the same delays on each run, though the threads still interleave
  // differently.
  std::mt19937 random(7);
  std::vector<std::future<Result<std::string>>> runs;
  for (int i = 0; i < 200; ++i) {
    const std::string id = "r" + std::to_string(i);
    runs.push_back(std::async(std::launch::async, [this, id] { return run_agent(id); }));
    const auto delay = std::chrono::microseconds(random() % 30000);
    // The thread is detached and holds copies of the id and the delay, so it touches nothing of
    // the test if it wakes late. An abort for a stream that has already ended must have no effect.
    std::thread([id, delay] {
      std::this_thread::sleep_for(delay);
      abort_agent_tool_chat_stream(id);
    }).detach();
    // Streams are collected in groups of 16 to limit how many run together. 200 is 12 * 16 + 8, so
    // the last 8 are collected after the loop.
    if (runs.size() >= 16) {
      for (auto& r : runs) {
        auto answer = r.get();
        EXPECT_TRUE(answer) << answer.error();
      }
      runs.clear();
    }
  }
  // An abort is not an error for the caller, so each run has to succeed whatever moment it was
  // stopped at.
  for (auto& r : runs) EXPECT_TRUE(r.get());
  std::map<std::string, int> done_per_stream;
  for (const auto& c : recorder.done_chunks()) ++done_per_stream[c["request_id"].get<std::string>()];
  // 200 different ids, each counted once, rule out both a stream without an ending and one that
  // ended by its answer and by the abort as well.
  EXPECT_EQ(done_per_stream.size(), 200u);
  for (const auto& [id, count] : done_per_stream) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(agent_tool_stream_registry().size(), 0u);
}

TEST_F(ChatStreams, AgentPreparationFailures) {
  auto request = agent_request();
  // The key is empty too, but the blank model is what gets reported: the model is checked before
  // the key.
  request.model = "  ";
  EXPECT_EQ(agent_tool_chat_completion_stream(recorder.sink(), "", request, std::nullopt).error(),
            "CHAT_ERROR:MODEL_UNAVAILABLE:A model is required");
  request = agent_request();
  request.protocol = NativeToolProtocol::Responses;
  EXPECT_EQ(agent_tool_chat_completion_stream(recorder.sink(), "k", request, std::nullopt).error(),
            "NATIVE_TOOL_STREAM_PROTOCOL_UNSUPPORTED:Streaming is only implemented for the verified "
            "chat-completions native tool protocol");
  // Failures before the stream starts are told by the return value alone. No done chunk is sent
  // and the provider is not contacted, unlike a request that the provider refuses.
  EXPECT_TRUE(recorder.chunks.empty());
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(ChatStreams, ChatStreamAnswersWithItsIdAndEvents) {
  provider.script(kChatPath, ScriptedAnswer{200, "text/event-stream",
                                            {{sse({{"choices", {{{"delta", {{"content", "好"}}}}}}}) + "data: [DONE]\n"}}});
  ChatCompletionRequest request;
  request.model = "m";
  request.messages = {{"user", "hi"}};
  // With web search on, a "requested" event comes before the answer, which makes three payloads
  // here and not two.
  request.web_search = true;
  auto answer = chat_completion_stream(recorder.sink(), " key ", request, std::nullopt, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  // No id was given, so one is made; 36 is the length of a UUID in text form, 32 hex digits and 4
  // hyphens.
  EXPECT_EQ(answer->size(), 36u);
  ASSERT_EQ(recorder.chunks.size(), 3u);
  EXPECT_EQ(write_json(recorder.chunks[0]), R"({"request_id":")" + *answer + R"(","status":"requested","sources":[]})");
  EXPECT_EQ(recorder.chunks[1]["content"], "好");
  EXPECT_EQ(recorder.chunks[2]["done"], true);
  // The key was passed with spaces around it and is sent without them.
  EXPECT_EQ(provider.requests().back().authorization, "Bearer key");
  const auto body = Json::parse(provider.requests().back().body);
  EXPECT_EQ(body["web_search"], true);
  // Thinking was left unset, and for this route the member is then left out, not written as
  // disabled.
  EXPECT_FALSE(body.contains("thinking"));
  EXPECT_EQ(chat_stream_registry().size(), 0u);
}

TEST_F(ChatStreams, ChatStreamCutWithoutDone) {
  provider.script(kChatPath, ScriptedAnswer{200, "text/event-stream", {{sse({{"choices", {{{"delta", {{"content", "a"}}}}}}})}}});
  ChatCompletionRequest request;
  request.model = "m";
  // An id given in the request is used as it stands and comes back as the answer, even when the
  // stream breaks off.
  request.request_id = "c1";
  auto answer = chat_completion_stream(recorder.sink(), "k", request, std::nullopt, std::nullopt);
  EXPECT_EQ(*answer, "c1");
  // The missing "[DONE]" shows up in the done chunk, while the call itself succeeds, just as for
  // the agent stream.
  EXPECT_EQ(recorder.done_chunks().at(0)["error"], "Stream ended unexpectedly");
  EXPECT_EQ(chat_stream_registry().size(), 0u);
}

TEST_F(ChatStreams, OneShotChatInEachFormat) {
  struct Case {
    std::optional<std::string> format;
    const char* path;
    int status;
    const char* answer;
    std::string expected;  // the reply, or the failure text after "!"
  };
  // Content that is an empty list is an empty reply, but an answer without choices is a failure.
  // Anthropic blocks with text are joined and the thinking block is skipped. When Gemini returns
  // nothing but a thought, its text becomes the reply. The expected failure for the empty 500
  // answer ends right after the colon and space, since there is no body to quote.
  const std::vector<Case> cases{
      {std::nullopt, "/v1/chat/completions", 200, R"({"choices":[{"message":{"content":[]}}]})", ""},
      {std::nullopt, "/v1/chat/completions", 200, R"({"choices":[]})", "!No response content"},
      {std::nullopt, "/v1/chat/completions", 500, "", "!API error (500 Internal Server Error): "},
      {"anthropic", "/v1/messages", 200, R"({"content":[{"type":"thinking"},{"text":"甲"},{"text":"乙"}]})", "甲乙"},
      {"gemini", "/v1beta/models/gemini-3:generateContent", 200,
       R"({"candidates":[{"content":{"parts":[{"text":"想","thought":true}]}}]})", "想"},
      {"gemini", "/v1beta/models/gemini-3:generateContent", 200, R"({"candidates":[]})", "!No response content from Gemini"},
  };
  for (const auto& c : cases) {
    provider.script(c.path, ScriptedAnswer{c.status, "application/json", {{c.answer}}});
    ChatCompletionRequest request;
    request.model = "google/gemini-3";
    request.messages = {{"system", "s"}, {"user", "hi"}};
    request.api_format = c.format;
    // Thinking is asked for in all rows, so the checks below can show that the one-shot request
    // leaves it out for Anthropic and sends no "reasoning" when no format is named.
    request.enable_thinking = true;
    auto answer = chat_completion(" key ", request, std::nullopt, std::nullopt);
    // The "!" marks a failure and is cut off before the comparison, so one string serves for both
    // outcomes.
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(answer) << c.path;
      EXPECT_EQ(answer.error(), c.expected.substr(1)) << c.path;
    } else {
      ASSERT_TRUE(answer) << c.path << ": " << answer.error();
      EXPECT_EQ(*answer, c.expected) << c.path;
    }
    const auto sent = provider.requests().back();
    EXPECT_EQ(sent.path, c.path);
    const auto body = Json::parse(sent.body);
    // The member is absent, not false; this sets the one-shot request apart from the streaming
    // one.
    EXPECT_FALSE(body.contains("stream"));
    if (c.format == std::optional<std::string>("anthropic")) {
      EXPECT_EQ(body["max_tokens"], 4096);
      // The system message moves out of the message list into a member of its own for this format.
      EXPECT_EQ(body["system"], "s");
      EXPECT_FALSE(body.contains("thinking"));
    }
    if (!c.format) EXPECT_FALSE(body.contains("reasoning"));
  }
}

TEST_F(ChatStreams, OneShotToolCallAndUsageQuery) {
  test::LoopbackChatProvider& p = provider;
  p.script(kAgentPath, ScriptedAnswer{200, "application/json",
                                      {{R"({"id":"x","choices":[{"message":{"content":null,"tool_calls":[{"id":"t","type":"function","function":{"name":"f","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})"}}});
  auto request = agent_request();
  request.temperature = 0.2f;
  auto result = native_tool_chat_completion("k", request);
  ASSERT_TRUE(result) << result.error();
  // The arguments stay the string the provider sent and are not parsed. The call's "type" is read
  // without complaint but is not part of the result.
  EXPECT_EQ(write_json(encode_json(*result)),
            R"({"requestId":"x","content":null,"toolCalls":[{"id":"t","function":{"name":"f","arguments":"{}"}}],)"
            R"("finishReason":"tool_calls","usage":null,"reasoningContent":null})");
  // The raw body is searched because parsing it would lose how the number was spelled, and the
  // spelling is what is being checked.
  EXPECT_NE(p.requests().back().body.find("\"temperature\":0.20000000298023224"), std::string::npos);
  p.script(kAgentPath, ScriptedAnswer{200, "application/json", {{R"({"choices":[]})"}}});
  EXPECT_EQ(native_tool_chat_completion("k", request).error(), "No response choice from native tool completion");

  p.script("/api/v1/skills/usage", ScriptedAnswer{200, "application/json", {{"{ \"records\" : [ {\"b\":1, \"a\":2} ] }"}}});
  // The records come back without spaces and with their members sorted, so "a" precedes "b"
  // although the provider sent them the other way round. In the query the space of "m 1" is
  // written as %20.
  EXPECT_EQ(*fetch_chat_usage("k", 1, 5, std::string("m 1")), R"({"records":[{"a":2,"b":1}]})");
  EXPECT_EQ(p.requests().back().target, "/api/v1/skills/usage?detail=1&limit=5&model=m%201");
  // Absent values leave their parameter out, and with none left there is no "?" either.
  EXPECT_TRUE(fetch_chat_usage("k", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(p.requests().back().target, "/api/v1/skills/usage");
  EXPECT_TRUE(fetch_chat_usage("k", std::nullopt, 5, std::nullopt));
  EXPECT_EQ(p.requests().back().target, "/api/v1/skills/usage?limit=5");
}

// A whole answer was read to its end however large; now it is read as it arrives under the cap a
// streamed event has. Past it the tool call answers the stream's output-too-large text, so the page
// makes no further call; the server then stays silent, so only a read stopped at the cap can answer.
TEST_F(ChatStreams, OneShotAnswerPastTheStreamCapIsRefusedAsItArrives) {
  const std::string head = R"({"choices":[{"message":{"content":")";
  const std::string tail = R"("}}]})";
  // The filler is the requested size less the wrapper, so the whole body, and not the text in it,
  // is exactly as long as asked.
  auto answer_of = [&](size_t bytes, ScriptEnd end) {
    const std::string body = head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
    return ScriptedAnswer{200, "application/json", test::split_writes(body, 1 << 20), end};
  };
  // An answer of exactly the cap is accepted, and the length of the text below proves that none of
  // it was cut off.
  provider.script(kAgentPath, answer_of(kMaxOneShotAnswerBytes, ScriptEnd::Finish));
  auto at_cap = native_tool_chat_completion("k", agent_request());
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->content->size(), kMaxOneShotAnswerBytes - head.size() - tail.size());

  // One byte over is enough. The tool call reports this with the streaming code and limit, while
  // plain chat reports a failed request with its own limit.
  provider.script(kAgentPath, answer_of(kMaxOneShotAnswerBytes + 1, ScriptEnd::Silent));
  EXPECT_EQ(native_tool_chat_completion("k", agent_request()).error(),
            std::string(kAgentStreamOutputTooLargeCode) + ":The streamed model output exceeds " +
                std::to_string(kMaxAgentStreamOutputBytes) + " bytes");
  provider.script(kChatPath, answer_of(kMaxOneShotAnswerBytes + 1, ScriptEnd::Silent));
  ChatCompletionRequest chat;
  chat.model = "m";
  chat.messages = {{"user", "hi"}};
  EXPECT_EQ(chat_completion("k", chat, std::nullopt, std::nullopt).error(),
            "Failed to send request: response body exceeds " + std::to_string(kMaxOneShotAnswerBytes) + " bytes");
}

TEST_F(ChatStreams, OneShotToolCallInResponsesAndGemini) {
  struct Case {
    NativeToolProtocol protocol;
    const char* path;
    int status;
    const char* answer;
    std::string expected;  // the encoded result, or the failure text after "!"
  };
  // The agent's Gemini path keeps the "google/" prefix that the chat path drops. A Responses
  // answer with a function call finishes as "tool_calls", and a Gemini candidate that gives no
  // reason finishes as "stop". Empty and non-JSON bodies are parse failures, but with status 429
  // the status is reported first.
  const std::vector<Case> cases{
      {NativeToolProtocol::Responses, "/api/v1/responses", 200,
       R"({"id":"r","output":[{"type":"function_call","call_id":"c1","name":"add","arguments":"{\"a\":1}"}]})",
       R"({"requestId":"r","content":null,"toolCalls":[{"id":"c1","function":{"name":"add","arguments":"{\"a\":1}"}}],)"
       R"("finishReason":"tool_calls","usage":null,"reasoningContent":null})"},
      {NativeToolProtocol::Responses, "/api/v1/responses", 200, "<html>", "!Failed to parse native Responses tool response: "},
      {NativeToolProtocol::Gemini, "/api/v1beta/models/google/gemini-3:generateContent", 200,
       R"({"responseId":"g","candidates":[{"content":{"parts":[{"text":"好"}]}}]})",
       R"({"requestId":"g","content":"好","toolCalls":[],"finishReason":"stop","usage":null,"reasoningContent":null})"},
      {NativeToolProtocol::Gemini, "/api/v1beta/models/google/gemini-3:generateContent", 200, R"({"candidates":[]})",
       "!No candidate from native Gemini tool completion"},
      {NativeToolProtocol::Gemini, "/api/v1beta/models/google/gemini-3:generateContent", 200, "",
       "!Failed to parse native Gemini tool response: "},
      {NativeToolProtocol::Gemini, "/api/v1beta/models/google/gemini-3:generateContent", 429, "",
       "!API error (429 Too Many Requests): "},
  };
  for (const auto& c : cases) {
    provider.script(c.path, ScriptedAnswer{c.status, "application/json", {{c.answer}}});
    auto request = agent_request();
    request.model = "google/gemini-3";
    request.protocol = c.protocol;
    // The tool has no description on purpose: both formats must send an empty string for it.
    // Gemini also wants the schema type in capitals, so "object" becomes "OBJECT", while Responses
    // keeps it.
    request.tools = {Json{{"type", "function"}, {"function", {{"name", "add"}, {"parameters", {{"type", "object"}}}}}}};
    auto result = native_tool_chat_completion(" key ", request);
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(result) << c.path;
      // Only the beginning is compared, because the JSON parser's own message may follow the text.
      EXPECT_TRUE(result.error().starts_with(c.expected.substr(1))) << result.error();
    } else {
      ASSERT_TRUE(result) << c.path << ": " << result.error();
      EXPECT_EQ(write_json(encode_json(*result)), c.expected);
    }
    const auto sent = provider.requests().back();
    EXPECT_EQ(sent.path, c.path);
    // Gemini calls from the agent carry the bearer header as well, unlike the chat stream, which
    // uses a Gemini key header.
    EXPECT_EQ(sent.authorization, "Bearer key");
    const auto body = Json::parse(sent.body);
    if (c.protocol == NativeToolProtocol::Gemini) {
      // Sorting the members leaves their order out of the comparison, so just the content of the
      // request counts.
      EXPECT_EQ(write_json_sorted(body),
                R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"toolConfig":{"functionCallingConfig":{"mode":"AUTO"}},)"
                R"("tools":[{"functionDeclarations":[{"description":"","name":"add","parameters":{"type":"OBJECT"}}]}]})");
    } else {
      EXPECT_EQ(write_json_sorted(body),
                R"({"input":[{"content":"hi","role":"user"}],"model":"google/gemini-3","tool_choice":"auto",)"
                R"("tools":[{"description":"","name":"add","parameters":{"type":"object"},"type":"function"}]})");
    }
  }
  // The count is taken before the next calls to show that a nameless tool and a refused model id
  // are caught before anything is sent.
  const size_t sent_before = provider.requests().size();
  auto refused = agent_request();
  refused.protocol = NativeToolProtocol::Gemini;
  refused.tools = {Json{{"description", "no name"}}};
  EXPECT_EQ(native_tool_chat_completion("k", refused).error(), "Native Gemini tool definition is missing name");
  // The nameless tool is removed so that the model id is the one remaining reason to refuse.
  refused.tools.clear();
  refused.model = "../m";
  EXPECT_EQ(native_tool_chat_completion("k", refused).error(), std::string(kModelIdRefusedText));
  EXPECT_EQ(provider.requests().size(), sent_before);
}

}  // namespace
}  // namespace vz

namespace vz {
namespace {

// Official routes read their key from a real keyring on a private bus.
class OfficialChatRoutes : public ::testing::Test {
 protected:
  // One keyring serves the whole suite. The bus address has to be in the environment before the
  // first credential call, or the store would look for the user's own session bus. The key is
  // saved with spaces around it, so the test can see that it is sent without them.
  static void SetUpTestSuite() {
    keyring_ = new test::KeyringSession();
    ASSERT_TRUE(keyring_->running());
    setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address().c_str(), 1);
    ASSERT_TRUE(save_provider_credential("zhipu", "main", " zhipu-secret "));
  }
  // The suite owns the session through a plain pointer, so it has to be deleted here, after the
  // last test.
  static void TearDownTestSuite() { delete keyring_; }
  static inline test::KeyringSession* keyring_ = nullptr;
};

TEST_F(OfficialChatRoutes, ZhipuToolCallWithTheStoredKey) {
  test::LoopbackChatProvider zhipu;
  // Only the second origin, the one for Zhipu, is served here; the first belongs to the other
  // official provider, which this test does not call.
  set_official_chat_origins("http://127.0.0.1:1", zhipu.origin());
  zhipu.script("/api/paas/v4/chat/completions",
               ScriptedAnswer{200, "application/json", {{R"({"choices":[{"message":{"content":"好"}}]})"}}});
  NativeToolChatCompletionRequest request;
  request.model = "glm-5.2";
  request.provider_id = "zhipu";
  request.credential_id = "main";
  request.temperature = 0.2f;
  // The platform key is empty and the call still succeeds, because an official route takes its key
  // from the stored credential.
  auto result = native_tool_chat_completion("", request);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result->content, "好");
  EXPECT_EQ(zhipu.requests().back().authorization, "Bearer zhipu-secret");
  // The comma belongs to the check: without it "0.2" would also match 0.20000000298023224, the
  // widened form sent on the platform route.
  EXPECT_NE(zhipu.requests().back().body.find("\"temperature\":0.2,"), std::string::npos);

  request.credential_id = "missing";
  EXPECT_EQ(native_tool_chat_completion("", request).error(),
            "CHAT_ERROR:API_KEY_NOT_CONFIGURED:The selected official provider credential is unavailable");
  // The credential is put back before the model is changed, and the model before the protocol, so
  // each refusal has a single cause.
  request.credential_id = "main";
  request.model = "glm-4";
  EXPECT_EQ(native_tool_chat_completion("", request).error(),
            "CHAT_ERROR:MODEL_UNAVAILABLE:The selected official model is not enabled");
  request.model = "glm-5.2";
  request.protocol = NativeToolProtocol::Responses;
  EXPECT_EQ(native_tool_chat_completion("", request).error(),
            "NATIVE_TOOL_PROTOCOL_UNVERIFIED:The selected official provider has no verified native tool protocol");
  // The one request is the successful call at the top. The three refusals were decided without
  // contacting the provider.
  EXPECT_EQ(zhipu.requests().size(), 1u);
}

}  // namespace
}  // namespace vz
