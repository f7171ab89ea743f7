// The native tool-protocol probe: two chat completions, the second carrying the
// first answer's assistant message back unchanged with a fixed tool result.
#include "credentials/tool_probe.hpp"

#include "chat/route.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Tests whether a model can complete a full tool round: it offers one function, expects a call to
// it, returns a fixed result and expects a fixed final answer. probe_native_tool_protocol drives
// both requests in order and stops at the first step that does not fit, with a reason naming that
// step. The second request depends on the first answer, whose message and call id it carries. The
// helpers build the request bodies and shorten a provider's error to a short code.
constexpr std::string_view kProbeUserText =
    "Call probe_read_fact with key protocol_probe. After receiving its result, answer exactly PROBE_OK.";
constexpr std::string_view kProbeToolResult = R"({"key":"protocol_probe","value":"ok"})";
constexpr int kProbeMaxTokens = 256;

AgentToolProbe failed(std::string_view model_id, std::string reason) {
  return {std::string(model_id), "failed", std::move(reason)};
}

Json probe_tool() {
  // A brace list whose elements are all pairs starting with a text becomes an object, which is why
  // single members stand in double braces; "required" is built as an array explicitly.
  return {{"type", "function"},
          {"function",
           {{"name", kProbeToolName},
            {"description", "Read a fixed test fact. It has no side effects."},
            {"parameters",
             {{"type", "object"},
              {"properties", {{"key", {{"type", "string"}}}}},
              {"required", Json::array({"key"})}}}}}};
}

// Both requests share the tool, temperature and token limit, and differ only in messages and
// tool_choice: "auto" leaves the model free to call the tool, "none" in the second round asks for
// a text answer.
Json probe_body(std::string_view model_id, Json messages, std::string_view tool_choice) {
  return {{"model", model_id},        {"messages", std::move(messages)}, {"tools", Json::array({probe_tool()})},
          {"temperature", 0},         {"max_tokens", kProbeMaxTokens},   {"tool_choice", tool_choice}};
}

HttpRequest chat_request(const std::string& url, std::string_view secret, const Json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + std::string(secret)}, {"Content-Type", "application/json"}};
  request.body = write_json(body);
  // A key never follows a redirect to another origin.
  request.follow_redirects = false;
  return request;
}

std::optional<Json> read_body_json(const HttpResponse& response) {
  auto parsed = parse_json(response.body, {.last_duplicate_wins = true});
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The providers named here have to cover those check_provider_credential probes; one added only
// there would get "unsupported-provider" for each model.
std::optional<std::string> probe_url(std::string_view provider_id) {
  if (provider_id == kZhipuProviderId) return zhipu_chat_endpoint();
  if (provider_id == kDeepSeekProviderId) return deepseek_chat_endpoint();
  return std::nullopt;
}

// "{prefix}-http-{status}", with ":{code}" when the body's error object names a usable code or type.
std::string parse_provider_error_json(const HttpResponse& response, std::string_view prefix, long status) {
  std::string reason = std::string(prefix) + "-http-" + std::to_string(status);
  const auto body = read_body_json(response);
  if (!body || !body->is_object()) return reason;
  const Json* error = json_member(*body, "error");
  if (error == nullptr || !error->is_object()) return reason;
  const std::string* code = json_text_member(*error, "code");
  // "type" is used only when there is no text "code", for instance when the code is a number. An
  // empty text code still counts as found and leaves the reason without a suffix.
  if (code == nullptr) code = json_text_member(*error, "type");
  if (code == nullptr) return reason;
  std::string kept;
  for (char c : *code) {
    // The limit counts kept characters, not those read. Others are dropped, not replaced: a 429
    // with code "rate limit!" gives first-request-http-429:ratelimit.
    if (kept.size() >= kMaxProbeErrorCodeChars) break;
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (allowed) kept.push_back(c);
  }
  if (!kept.empty()) reason += ":" + kept;
  return reason;
}

}  // namespace

AgentToolProbe probe_native_tool_protocol(const TimedHttpClient& client, std::string_view provider_id,
                                          std::string_view secret, std::string_view model_id) {
  const auto url = probe_url(provider_id);
  if (!url) return failed(model_id, "unsupported-provider");

  const Json user_message = {{"role", "user"}, {"content", kProbeUserText}};
  auto first = client.send(chat_request(*url, secret, probe_body(model_id, Json::array({user_message}), "auto")));
  if (!first) return failed(model_id, "first-request-network");
  if (!is_success(first->status)) return failed(model_id, parse_provider_error_json(*first, "first-request", first->status));
  const auto first_body = read_body_json(*first);
  if (!first_body) return failed(model_id, "first-response-invalid-json");

  const Json* choices = first_body->is_object() ? json_member(*first_body, "choices") : nullptr;
  // The order matters: the array and empty tests must come before the index, since there may be no
  // element 0.
  if (choices == nullptr || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) {
    return failed(model_id, "first-response-missing-message");
  }
  const Json* message = json_member((*choices)[0], "message");
  if (message == nullptr) return failed(model_id, "first-response-missing-message");
  const Json* tool_calls = message->is_object() ? json_member(*message, "tool_calls") : nullptr;
  if (tool_calls == nullptr || !tool_calls->is_array() || tool_calls->empty()) {
    return failed(model_id, "first-response-missing-tool-call");
  }
  // Only the first call is examined. It needs a text id, which the tool result has to refer to,
  // and the name of the offered function.
  const Json& call = (*tool_calls)[0];
  const std::string* call_id = call.is_object() ? json_text_member(call, "id") : nullptr;
  const Json* function = call.is_object() ? json_member(call, "function") : nullptr;
  const std::string* name = function != nullptr && function->is_object() ? json_text_member(*function, "name") : nullptr;
  if (call_id == nullptr || name == nullptr || *name != kProbeToolName) {
    return failed(model_id, "first-response-wrong-tool-call");
  }

  // tool_call_id repeats the id the model gave, which is how the provider matches this result to
  // its call.
  const Json tool_message = {
      {"role", "tool"}, {"tool_call_id", *call_id}, {"name", kProbeToolName}, {"content", kProbeToolResult}};
  // The messages go in conversation order, question, assistant message with the call, then result,
  // as the chat protocol expects a tool message to follow the call it answers.
  auto second = client.send(
      chat_request(*url, secret, probe_body(model_id, Json::array({user_message, *message, tool_message}), "none")));
  if (!second) return failed(model_id, "second-request-network");
  if (!is_success(second->status)) {
    return failed(model_id, parse_provider_error_json(*second, "second-request", second->status));
  }
  const auto second_body = read_body_json(*second);
  if (!second_body) return failed(model_id, "second-response-invalid-json");

  // Stays null whenever the answer lacks the expected shape, so a missing choice, message or
  // content ends with the same reason as a wrong text.
  const Json* content = nullptr;
  if (const Json* c = second_body->is_object() ? json_member(*second_body, "choices") : nullptr;
      c != nullptr && c->is_array() && !c->empty() && (*c)[0].is_object()) {
    if (const Json* m = json_member((*c)[0], "message"); m != nullptr && m->is_object()) content = json_member(*m, "content");
  }
  // White space around the answer is accepted, such as a closing line break; any added word fails.
  // The is_string test comes first because get_ref needs a string.
  if (content == nullptr || !content->is_string() || trim_unicode(content->get_ref<const std::string&>()) != kProbeFinalAnswer) {
    return failed(model_id, "second-response-unexpected-final-output");
  }
  return {std::string(model_id), "verified", std::nullopt};
}

Json agent_tool_probe_json(const AgentToolProbe& probe) {
  Json out = {{"modelId", probe.model_id}, {"state", probe.state}};
  // A verified probe has no reason, and the key is then left out instead of being written as null.
  if (probe.reason) out["reason"] = *probe.reason;
  return out;
}

}  // namespace vz
