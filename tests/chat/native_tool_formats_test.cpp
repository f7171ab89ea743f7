// The Responses and Gemini forms of a tool-calling turn: tool definitions,
// conversations, answers read back, and every refusal text, as tables.
#include "chat/native_tool_formats.hpp"

#include <gtest/gtest.h>

#include "ai/platform_api.hpp"

namespace vz {
namespace {

// The builders take a vector of Json, so the array literal is parsed and its elements are copied
// out in order. The text has to be a JSON array; `[]` yields an empty vector, which the tables use
// for the case of no tools.
std::vector<Json> parse_list(const char* text) {
  std::vector<Json> out;
  for (auto& element : Json::parse(text)) out.push_back(element);
  return out;
}

// Fixes the key order so that comparing strings does not depend on the order in which a builder
// inserted its keys. Expected literals compared through this helper must have their keys in
// alphabetical order at every level, or a correct result will not match.
std::string sorted(const Json& value) { return write_json_sorted(value); }

TEST(NativeResponses, ToolDefinitions) {
  struct Case {
    const char* tools;
    const char* expected;  // the list, or the refusal after "!"
  };
  // Both the flat shape and the one wrapped in `function` are accepted and come out flat. A
  // description that is absent or not a string becomes "", and absent parameters become
  // {"type":"object"}, yet an explicit null is passed on as null. A name is tested for blankness
  // but not trimmed: " f " keeps its spaces while "  " is refused. One bad tool refuses the whole
  // list, even after a good one.
  const std::vector<Case> cases{
      {R"([{"name":"probe_read_fact"}])",
       R"([{"description":"","name":"probe_read_fact","parameters":{"type":"object"},"type":"function"}])"},
      {R"([{"type":"function","function":{"name":" f ","description":"d","parameters":null}}])",
       R"([{"description":"d","name":" f ","parameters":null,"type":"function"}])"},
      {R"([{"name":"a","description":7,"parameters":{"properties":{"x":{"type":"string"}}}}])",
       R"([{"description":"","name":"a","parameters":{"properties":{"x":{"type":"string"}}},"type":"function"}])"},
      {"[]", "[]"},
      {R"([{"name":"ok"},{"function":{"name":"  "}}])", "!Native Responses tool definition is missing name"},
      {R"([{"function":{"name":7}}])", "!Native Responses tool definition is missing name"},
  };
  for (const auto& c : cases) {
    auto built = build_responses_function_tools(parse_list(c.tools));
    const std::string expected = c.expected;
    // A successful result is a JSON array and starts with "[", so the "!" marker cannot be
    // confused with one.
    if (expected.starts_with("!")) {
      EXPECT_EQ(built.error(), expected.substr(1)) << c.tools;
    } else {
      // ASSERT leaves the test at once, so the rows after a failure are not run; in return, the
      // next line never dereferences a result that holds an error.
      ASSERT_TRUE(built) << built.error();
      EXPECT_EQ(sorted(*built), expected) << c.tools;
    }
  }
}

TEST(NativeResponses, ConversationBecomesInstructionsAndInput) {
  // The turns are chosen so that similar inputs take different paths. The assistant turn with
  // content "" still produces a message before its calls, while the one with null content produces
  // only its call. Arguments given as an object are not serialised: {"x":1} comes out as "{}", the
  // same as absent arguments. The image loses its `detail` and its url moves up a level, the file
  // part passes through unchanged, and `reasoning_content` is dropped.
  auto mapped = map_messages_to_native_responses_input(parse_list(R"([
    {"role":"system","content":"first"},
    {"role":"system","content":"   "},
    {"role":"system","content":[{"type":"text","text":"ignored"}]},
    {"role":"user","content":[{"type":"text","text":"look"},{"type":"text","text":null},
                              {"type":"image_url","image_url":{"url":"https://x/a.png","detail":"low"}},
                              {"type":"file","file":{"file_url":"u"}}]},
    {"role":"assistant","content":"","reasoning_content":"hidden",
     "tool_calls":[{"id":"c1","function":{"name":"read","arguments":"{\"a\":1}"}},
                   {"id":"c2","function":{"name":"list","arguments":{"x":1}}}]},
    {"role":"assistant","content":null,"tool_calls":[{"id":"c3","function":{"name":"go"}}]},
    {"role":"tool","tool_call_id":"c1","content":"done"},
    {"role":"tool","tool_call_id":"c2","content":[{"z":1,"a":2}]},
    {"role":"tool","tool_call_id":"c3"},
    {"role":"system","content":"second"}
  ])"));
  ASSERT_TRUE(mapped) << mapped.error();
  // System texts are joined with a blank line wherever they stand in the conversation, so "second"
  // is collected although it follows the tool results. The blank text and the list-valued content
  // add nothing, not even an extra separator.
  EXPECT_EQ(*mapped->instructions, "first\n\nsecond");
  // Tool output has to be a string, so [{"z":1,"a":2}] is written out as JSON text and absent
  // content becomes the text "null". The order a, z inside that string is part of what is tested,
  // because sorted() does not reach into string values.
  EXPECT_EQ(sorted(mapped->input),
            R"([{"content":[{"text":"look","type":"input_text"},{"text":"","type":"input_text"},)"
            R"({"image_url":"https://x/a.png","type":"input_image"},{"file":{"file_url":"u"},"type":"file"}],"role":"user"},)"
            R"({"content":"","role":"assistant"},)"
            R"({"arguments":"{\"a\":1}","call_id":"c1","name":"read","type":"function_call"},)"
            R"({"arguments":"{}","call_id":"c2","name":"list","type":"function_call"},)"
            R"({"arguments":"{}","call_id":"c3","name":"go","type":"function_call"},)"
            R"({"call_id":"c1","output":"done","type":"function_call_output"},)"
            R"({"call_id":"c2","output":"[{\"a\":2,\"z\":1}]","type":"function_call_output"},)"
            R"({"call_id":"c3","output":"null","type":"function_call_output"}])");

  auto without_system = map_messages_to_native_responses_input(parse_list(R"([{"role":"user","content":"hi"}])"));
  // With no system message the instructions stay unset instead of becoming an empty string.
  EXPECT_FALSE(without_system->instructions);
}

TEST(NativeResponses, ConversationRefusals) {
  struct Case {
    const char* messages;
    const char* error;
  };
  // A message without a role gets the unsupported-role refusal with nothing after the colon, hence
  // the trailing space in the expected text. An id of " " counts as missing. Rows that lack
  // several things at once pin which refusal comes first.
  const std::vector<Case> cases{
      {R"([{"role":"observation","content":"x"}])", "Native Responses message role is unsupported: observation"},
      {R"([{"content":"x"}])", "Native Responses message role is unsupported: "},
      {R"([{"role":"assistant","tool_calls":[{"function":{"name":"f"}}]}])",
       "Native Responses assistant tool call is missing id"},
      // id is checked before function, function before name
      {R"([{"role":"assistant","tool_calls":[{"id":" "}]}])", "Native Responses assistant tool call is missing id"},
      {R"([{"role":"assistant","tool_calls":[{"id":"c"}]}])", "Native Responses assistant tool call is missing function"},
      {R"([{"role":"assistant","tool_calls":[{"id":"c","function":{"name":""}}]}])",
       "Native Responses assistant tool call is missing name"},
      {R"([{"role":"tool","content":"x"}])", "Native Responses tool result is missing tool_call_id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_messages_to_native_responses_input(parse_list(c.messages)).error(), c.error) << c.messages;
  }
}

TEST(NativeResponses, AnswersReadBack) {
  struct Case {
    const char* answer;
    const char* expected;
  };
  // Calls take their id from `call_id`, not from `id`, and a call with unusable fields is kept
  // with nulls. Refusal parts stay out of the content. Token counts: 4294967301 is 2^32 + 5 and
  // reads back as 5, while 1.0 and -1 read back as null. In the second row the collected text is
  // blank, so `output_text` is appended to it, giving "  whole". A usage object without usable
  // counts gives an object of nulls; no usage at all gives null.
  const std::vector<Case> cases{
      {R"({"id":"r1","status":"completed","output":[
           {"type":"reasoning","summary":[]},
           {"type":"message","content":[{"type":"output_text","text":"甲"},{"type":"refusal","text":"no"},
                                        {"type":"output_text","text":"乙"}]},
           {"type":"function_call","id":"fc_9","call_id":"c1","name":"read","arguments":"{}"},
           {"type":"function_call","call_id":7}],
          "usage":{"input_tokens":3,"output_tokens":4294967301,"total_tokens":1.0}})",
       R"({"requestId":"r1","content":"甲乙","toolCalls":[{"id":"c1","function":{"name":"read","arguments":"{}"}},)"
       R"({"id":null,"function":{"name":null,"arguments":null}}],"finishReason":"tool_calls",)"
       R"("usage":{"prompt_tokens":3,"completion_tokens":5,"total_tokens":null},"reasoningContent":null})"},
      {R"({"status":"incomplete","output":[{"type":"message","content":[{"type":"output_text","text":"  "}]}],
          "output_text":"whole","usage":{"input_tokens":-1}})",
       R"({"requestId":null,"content":"  whole","toolCalls":[],"finishReason":"length",)"
       R"("usage":{"prompt_tokens":null,"completion_tokens":null,"total_tokens":null},"reasoningContent":null})"},
      {R"({"id":5,"output":{}})",
       R"({"requestId":null,"content":null,"toolCalls":[],"finishReason":"stop","usage":null,"reasoningContent":null})"},
  };
  for (const auto& c : cases) {
    // Written with write_json and not sorted(), so the order of the encoded fields is compared as
    // well. This reader's result is encoded directly, with no refusal to unwrap, unlike the Gemini
    // reader's.
    EXPECT_EQ(write_json(encode_json(parse_native_tool_responses_response(Json::parse(c.answer)))), c.expected);
  }
}

TEST(NativeGemini, SchemasAndDeclarations) {
  // Only string values of the `type` keyword are put in upper case. The property that is itself
  // called "type" holds an object, so it is descended into like any other property, and the list
  // ["string","null"], the enum values and the names in `required` keep their case.
  EXPECT_EQ(sorted(to_gemini_schema(Json::parse(
                R"({"type":"object","properties":{"type":{"type":"string","enum":["a","b"]},
                    "list":{"type":"array","items":{"type":"integer"}},"maybe":{"type":["string","null"]}},
                    "required":["type"],"description":"keep case"})"))),
            R"({"description":"keep case","properties":{"list":{"items":{"type":"INTEGER"},"type":"ARRAY"},)"
            R"("maybe":{"type":["string","null"]},"type":{"enum":["a","b"],"type":"STRING"}},"required":["type"],"type":"OBJECT"})");
  // Without tools the result is still one entry holding an empty declaration list, not an empty
  // array. With tools, all declarations share that single entry.
  EXPECT_EQ(sorted(*build_gemini_function_declarations({})), R"([{"functionDeclarations":[]}])");
  EXPECT_EQ(sorted(*build_gemini_function_declarations(parse_list(R"([{"name":"a"},{"function":{"name":"b","description":"d","parameters":{"type":"string"}}}])"))),
            R"([{"functionDeclarations":[{"description":"","name":"a","parameters":{"type":"OBJECT"}},)"
            R"({"description":"d","name":"b","parameters":{"type":"STRING"}}]}])");
  EXPECT_EQ(build_gemini_function_declarations(parse_list(R"([{"name":"a"},{"description":"x"}])")).error(),
            "Native Gemini tool definition is missing name");
}

TEST(NativeGemini, ConversationBecomesContents) {
  // Tool content is read as JSON where it parses, so "42" becomes the number 42, and a plain
  // sentence is wrapped as {"text":...}. List content is kept as it is and absent content becomes
  // null. Results are matched by `name`, so the turns without a `tool_call_id` are accepted.
  auto mapped = map_messages_to_gemini_native_contents(parse_list(R"([
    {"role":"system","content":"rules"},
    {"role":"user","content":"hi"},
    {"role":"assistant","content":"calling","tool_calls":[
       {"id":"c1","function":{"name":"read","arguments":" {\"b\":1,\"a\":2} "}},
       {"id":"c2","function":{"name":"list","arguments":{"x":1}}}]},
    {"role":"tool","name":"read","tool_call_id":"c1","content":"{\"ok\":true}"},
    {"role":"tool","name":"list","content":"a plain sentence"},
    {"role":"tool","name":"n","content":"42"},
    {"role":"tool","name":"arr","content":[{"type":"text","text":"t"}]},
    {"role":"tool","name":"none"},
    {"role":"assistant","content":null},
    {"role":"observation","content":[{"type":"image_url","image_url":{"url":"https://x/a.png"}},
                                     {"type":"image_url","image_url":"https://x/plain"},
                                     {"type":"file","file":{"file_url":"u"}},{"text":"no type"},
                                     {"type":"text"}]},
    {"role":"user","content":[{"type":"file","file":{}}]}
  ])"));
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(sorted(*mapped->system_instruction), R"({"parts":[{"text":"rules"}]})");
  // Of the five observation parts two survive: the image whose url sits in an object, and the
  // typed text part, whose missing text becomes "". The plain-string image, the file and the
  // untyped part are dropped. A turn left with no parts produces no entry, which is why neither
  // the null assistant turn nor the final user turn appears.
  EXPECT_EQ(sorted(mapped->contents),
            R"([{"parts":[{"text":"hi"}],"role":"user"},)"
            R"({"parts":[{"text":"calling"},{"functionCall":{"args":{"a":2,"b":1},"name":"read"}},)"
            R"({"functionCall":{"args":{},"name":"list"}}],"role":"model"},)"
            R"({"parts":[{"functionResponse":{"name":"read","response":{"result":{"ok":true}}}}],"role":"user"},)"
            R"({"parts":[{"functionResponse":{"name":"list","response":{"result":{"text":"a plain sentence"}}}}],"role":"user"},)"
            R"({"parts":[{"functionResponse":{"name":"n","response":{"result":42}}}],"role":"user"},)"
            R"({"parts":[{"functionResponse":{"name":"arr","response":{"result":[{"text":"t","type":"text"}]}}}],"role":"user"},)"
            R"({"parts":[{"functionResponse":{"name":"none","response":{"result":null}}}],"role":"user"},)"
            R"({"parts":[{"fileData":{"fileUri":"https://x/a.png"}},{"text":""}],"role":"user"}])");

  // Here an empty system text still sets the instruction, while null content leaves it unset.
  auto empty_system = map_messages_to_gemini_native_contents(parse_list(R"([{"role":"system","content":""}])"));
  EXPECT_EQ(sorted(*empty_system->system_instruction), R"({"parts":[{"text":""}]})");
  auto no_system = map_messages_to_gemini_native_contents(parse_list(R"([{"role":"system","content":null}])"));
  EXPECT_FALSE(no_system->system_instruction);
}

TEST(NativeGemini, ConversationRefusals) {
  struct Case {
    const char* messages;
    const char* error;
  };
  // Calls need no id in this form, so rows without one get as far as the name and argument checks.
  // Argument text must be one complete JSON value: "" is refused, and so is "{} x" for what
  // follows the object. A tool result needs a name; a `tool_call_id` does not replace it.
  const std::vector<Case> cases{
      {R"([{"role":"developer","content":"x"}])", "Native Gemini message role is unsupported: developer"},
      {R"([{"role":"assistant","tool_calls":[{"id":"c"}]}])", "Native Gemini assistant tool call is missing function"},
      // function, then name, then the arguments
      {R"([{"role":"assistant","tool_calls":[{"function":{"arguments":"{"}}]}])",
       "Native Gemini assistant tool call is missing name"},
      {R"([{"role":"assistant","tool_calls":[{"function":{"name":"f","arguments":""}}]}])",
       "Native Gemini assistant tool call arguments are invalid JSON"},
      {R"([{"role":"assistant","tool_calls":[{"function":{"name":"f","arguments":"{} x"}}]}])",
       "Native Gemini assistant tool call arguments are invalid JSON"},
      {R"([{"role":"tool","tool_call_id":"c","content":"x"}])", "Native Gemini tool result is missing name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_messages_to_gemini_native_contents(parse_list(c.messages)).error(), c.error) << c.messages;
  }
}

TEST(NativeGemini, AnswersReadBack) {
  struct Case {
    const char* answer;
    const char* expected;  // the result, or the refusal after "!"
  };
  // Call ids are built from the response id, or "turn" when there is none, and the index among all
  // parts: text at 0 and 2 puts the calls at 1 and 3. Text marked as thought still joins the
  // content, and blank text gives null. MAX_TOKENS gives "length" even with a call present,
  // whereas STOP with calls gives "tool_calls". A candidate without content is an empty answer; no
  // candidate is a refusal.
  const std::vector<Case> cases{
      {R"({"responseId":"R","candidates":[{"finishReason":"STOP","content":{"parts":[
           {"text":"甲"},{"functionCall":{"name":"read","args":{"b":1,"a":[2]}}},
           {"text":"乙","thought":true},{"functionCall":{"name":5}}]}}],
          "usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":2,"totalTokenCount":3}})",
       R"({"requestId":"R","content":"甲乙","toolCalls":[{"id":"gemini:R:1","function":{"name":"read","arguments":"{\"a\":[2],\"b\":1}"}},)"
       R"({"id":"gemini:R:3","function":{"name":null,"arguments":"{}"}}],"finishReason":"tool_calls",)"
       R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3},"reasoningContent":null})"},
      {R"({"candidates":[{"finishReason":"MAX_TOKENS","content":{"parts":[{"functionCall":{"name":"f","args":{}}}]}}]})",
       R"({"requestId":null,"content":null,"toolCalls":[{"id":"gemini:turn:0","function":{"name":"f","arguments":"{}"}}],)"
       R"("finishReason":"length","usage":null,"reasoningContent":null})"},
      {R"({"candidates":[{"finishReason":"SAFETY","content":{"parts":[{"text":" "}]}}]})",
       R"({"requestId":null,"content":null,"toolCalls":[],"finishReason":"stop","usage":null,"reasoningContent":null})"},
      {R"({"candidates":[{}]})",
       R"({"requestId":null,"content":null,"toolCalls":[],"finishReason":"stop","usage":null,"reasoningContent":null})"},
      {R"({"candidates":[]})", "!No candidate from native Gemini tool completion"},
      {R"({"candidates":{}})", "!No candidate from native Gemini tool completion"},
      {R"({})", "!No candidate from native Gemini tool completion"},
  };
  for (const auto& c : cases) {
    auto read = parse_native_tool_gemini_response(Json::parse(c.answer));
    const std::string expected = c.expected;
    if (expected.starts_with("!")) {
      EXPECT_EQ(read.error(), expected.substr(1)) << c.answer;
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(write_json(encode_json(*read)), expected) << c.answer;
    }
  }
}

TEST(NativeTool, EndpointsAndBodies) {
  // The origin is shared state that the endpoint calls below read without being given it. It is
  // cleared after them so that the test host does not carry over into other tests.
  set_platform_api_origin("https://platform.test");
  EXPECT_EQ(*native_tool_platform_endpoint(NativeToolProtocol::ChatCompletions, "m"),
            "https://platform.test/api/v1/chat/completions");
  EXPECT_EQ(*native_tool_platform_endpoint(NativeToolProtocol::Responses, "m"), "https://platform.test/api/v1/responses");
  // Gemini carries the model in the path, where the slash and colon of the id stay unescaped ahead
  // of the `:generateContent` suffix. The other two addresses do not contain the model.
  EXPECT_EQ(*native_tool_platform_endpoint(NativeToolProtocol::Gemini, "google/gemini-3:pro"),
            "https://platform.test/api/v1beta/models/google/gemini-3:pro:generateContent");
  // A model id must not change the address it travels in.
  EXPECT_EQ(native_tool_platform_endpoint(NativeToolProtocol::Gemini, "m?key=x").error(),
            "CHAT_ERROR:MODEL_UNAVAILABLE:The model id cannot be used in a request address");
  set_platform_api_origin("");

  NativeToolChatCompletionRequest request;
  request.model = "m";
  request.messages = parse_list(R"([{"role":"system","content":"s"},{"role":"user","content":"hi"}])");
  // With neither temperature nor token limit set, the body has no `generationConfig` at all, but
  // `tools` and `toolConfig` are present even though the request has no tools.
  auto gemini = build_native_tool_body(NativeToolProtocol::Gemini, {request, request.messages, "quorin"});
  EXPECT_EQ(sorted(*gemini),
            R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"systemInstruction":{"parts":[{"text":"s"}]},)"
            R"("toolConfig":{"functionCallingConfig":{"mode":"AUTO"}},"tools":[{"functionDeclarations":[]}]})");
  // 0.2f is the float nearest to 0.2, and widened to double it prints as 0.20000000298023224. The
  // Gemini and Responses bodies expect that long form, while the chat body below expects 0.2.
  request.temperature = 0.2f;
  request.max_tokens = 64;
  gemini = build_native_tool_body(NativeToolProtocol::Gemini, {request, request.messages, "quorin"});
  EXPECT_EQ(sorted((*gemini)["generationConfig"]), R"({"maxOutputTokens":64,"temperature":0.20000000298023224})");
  auto responses = build_native_tool_body(NativeToolProtocol::Responses, {request, request.messages, "quorin"});
  EXPECT_EQ(sorted(*responses),
            R"({"input":[{"content":"hi","role":"user"}],"instructions":"s","max_output_tokens":64,"model":"m",)"
            R"("temperature":0.20000000298023224,"tool_choice":"auto","tools":[]})");
  // The chat body leaves the system message in the list and names the limit `max_tokens`; the
  // final `true` shows up as `stream`.
  auto chat = build_native_tool_body(NativeToolProtocol::ChatCompletions, {request, request.messages, "zhipu", true});
  EXPECT_EQ(sorted(*chat),
            R"({"max_tokens":64,"messages":[{"content":"s","role":"system"},{"content":"hi","role":"user"}],"model":"m",)"
            R"("stream":true,"temperature":0.2,"tool_choice":"auto","tools":[]})");
  // A refusal from the tool builder comes out of the body builder with its text unchanged.
  request.tools = parse_list(R"([{"description":"no name"}])");
  EXPECT_EQ(build_native_tool_body(NativeToolProtocol::Responses, {request, request.messages, "quorin"}).error(),
            "Native Responses tool definition is missing name");
}

}  // namespace
}  // namespace vz
