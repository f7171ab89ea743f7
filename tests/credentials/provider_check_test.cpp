// The provider credential check and the tool-protocol probe against loopback
// servers that speak DeepSeek, Zhipu, Ark, DashScope and Kling, with keys in a
// real gnome-keyring on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/providers/official_media/origins.hpp"
#include "chat/route.hpp"
#include "core/time.hpp"
#include "credentials/provider_check.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_platform.hpp"
#include "support/keyring_session.hpp"
#include "support/loopback_listener.hpp"

namespace vz {
namespace {

using test::CannedAnswer;

constexpr const char* kKlingPair = R"({"accessKey":"ak-test","secretKey":"sk-test-secret"})";
const Json kDashscopeSettings = {{"workspaceId", "llm-ws1"}, {"region", "cn-beijing"}};
const std::string kBalanceOk =
    R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"110.00","granted_balance":"10.00","topped_up_balance":"100.00"}]})";

std::string model_list(std::initializer_list<const char*> ids) {
  Json data = Json::array();
  for (const char* id : ids) data.push_back({{"id", id}, {"object", "model"}});
  return write_json({{"object", "list"}, {"data", data}});
}

std::string tool_call_answer(const std::string& id = "call_1", const std::string& name = "probe_read_fact") {
  Json call = {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", R"({"key":"protocol_probe"})"}}}};
  return write_json({{"choices", Json::array({{{"index", 0},
                                                {"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", {call}}}},
                                                {"finish_reason", "tool_calls"}}})}});
}

std::string final_answer(const Json& content) {
  return write_json({{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

class ProviderCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new test::KeyringSession();
    ASSERT_TRUE(keyring_->running());
    // libsecret reads the bus address once per process, before its first call.
    for (const auto& [k, v] : keyring_->env()) setenv(k.c_str(), v.c_str(), 1);
    for (const char* provider : {"deepseek", "zhipu", "volcengine", "dashscope"}) {
      ASSERT_TRUE(save_provider_credential(provider, "key-1", std::string("secret-of-") + provider));
    }
    ASSERT_TRUE(save_provider_credential("kling", "key-1", kKlingPair));
    ASSERT_TRUE(save_provider_credential("kling", "key-bad", "not-a-json-pair"));
  }
  static void TearDownTestSuite() { delete keyring_; }

  void SetUp() override {
    set_official_chat_origins(deepseek.origin(), zhipu.origin());
    const std::string port = vendors.origin().substr(vendors.origin().rfind(':') + 1);
    set_official_media_origins({vendors.origin(), "http://cn-beijing.localhost:" + port,
                                "http://ap-southeast-1.localhost:" + port, vendors.origin()});
  }
  void TearDown() override { set_fixed_clock_millis(std::nullopt); }

  static Json check(const std::string& provider, const std::string& id = "key-1", const Json& settings = nullptr,
                    ProviderCheckOptions options = {}) {
    auto result = check_provider_credential(provider, id, settings, options);
    if (!result) return Json("rejected: " + result.error());
    return provider_check_result_json(*result);
  }
  size_t vendor_requests() const { return deepseek.requests().size() + zhipu.requests().size() + vendors.requests().size(); }

  static inline test::KeyringSession* keyring_ = nullptr;

 public:
  test::FakePlatform deepseek;
  test::FakePlatform zhipu;
  test::FakePlatform vendors;  // Ark, DashScope and Kling on one server, by path
};

// The first request's path on its server, per provider.
struct Route {
  std::string provider;
  test::FakePlatform ProviderCheck::*server;
  std::string path;
};

TEST_F(ProviderCheck, StatesOfTheFirstRequestPerProviderAndStatus) {
  const Route routes[] = {{"deepseek", &ProviderCheck::deepseek, "/user/balance"},
                          {"zhipu", &ProviderCheck::zhipu, "/api/paas/v4/models"},
                          {"volcengine", &ProviderCheck::vendors, "/api/v3/models"},
                          {"dashscope", &ProviderCheck::vendors, "/compatible-mode/v1/models"},
                          {"kling", &ProviderCheck::vendors, "/v1/videos/text2video"}};
  struct Case {
    int status;
    std::string body;
    std::string state;        // for every provider but DashScope
    std::string dashscope;    // DashScope's own rule
  };
  const Case cases[] = {
      {401, "{}", "invalid-key", "invalid-key"},
      {403, "{}", "invalid-key", "invalid-key"},
      {402, "{}", "insufficient-balance", "temporarily-unavailable"},
      {429, "{}", "insufficient-balance", "temporarily-unavailable"},
      {500, "oops", "temporarily-unavailable", "temporarily-unavailable"},
      {404, "{}", "temporarily-unavailable", "temporarily-unavailable"},
      {400, R"({"code":"BadRequest.IllegalEndpoint"})", "temporarily-unavailable", "invalid-configuration"},
      {400, R"({"error":{"code":"BadRequest.IllegalEndpoint"}})", "temporarily-unavailable", "temporarily-unavailable"},
  };
  for (const auto& route : routes) {
    for (const auto& c : cases) {
      (this->*route.server).answer(route.path, c.status, c.body);
      const Json settings = route.provider == "dashscope" ? kDashscopeSettings : Json(nullptr);
      const Json answer = check(route.provider, "key-1", settings);
      const std::string& want = route.provider == "dashscope" ? c.dashscope : c.state;
      const std::string where = route.provider + " " + std::to_string(c.status) + " " + c.body;
      ASSERT_TRUE(answer.is_object()) << where << ": " << answer;
      EXPECT_EQ(answer["state"], want) << where;
      const Json available = want == "temporarily-unavailable" ? Json(nullptr) : Json(false);
      EXPECT_EQ(answer["isAvailable"], available) << where;
      EXPECT_EQ(answer["modelIds"], Json::array()) << where;
      EXPECT_FALSE(answer["modelsChecked"].get<bool>()) << where;
      EXPECT_FALSE(answer["balanceChecked"].get<bool>()) << where;
      EXPECT_EQ(answer["agentToolProbes"], Json::array()) << where;
    }
  }
  // Every request carried the Bearer secret (Kling a signed token) and no request went elsewhere.
  for (const auto& r : vendors.requests("/api/v3/models")) EXPECT_EQ(r.authorization, "Bearer secret-of-volcengine");
  for (const auto& r : vendors.requests("/v1/videos/text2video")) {
    EXPECT_EQ(r.authorization.rfind("Bearer ey", 0), 0u) << r.authorization;
    EXPECT_EQ(r.target, "/v1/videos/text2video?pageNum=1&pageSize=1");
  }
  for (const auto& r : vendors.requests("/compatible-mode/v1/models")) {
    EXPECT_EQ(r.headers.find("Host")->second.rfind("llm-ws1.cn-beijing.localhost:", 0), 0u);
  }
}

TEST_F(ProviderCheck, ConnectedAnswersWithTheirModelLists) {
  zhipu.answer("/api/paas/v4/models", 200, model_list({"glm-4", "glm-4"}));
  Json answer = check("zhipu");
  EXPECT_EQ(answer["state"], "connected");
  EXPECT_EQ(answer["isAvailable"], true);
  EXPECT_EQ(answer["modelIds"], (Json{"glm-4", "glm-4"}));  // the repetition is kept
  EXPECT_TRUE(answer["modelsChecked"].get<bool>());
  EXPECT_EQ(answer["agentToolProbes"],
            (Json::array({{{"modelId", "current-catalog"}, {"state", "failed"}, {"reason", "no-supported-model-in-provider-catalog"}}})));
  EXPECT_EQ(zhipu.requests("/api/paas/v4/chat/completions").size(), 0u);

  // Volcengine, DashScope and Kling are never probed.
  vendors.answer("/api/v3/models", 200, model_list({"doubao-seedream-5-0-260128"}));
  vendors.answer("/compatible-mode/v1/models", 200, model_list({"qwen-image-2.0"}));
  vendors.answer("/v1/videos/text2video", 200, "not even json");
  for (const char* provider : {"volcengine", "dashscope", "kling"}) {
    answer = check(provider, "key-1", provider == std::string("dashscope") ? kDashscopeSettings : Json(nullptr));
    EXPECT_EQ(answer["state"], "connected") << provider;
    EXPECT_EQ(answer["agentToolProbes"], Json::array()) << provider;
  }
  EXPECT_EQ(answer["modelsChecked"], false);  // Kling's body is never read

  // A 2xx body that is no model list is the service's trouble.
  for (const char* body : {"{}", R"({"data":[{"name":"x"}]})", R"({"data":[]} trailing)", "[]"}) {
    vendors.answer("/api/v3/models", 200, body);
    EXPECT_EQ(check("volcengine")["state"], "temporarily-unavailable") << body;
  }
}

TEST_F(ProviderCheck, DeepSeekBalanceThenModels) {
  struct Case {
    std::string name;
    CannedAnswer models;
    Json model_ids;
    bool models_checked;
  };
  const Case cases[] = {
      {"list", {200, model_list({"deepseek-v4-pro", "deepseek-chat"})}, {"deepseek-v4-pro", "deepseek-chat"}, true},
      {"401", {401, "{}"}, Json::array(), false},
      {"500", {500, "{}"}, Json::array(), false},
      {"unreadable", {200, "{"}, Json::array(), false},
  };
  for (const auto& c : cases) {
    deepseek.clear_requests();
    deepseek.answer("/user/balance", 200, kBalanceOk);
    deepseek.answer_sequence("/models", {c.models});
    deepseek.answer_sequence("/chat/completions", {{200, tool_call_answer()}, {200, final_answer("PROBE_OK")}});
    const Json answer = check("deepseek");
    EXPECT_EQ(answer["state"], "connected") << c.name;
    EXPECT_EQ(answer["isAvailable"], true) << c.name;
    EXPECT_TRUE(answer["balanceChecked"].get<bool>()) << c.name;
    EXPECT_EQ(answer["balanceInfos"], *parse_json(kBalanceOk)->find("balance_infos")) << c.name;
    EXPECT_EQ(answer["modelIds"], c.model_ids) << c.name;
    EXPECT_EQ(answer["modelsChecked"], c.models_checked) << c.name;
    if (c.models_checked) {
      // Only the listed default model is probed.
      EXPECT_EQ(answer["agentToolProbes"], (Json::array({{{"modelId", "deepseek-v4-pro"}, {"state", "verified"}}})));
    } else {
      EXPECT_EQ(answer["agentToolProbes"][0]["modelId"], "current-catalog") << c.name;
      EXPECT_EQ(deepseek.requests("/chat/completions").size(), 0u) << c.name;
    }
  }

  // An empty account: balances, no list and no probes.
  deepseek.clear_requests();
  deepseek.answer("/user/balance", 200,
                  R"({"is_available":false,"balance_infos":[{"currency":"USD","total_balance":"0.00","granted_balance":"0.00","topped_up_balance":"0.00"}]})");
  const Json empty = check("deepseek");
  EXPECT_EQ(empty["state"], "insufficient-balance");
  EXPECT_EQ(empty["isAvailable"], false);
  EXPECT_EQ(empty["balanceInfos"][0]["currency"], "USD");
  EXPECT_TRUE(empty["balanceChecked"].get<bool>());
  EXPECT_FALSE(empty["modelsChecked"].get<bool>());
  EXPECT_EQ(empty["agentToolProbes"], Json::array());
  EXPECT_EQ(deepseek.requests("/models").size(), 0u);

  // A balance document missing a member, or with a number for an amount, is unreadable.
  for (const char* body : {R"({"balance_infos":[]})",
                           R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":1,"granted_balance":"0","topped_up_balance":"0"}]})"}) {
    deepseek.answer("/user/balance", 200, body);
    EXPECT_EQ(check("deepseek")["state"], "temporarily-unavailable") << body;
  }
}

TEST_F(ProviderCheck, MemberOrderAndCheckTime) {
  set_fixed_clock_millis(1787736600000);  // 2026-08-26T09:30:00Z
  vendors.answer("/v1/videos/text2video", 200, "{}");
  const Json answer = check("kling");
  std::vector<std::string> keys;
  for (const auto& item : answer.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"providerId", "credentialId", "state", "isAvailable", "balanceInfos",
                                            "balanceChecked", "modelIds", "modelsChecked", "agentToolProbes", "checkedAt"}));
  EXPECT_EQ(answer["checkedAt"], "2026-08-26T09:30:00+00:00");
  EXPECT_EQ(check_time_text(1787736600123), "2026-08-26T09:30:00.123+00:00");
}

TEST_F(ProviderCheck, NoRequestWithoutAUsableCredentialOrSettings) {
  const Json missing = check("deepseek", "key-never-saved");
  EXPECT_EQ(missing["state"], "missing");
  EXPECT_EQ(missing["isAvailable"], nullptr);
  EXPECT_EQ(missing["credentialId"], "key-never-saved");
  EXPECT_EQ(check("kling", "key-bad")["state"], "invalid-key");
  for (const Json& settings : {Json(nullptr), Json{{"workspaceId", "ws1"}}, Json{{"workspaceId", ""}},
                               Json{{"workspaceId", "llm-ws1"}, {"region", "us-east-1"}}, Json{{"workspaceId", "llm-a.evil.com"}}}) {
    const Json answer = check("dashscope", "key-1", settings);
    EXPECT_EQ(answer["state"], "invalid-configuration") << settings;
    EXPECT_EQ(answer["isAvailable"], false) << settings;
  }
  EXPECT_EQ(vendor_requests(), 0u);

  // Refusals: the ids, checked in order.
  EXPECT_EQ(check("quorin"), "rejected: Provider is not enabled for custom credentials");
  EXPECT_EQ(check("DeepSeek"), "rejected: Provider is not enabled for custom credentials");
  EXPECT_EQ(check("deepseek", "key.1"), "rejected: credentialId contains unsupported characters");
  EXPECT_EQ(check("deepseek", " "), "rejected: credentialId is invalid");
}

TEST_F(ProviderCheck, RedirectsAndSilenceAreStatesNotFollowed) {
  test::FakePlatform elsewhere;
  elsewhere.answer("/models", 200, model_list({"glm-5.2"}));
  CannedAnswer moved{302, "", "text/plain", elsewhere.origin() + "/models"};
  zhipu.answer_sequence("/api/paas/v4/models", {moved});
  EXPECT_EQ(check("zhipu")["state"], "temporarily-unavailable");
  EXPECT_EQ(elsewhere.requests().size(), 0u);  // the key stayed home

  // A server that never answers: the shortened time-out gives the state.
  const auto silent = test::listen_on_loopback(8);
  set_official_chat_origins("http://127.0.0.1:" + std::to_string(silent.port), zhipu.origin());
  const Json answer = check("deepseek", "key-1", nullptr, {std::chrono::milliseconds(300)});
  EXPECT_EQ(answer["state"], "temporarily-unavailable");
}

// ---- the probe ------------------------------------------------------------------

class ToolProbe : public ProviderCheck {
 protected:
  // The probe is handed its secret: no keyring.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  AgentToolProbe probe(const std::string& provider = "zhipu", std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const TimedHttpClient client{std::make_shared<HttpClient>(), timeout, std::chrono::milliseconds(0)};
    return probe_native_tool_protocol(client, provider, "secret-of-zhipu", "glm-5.2");
  }
  static constexpr const char* kChat = "/api/paas/v4/chat/completions";
};

TEST_F(ToolProbe, ReasonCodes) {
  const std::string long_code(100, 'x');
  struct Case {
    std::string name;
    std::vector<CannedAnswer> answers;
    std::optional<std::string> reason;  // nullopt: verified
  };
  const Case cases[] = {
      {"verified", {{200, tool_call_answer()}, {200, final_answer("PROBE_OK")}}, std::nullopt},
      {"spaces", {{200, tool_call_answer()}, {200, final_answer("  PROBE_OK\n")}}, std::nullopt},
      {"full stop", {{200, tool_call_answer()}, {200, final_answer("PROBE_OK.")}}, "second-response-unexpected-final-output"},
      {"lower case", {{200, tool_call_answer()}, {200, final_answer("probe_ok")}}, "second-response-unexpected-final-output"},
      {"no content", {{200, tool_call_answer()}, {200, final_answer(nullptr)}}, "second-response-unexpected-final-output"},
      {"plain text", {{200, final_answer("I will not.")}}, "first-response-missing-tool-call"},
      {"no choices", {{200, R"({"choices":[]})"}}, "first-response-missing-message"},
      {"not json", {{200, "<html>"}}, "first-response-invalid-json"},
      {"wrong tool", {{200, tool_call_answer("call_1", "other_tool")}}, "first-response-wrong-tool-call"},
      {"numeric id", {{200, R"({"choices":[{"message":{"tool_calls":[{"id":7,"function":{"name":"probe_read_fact"}}]}}]})"}},
       "first-response-wrong-tool-call"},
      {"401 code", {{401, R"({"error":{"code":"invalid_api_key","type":"auth"}})"}}, "first-request-http-401:invalid_api_key"},
      {"500 text", {{500, "upstream down"}}, "first-request-http-500"},
      {"code of spaces", {{400, R"({"error":{"code":"   "}})"}}, "first-request-http-400"},
      {"numeric code", {{429, R"({"error":{"code":1302,"type":"rate.limit!"}})"}}, "first-request-http-429:ratelimit"},
      {"long code", {{400, R"({"error":{"code":")" + long_code + R"("}})"}}, "first-request-http-400:" + std::string(80, 'x')},
      {"second 503", {{200, tool_call_answer()}, {503, R"({"error":{"type":"overloaded"}})"}}, "second-request-http-503:overloaded"},
      {"second not json", {{200, tool_call_answer()}, {200, "PROBE_OK"}}, "second-response-invalid-json"},
  };
  for (const auto& c : cases) {
    zhipu.answer_sequence(kChat, c.answers);
    const AgentToolProbe got = probe();
    EXPECT_EQ(got.model_id, "glm-5.2");
    EXPECT_EQ(got.state, c.reason ? "failed" : "verified") << c.name;
    EXPECT_EQ(got.reason, c.reason) << c.name;
  }
  EXPECT_EQ(probe("volcengine").reason, "unsupported-provider");
}

TEST_F(ToolProbe, LaterToolCallsAreNotLookedAt) {
  Json first = *parse_json(tool_call_answer("call_1", "other_tool"));
  first["choices"][0]["message"]["tool_calls"].push_back(
      {{"id", "call_2"}, {"type", "function"}, {"function", {{"name", "probe_read_fact"}, {"arguments", "{}"}}}});
  zhipu.answer_sequence(kChat, {{200, write_json(first)}});
  EXPECT_EQ(probe().reason, "first-response-wrong-tool-call");
}

TEST_F(ToolProbe, RecordedBodies) {
  const std::string first = tool_call_answer("call_abc");
  zhipu.answer_sequence(kChat, {{200, first}, {200, final_answer("PROBE_OK")}});
  ASSERT_EQ(probe().state, "verified");
  const auto requests = zhipu.requests(kChat);
  ASSERT_EQ(requests.size(), 2u);
  const Json tool = {{"type", "function"},
                     {"function",
                      {{"name", "probe_read_fact"},
                       {"description", "Read a fixed test fact. It has no side effects."},
                       {"parameters",
                        {{"type", "object"}, {"properties", {{"key", {{"type", "string"}}}}}, {"required", {"key"}}}}}}};
  const Json user = {{"role", "user"},
                     {"content", "Call probe_read_fact with key protocol_probe. After receiving its result, answer exactly PROBE_OK."}};
  EXPECT_EQ(user["content"].get<std::string>().size(), 98u);
  const Json one = *parse_json(requests[0].body);
  EXPECT_EQ(one, (Json{{"model", "glm-5.2"}, {"messages", {user}}, {"tools", {tool}}, {"temperature", 0},
                       {"max_tokens", 256}, {"tool_choice", "auto"}}));
  EXPECT_TRUE(one["temperature"].is_number_integer());
  const Json assistant = (*parse_json(first))["choices"][0]["message"];  // sent back as received
  const Json tool_message = {{"role", "tool"}, {"tool_call_id", "call_abc"}, {"name", "probe_read_fact"},
                             {"content", R"({"key":"protocol_probe","value":"ok"})"}};
  EXPECT_EQ(*parse_json(requests[1].body),
            (Json{{"model", "glm-5.2"}, {"messages", {user, assistant, tool_message}}, {"tools", {tool}},
                  {"temperature", 0}, {"max_tokens", 256}, {"tool_choice", "none"}}));
  for (const auto& r : requests) {
    EXPECT_EQ(r.authorization, "Bearer secret-of-zhipu");
    EXPECT_EQ(r.content_type, "application/json");
  }
}

TEST_F(ToolProbe, SilenceIsANetworkFailure) {
  const auto silent = test::listen_on_loopback(8);
  set_official_chat_origins(deepseek.origin(), "http://127.0.0.1:" + std::to_string(silent.port));
  EXPECT_EQ(probe("zhipu", std::chrono::milliseconds(300)).reason, "first-request-network");
}

}  // namespace
}  // namespace vz
