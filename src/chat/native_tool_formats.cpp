// Tool-calling turns in the chat-completions, Responses and Gemini formats.
// Objects written back as text (tool outputs, call arguments) are key-sorted.
#include "chat/native_tool_formats.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai/platform_api.hpp"
#include "chat/route.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Builds tool-calling request bodies in three formats and reads Responses and Gemini answers back
// into one result type. build_native_tool_body picks the format: chat-completions takes messages
// and tools as given, while the other two map both first and stop at the first refusal, so a
// failed mapping yields no partial body. Requests are checked strictly, with names and call ids
// required to be non-blank, whereas missing members in answers mostly leave defaults. Both parsers
// join the answer text, collect the calls and then derive the finish reason from them. The calls
// share no changing state.
bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// A text member that is not blank, kept untrimmed.
const std::string* filled_text_member(const Json& object, std::string_view key) {
  const std::string* text = json_text_member(object, key);
  return text != nullptr && !is_blank(*text) ? text : nullptr;
}

// A missing role becomes an empty string, which both message mappers then refuse as unsupported.
std::string role_of(const Json& message) {
  const std::string* role = json_text_member(message, "role");
  return role != nullptr ? *role : std::string();
}

// An absent content counts as null.
const Json& content_of(const Json& message) {
  // Static because the function returns a reference: a local null would be gone by the time the
  // caller reads it.
  static const Json null_content = nullptr;
  const Json* content = json_member(message, "content");
  return content != nullptr ? *content : null_content;
}

// The function object of a tool definition: wrapped or flat.
const Json& tool_function_of(const Json& tool) {
  const Json* function = json_member(tool, "function");
  return function != nullptr ? *function : tool;
}

struct ToolDefinition {
  std::string name;
  std::string description;
  Json parameters;
};

// Only a missing or blank name makes the definition unusable. A missing description stays empty,
// and missing parameters become the schema {"type": "object"}, so the builders can write all three
// members without checks.
std::optional<ToolDefinition> read_tool_definition(const Json& tool) {
  const Json& function = tool_function_of(tool);
  const std::string* name = filled_text_member(function, "name");
  if (name == nullptr) return std::nullopt;
  ToolDefinition out;
  out.name = *name;
  if (const std::string* description = json_text_member(function, "description")) out.description = *description;
  const Json* parameters = json_member(function, "parameters");
  out.parameters = parameters != nullptr ? *parameters : Json{{"type", "object"}};
  return out;
}

// A usage count: a non-negative integer, keeping its low 32 bits.
std::optional<uint32_t> usage_count(const Json& usage, std::string_view key) {
  const Json* value = json_member(usage, key);
  if (value == nullptr) return std::nullopt;
  // The cast wraps instead of clamping: 4294967301 becomes 5. Testing unsigned first also covers
  // counts too large for the signed read below.
  if (value->is_number_unsigned()) return static_cast<uint32_t>(value->get<uint64_t>());
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint32_t>(value->get<int64_t>());
  return std::nullopt;
}

// The key names are arguments because the two answer formats spell them differently. No usage
// member gives an empty optional; a usage object lacking some counts gives a ChatUsage with just
// those left empty.
std::optional<ChatUsage> read_usage_counts(const Json& answer, std::string_view usage_key, std::string_view prompt,
                                           std::string_view completion, std::string_view total) {
  const Json* usage = json_member(answer, usage_key);
  if (usage == nullptr) return std::nullopt;
  ChatUsage out;
  out.prompt_tokens = usage_count(*usage, prompt);
  out.completion_tokens = usage_count(*usage, completion);
  out.total_tokens = usage_count(*usage, total);
  return out;
}

std::optional<std::string> non_blank(std::string text) {
  if (is_blank(text)) return std::nullopt;
  return text;
}

// JSON can't express NaN or infinity, so those become null. Widening keeps the float's exact
// value, so 0.7f is sent as about 0.699999988.
Json widened_temperature(float temperature) {
  return std::isfinite(temperature) ? Json(static_cast<double>(temperature)) : Json(nullptr);
}

// ---- Responses ----------------------------------------------------------------------------

Json map_parts_to_responses_native_input(const Json& content) {
  // Content that isn't a list, such as plain text, needs no part conversion and goes out as it is.
  if (!content.is_array()) return content;
  Json out = Json::array();
  for (const auto& part : content) {
    const std::string* type = json_text_member(part, "type");
    if (type != nullptr && *type == "text") {
      const std::string* text = json_text_member(part, "text");
      out.push_back(Json{{"type", "input_text"}, {"text", text != nullptr ? *text : std::string()}});
    } else if (type != nullptr && *type == "image_url") {
      const Json* image = json_member(part, "image_url");
      const std::string* url = image != nullptr ? json_text_member(*image, "url") : nullptr;
      out.push_back(Json{{"type", "input_image"}, {"image_url", url != nullptr ? *url : std::string()}});
    } else {
      // A part without a type or of another type is passed on unchanged, so one already in
      // Responses form survives.
      out.push_back(part);
    }
  }
  return out;
}

// Adds each call to the input list as an item of its own, not inside the assistant message. On a
// refusal the earlier calls are already in the list, so the caller has to discard it, as
// map_messages_to_native_responses_input does by failing.
Status append_responses_tool_calls(const Json& message, Json& input) {
  const Json* calls = json_member(message, "tool_calls");
  if (calls == nullptr || !calls->is_array()) return ok();
  for (const auto& call : *calls) {
    // The id is required because the later function_call_output item names its call through the
    // same call_id.
    const std::string* id = filled_text_member(call, "id");
    if (id == nullptr) return fail("Native Responses assistant tool call is missing id");
    const Json* function = json_member(call, "function");
    if (function == nullptr) return fail("Native Responses assistant tool call is missing function");
    const std::string* name = filled_text_member(*function, "name");
    if (name == nullptr) return fail("Native Responses assistant tool call is missing name");
    // Arguments stay text here and aren't parsed, so malformed JSON is not refused as it is on the
    // Gemini path.
    const std::string* arguments = json_text_member(*function, "arguments");
    input.push_back(Json{{"type", "function_call"},
                         {"call_id", *id},
                         {"name", *name},
                         {"arguments", arguments != nullptr ? *arguments : std::string("{}")}});
  }
  return ok();
}

// ---- Gemini -------------------------------------------------------------------------------

std::string ascii_upper(std::string text) {
  // Changes only a to z, independent of the locale; other bytes, including those of multi-byte
  // UTF-8 characters, stay as they are.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One JSON value with only white space around it.
std::optional<Json> parse_whole_json(std::string_view text) {
  // The parse error is dropped because callers only need to know whether the text was JSON: one
  // fails with its own message, the other falls back to plain text.
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Appends to the parts the caller has already filled from the content, so text and calls share one
// model turn. The call's id is not read, as the part carries only name and args.
Status append_gemini_function_calls(const Json& message, Json& parts) {
  const Json* calls = json_member(message, "tool_calls");
  if (calls == nullptr || !calls->is_array()) return ok();
  for (const auto& call : *calls) {
    const Json* function = json_member(call, "function");
    if (function == nullptr) return fail("Native Gemini assistant tool call is missing function");
    const std::string* name = filled_text_member(*function, "name");
    if (name == nullptr) return fail("Native Gemini assistant tool call is missing name");
    const std::string* arguments = json_text_member(*function, "arguments");
    // Gemini takes the arguments as a JSON value rather than text, so they have to parse here. A
    // call without argument text gets an empty object.
    auto args = parse_whole_json(arguments != nullptr ? std::string_view(*arguments) : std::string_view("{}"));
    if (!args) return fail("Native Gemini assistant tool call arguments are invalid JSON");
    parts.push_back(Json{{"functionCall", Json{{"name", *name}, {"args", std::move(*args)}}}});
  }
  return ok();
}

// Text that is itself JSON is sent as that value, so "42" becomes the number 42, while "done"
// becomes {"text": "done"}. Content that isn't a string, including the null for absent content, is
// returned unchanged.
Json gemini_tool_result(const Json& content) {
  if (!content.is_string()) return content;
  const std::string& text = content.get_ref<const std::string&>();
  if (auto parsed = parse_whole_json(text)) return std::move(*parsed);
  return Json{{"text", text}};
}

}  // namespace

Result<std::string> native_tool_platform_endpoint(NativeToolProtocol protocol, std::string_view model) {
  switch (protocol) {
    case NativeToolProtocol::ChatCompletions:
      return platform_account_url("/v1/chat/completions");
    case NativeToolProtocol::Responses:
      return platform_account_url("/v1/responses");
    case NativeToolProtocol::Gemini: {
      // The model becomes part of the path, so it is turned into a segment first, and a refusal
      // there is passed on with its own text.
      auto segment = model_path_segment(model);
      if (!segment) return fail(segment.error());
      return platform_account_url("/v1beta/models/" + *segment + ":generateContent");
    }
  }
  // Reached only when protocol holds none of the three values handled above.
  return platform_account_url("/v1/chat/completions");
}

Json native_tool_temperature_value(std::string_view provider_id, float temperature) {
  if (!std::isfinite(temperature)) return Json(nullptr);
  if (provider_id == kZhipuProviderId) {
    // Printing and reading back gives the double nearest to the two-decimal number: 0.7f prints as
    // "0.70" and returns as 0.7, not 0.699999988. The largest float needs 39 digits, a sign, a
    // point, two decimals and the terminator, 44 bytes in all, so 64 are enough.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(temperature));
    return Json(std::strtod(text, nullptr));
  }
  return Json(static_cast<double>(temperature));
}

// One tool without a usable name refuses the whole list. Name, description and parameters sit
// beside "type" in each entry, even if the tool came with a wrapping function object.
Result<Json> build_responses_function_tools(const std::vector<Json>& tools) {
  Json out = Json::array();
  for (const auto& tool : tools) {
    auto definition = read_tool_definition(tool);
    if (!definition) return fail("Native Responses tool definition is missing name");
    out.push_back(Json{{"type", "function"},
                       {"name", definition->name},
                       {"description", definition->description},
                       {"parameters", definition->parameters}});
  }
  return out;
}

// Produces a flat list: an assistant turn may become a message followed by its calls, and each
// tool result is an item of its own. System texts are gathered separately and joined at the end,
// wherever they stood among the messages.
Result<NativeResponsesInput> map_messages_to_native_responses_input(const std::vector<Json>& messages) {
  std::vector<std::string> instructions;
  NativeResponsesInput out;
  for (const auto& message : messages) {
    const std::string role = role_of(message);
    const Json& content = content_of(message);
    if (role == "system") {
      // System content that is blank or not a string adds nothing, so it can't leave empty gaps in
      // the joined instructions.
      if (content.is_string() && !is_blank(content.get_ref<const std::string&>())) {
        instructions.push_back(content.get<std::string>());
      }
    } else if (role == "user" || role == "assistant") {
      // An assistant turn that only calls tools may have null content; it then yields no message
      // item, only the function_call items below.
      if (!content.is_null()) {
        out.input.push_back(Json{{"role", role}, {"content", map_parts_to_responses_native_input(content)}});
      }
      if (role == "assistant") {
        if (auto added = append_responses_tool_calls(message, out.input); !added) return fail(added.error());
      }
    } else if (role == "tool") {
      const std::string* call_id = filled_text_member(message, "tool_call_id");
      if (call_id == nullptr) return fail("Native Responses tool result is missing tool_call_id");
      // The output is sent as text, so other values are serialized; absent content therefore
      // becomes the text "null".
      const std::string output = content.is_string() ? content.get<std::string>() : write_json_sorted(content);
      out.input.push_back(Json{{"type", "function_call_output"}, {"call_id", *call_id}, {"output", output}});
    } else {
      return fail("Native Responses message role is unsupported: " + role);
    }
  }
  // Texts "A" and "B" are joined with a blank line between them. With none, instructions stays
  // unset and build_native_tool_body leaves the member out.
  if (!instructions.empty()) {
    std::string joined = instructions.front();
    for (size_t i = 1; i < instructions.size(); ++i) joined += "\n\n" + instructions[i];
    out.instructions = std::move(joined);
  }
  return out;
}

// Has no failure path: unknown items are skipped and missing members leave defaults, so an answer
// without output still gives a result.
NativeToolChatResult parse_native_tool_responses_response(const Json& answer) {
  NativeToolChatResult result;
  std::string text;
  bool any_function_call = false;
  if (const Json* output = json_member(answer, "output"); output != nullptr && output->is_array()) {
    for (const auto& item : *output) {
      const std::string* type = json_text_member(item, "type");
      if (type == nullptr) continue;
      if (*type == "message") {
        const Json* content = json_member(item, "content");
        if (content == nullptr || !content->is_array()) continue;
        for (const auto& element : *content) {
          const std::string* element_type = json_text_member(element, "type");
          const std::string* element_text = json_text_member(element, "text");
          // Pieces are joined without a separator, across elements and across message items, in
          // the order they arrive.
          if (element_type != nullptr && *element_type == "output_text" && element_text != nullptr) text += *element_text;
        }
      } else if (*type == "function_call") {
        any_function_call = true;
        NativeToolCall call;
        if (const std::string* id = json_text_member(item, "call_id")) call.id = *id;
        NativeToolFunction function;
        if (const std::string* name = json_text_member(item, "name")) function.name = *name;
        if (const std::string* arguments = json_text_member(item, "arguments")) function.arguments = *arguments;
        call.function = std::move(function);
        result.tool_calls.push_back(std::move(call));
      }
    }
  }
  // The top-level output_text is read only when the items gave no visible text; otherwise the same
  // words could appear twice.
  if (is_blank(text)) {
    if (const std::string* whole = json_text_member(answer, "output_text")) text += *whole;
  }
  result.content = non_blank(std::move(text));
  result.usage = read_usage_counts(answer, "usage", "input_tokens", "output_tokens", "total_tokens");
  if (const std::string* id = json_text_member(answer, "id")) result.request_id = *id;
  const std::string* status = json_text_member(answer, "status");
  // The cut-off status is tested before the calls, so an incomplete answer reports "length" even
  // when it holds function calls.
  if (status != nullptr && *status == "incomplete") {
    result.finish_reason = "length";
  } else {
    result.finish_reason = any_function_call ? "tool_calls" : "stop";
  }
  return result;
}

// Rebuilds the schema recursively, upper-casing the text under each "type" key: {"type": "string"}
// becomes {"type": "STRING"}. A property that is itself named "type" has an object as its value,
// so it takes the recursive branch and only its inner type changes.
Json to_gemini_schema(const Json& schema) {
  if (schema.is_object()) {
    Json out = Json::object();
    for (auto it = schema.begin(); it != schema.end(); ++it) {
      if (it.key() == "type" && it.value().is_string()) {
        out[it.key()] = ascii_upper(it.value().get<std::string>());
      } else {
        out[it.key()] = to_gemini_schema(it.value());
      }
    }
    return out;
  }
  if (schema.is_array()) {
    Json out = Json::array();
    for (const auto& element : schema) out.push_back(to_gemini_schema(element));
    return out;
  }
  return schema;
}

namespace {

// The default parameters pass through the schema conversion too, so a tool without any ends up
// with {"type": "OBJECT"}.
Result<Json> to_gemini_function_declaration(const Json& tool) {
  auto definition = read_tool_definition(tool);
  if (!definition) return fail("Native Gemini tool definition is missing name");
  return Json{{"name", definition->name},
              {"description", definition->description},
              {"parameters", to_gemini_schema(definition->parameters)}};
}

}  // namespace

Result<Json> build_gemini_function_declarations(const std::vector<Json>& tools) {
  Json declarations = Json::array();
  for (const auto& tool : tools) {
    auto declaration = to_gemini_function_declaration(tool);
    if (!declaration) return fail(declaration.error());
    declarations.push_back(std::move(*declaration));
  }
  // All declarations share a single entry, so the outer array has one element even when the tool
  // list is empty.
  return Json::array({Json{{"functionDeclarations", std::move(declarations)}}});
}

namespace {

// Only text and image_url elements yield parts. Null or other non-list content gives an empty
// array, which callers test before adding a turn.
Json gemini_parts_from_content(const Json& content) {
  Json parts = Json::array();
  if (content.is_string()) {
    parts.push_back(Json{{"text", content}});
    return parts;
  }
  if (!content.is_array()) return parts;
  for (const auto& element : content) {
    const std::string* type = json_text_member(element, "type");
    if (type == nullptr) continue;
    if (*type == "text") {
      const std::string* text = json_text_member(element, "text");
      parts.push_back(Json{{"text", text != nullptr ? *text : std::string()}});
    } else if (*type == "image_url") {
      const Json* image = json_member(element, "image_url");
      const std::string* url = image != nullptr ? json_text_member(*image, "url") : nullptr;
      // An image without an address is left out, whereas a text element without text still adds an
      // empty part.
      if (url != nullptr) parts.push_back(Json{{"fileData", Json{{"fileUri", *url}}}});
    }
  }
  return parts;
}

}  // namespace

// Parts of all system messages are collected into one instruction, unlike
// map_messages_to_gemini_contents, where the last system text wins. The first refusal ends the
// mapping.
Result<GeminiNativeContents> map_messages_to_gemini_native_contents(const std::vector<Json>& messages) {
  Json system_parts = Json::array();
  GeminiNativeContents out;
  for (const auto& message : messages) {
    const std::string role = role_of(message);
    const Json& content = content_of(message);
    if (role == "system") {
      // The loop keeps the returned array alive until it ends, so its parts can be moved out
      // instead of copied.
      for (auto& part : gemini_parts_from_content(content)) system_parts.push_back(std::move(part));
    } else if (role == "user" || role == "observation") {
      // An observation is sent under the user role, and a turn that gave no parts is omitted.
      Json parts = gemini_parts_from_content(content);
      if (!parts.empty()) out.contents.push_back(Json{{"role", "user"}, {"parts", std::move(parts)}});
    } else if (role == "assistant") {
      Json parts = gemini_parts_from_content(content);
      // Calls are added before the empty check, so a turn with null content but tool calls is
      // still sent.
      if (auto added = append_gemini_function_calls(message, parts); !added) return fail(added.error());
      if (!parts.empty()) out.contents.push_back(Json{{"role", "model"}, {"parts", std::move(parts)}});
    } else if (role == "tool") {
      // The result is tied to its call by function name, so the name is required here and
      // tool_call_id isn't read.
      const std::string* name = filled_text_member(message, "name");
      if (name == nullptr) return fail("Native Gemini tool result is missing name");
      // The wrapper makes the response an object whatever the tool returned: "42" gives {"result":
      // 42}, and "done" gives {"result": {"text": "done"}}.
      Json response{{"result", gemini_tool_result(content)}};
      Json part{{"functionResponse", Json{{"name", *name}, {"response", std::move(response)}}}};
      out.contents.push_back(Json{{"role", "user"}, {"parts", Json::array({std::move(part)})}});
    } else {
      return fail("Native Gemini message role is unsupported: " + role);
    }
  }
  if (!system_parts.empty()) out.system_instruction = Json{{"parts", std::move(system_parts)}};
  return out;
}

// Fails only when there is no candidate; other gaps leave defaults. Just the first candidate is
// read.
Result<NativeToolChatResult> parse_native_tool_gemini_response(const Json& answer) {
  const Json* candidates = json_member(answer, "candidates");
  if (candidates == nullptr || !candidates->is_array() || candidates->empty()) {
    return fail("No candidate from native Gemini tool completion");
  }
  const Json& candidate = (*candidates)[0];
  const std::string* response_id = json_text_member(answer, "responseId");
  NativeToolChatResult result;
  std::string text;
  const Json* content = json_member(candidate, "content");
  const Json* parts = content != nullptr ? json_member(*content, "parts") : nullptr;
  if (parts != nullptr && parts->is_array()) {
    for (size_t i = 0; i < parts->size(); ++i) {
      const Json& part = (*parts)[i];
      // Text and call are checked independently, so one part can contribute both.
      if (const std::string* part_text = json_text_member(part, "text")) text += *part_text;
      const Json* function_call = json_member(part, "functionCall");
      if (function_call == nullptr) continue;
      NativeToolCall call;
      // The id is made up from the answer's id and the part's position: a call in the third part
      // of answer "r1" gets "gemini:r1:2". Text parts count as well, so the index differs for each
      // call within an answer.
      call.id = "gemini:" + (response_id != nullptr ? *response_id : std::string("turn")) + ":" + std::to_string(i);
      NativeToolFunction function;
      if (const std::string* name = json_text_member(*function_call, "name")) function.name = *name;
      const Json* args = json_member(*function_call, "args");
      // Arguments are held as text in the shared result, so the JSON value is written back with
      // sorted keys.
      function.arguments = args != nullptr ? write_json_sorted(*args) : std::string("{}");
      call.function = std::move(function);
      result.tool_calls.push_back(std::move(call));
    }
  }
  result.content = non_blank(std::move(text));
  result.usage = read_usage_counts(answer, "usageMetadata", "promptTokenCount", "candidatesTokenCount", "totalTokenCount");
  if (response_id != nullptr) result.request_id = *response_id;
  const std::string* finish = json_text_member(candidate, "finishReason");
  // The token limit is tested first, so a cut-off answer reports "length" even if calls were read.
  if (finish != nullptr && *finish == "MAX_TOKENS") {
    result.finish_reason = "length";
  } else {
    result.finish_reason = result.tool_calls.empty() ? "stop" : "tool_calls";
  }
  return result;
}

// Optional settings are written only when set. In the mapped formats the messages are checked
// before the tools, so if both are bad the message refusal is the one returned.
Result<Json> build_native_tool_body(NativeToolProtocol protocol, const NativeToolBodyInput& input) {
  const NativeToolChatCompletionRequest& request = input.request;
  Json body = Json::object();
  switch (protocol) {
    case NativeToolProtocol::ChatCompletions:
      body["model"] = request.model;
      body["messages"] = Json(input.messages);
      body["tools"] = Json(request.tools);
      body["tool_choice"] = "auto";
      // Only this format writes a stream member, and only when true.
      if (input.stream) body["stream"] = true;
      // Rounding by provider applies in this format alone; the other two send the widened value.
      if (request.temperature) body["temperature"] = native_tool_temperature_value(input.provider_id, *request.temperature);
      if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
      return body;
    case NativeToolProtocol::Responses: {
      auto mapped = map_messages_to_native_responses_input(input.messages);
      if (!mapped) return fail(mapped.error());
      auto tools = build_responses_function_tools(request.tools);
      if (!tools) return fail(tools.error());
      body["model"] = request.model;
      body["input"] = std::move(mapped->input);
      body["tools"] = std::move(*tools);
      body["tool_choice"] = "auto";
      if (mapped->instructions) body["instructions"] = *mapped->instructions;
      if (request.temperature) body["temperature"] = widened_temperature(*request.temperature);
      if (request.max_tokens) body["max_output_tokens"] = *request.max_tokens;
      return body;
    }
    case NativeToolProtocol::Gemini: {
      auto mapped = map_messages_to_gemini_native_contents(input.messages);
      if (!mapped) return fail(mapped.error());
      auto tools = build_gemini_function_declarations(request.tools);
      if (!tools) return fail(tools.error());
      // The body holds no model, because native_tool_platform_endpoint puts it in the address.
      body["contents"] = std::move(mapped->contents);
      if (mapped->system_instruction) body["systemInstruction"] = std::move(*mapped->system_instruction);
      body["tools"] = std::move(*tools);
      body["toolConfig"] = Json{{"functionCallingConfig", Json{{"mode", "AUTO"}}}};
      // The outer test keeps an empty generationConfig out of the body when neither setting is
      // given.
      if (request.temperature || request.max_tokens) {
        Json config = Json::object();
        if (request.temperature) config["temperature"] = widened_temperature(*request.temperature);
        if (request.max_tokens) config["maxOutputTokens"] = *request.max_tokens;
        body["generationConfig"] = std::move(config);
      }
      return body;
    }
  }
  // Reached only for a protocol value outside the cases above; the body is then still an empty
  // object.
  return body;
}

}  // namespace vz
