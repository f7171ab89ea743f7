// The credential check's routes per provider (DeepSeek balance then models,
// Zhipu and Ark model lists, DashScope's workspace model list, Kling's task
// list), the status rule, and the probe stage for the chat providers.
#include "credentials/provider_check.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include "ai/providers/official_media/official_media_provider.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "chat/route.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/credential_store.hpp"

namespace vz {
namespace {

// Runs a credential check as a chain: vet both ids, load the secret, send the provider's own
// requests through one shared client, turn the answer into an Outcome and let result_of build the
// result from it. Network errors and unreadable answers become states; an error Result is kept for
// refused ids, store errors other than not found, and a provider without a branch. For the two
// chat providers a connected state leads on to tool probes, which add entries but leave the state
// alone.
constexpr std::string_view kConnected = "connected";
constexpr std::string_view kInvalidKey = "invalid-key";
constexpr std::string_view kInsufficientBalance = "insufficient-balance";
constexpr std::string_view kInvalidConfiguration = "invalid-configuration";
constexpr std::string_view kTemporarilyUnavailable = "temporarily-unavailable";
constexpr std::string_view kMissing = "missing";
constexpr std::string_view kDashscopeIllegalEndpoint = "BadRequest.IllegalEndpoint";

// What one request settled: a state and, for a read model list, its ids.
struct Outcome {
  std::string state;
  std::optional<bool> is_available;
  std::vector<std::string> model_ids;
  // Tells a list that was read and is empty from one that was not read: {"data":[]} gives true
  // with no ids.
  bool models_checked = false;
};

// Availability follows from the state: true for connected, and empty for the two states that say
// nothing about the key's use, a service in trouble and a missing credential. The others, such as
// a bad key, give false, so a new state counts as not available unless it is added to the
// condition here.
Outcome state_only(std::string_view state) {
  std::optional<bool> available;
  if (state == kConnected) available = true;
  else if (state != kTemporarilyUnavailable && state != kMissing) available = false;
  return {std::string(state), available, {}, false};
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// 401/403 a bad key, 402/429 an empty account, anything else the service's trouble.
Outcome credential_state_for_status(long status) {
  if (status == 401 || status == 403) return state_only(kInvalidKey);
  if (status == 402 || status == 429) return state_only(kInsufficientBalance);
  return state_only(kTemporarilyUnavailable);
}

HttpRequest bearer_get(std::string url, std::string_view token) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + std::string(token)}};
  // A 3xx is a status like any other: the key never goes to another origin.
  request.follow_redirects = false;
  return request;
}

std::optional<Json> whole_body_json(const HttpResponse& response) {
  auto parsed = parse_json(response.body, {.last_duplicate_wins = true});
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// All or nothing: one item without a text "id" rejects the whole list, so a caller does not take a
// partial list for the full one. An empty "data" array is a valid list with no ids.
std::optional<std::vector<std::string>> read_model_list(const HttpResponse& response) {
  const auto body = whole_body_json(response);
  if (!body || !body->is_object()) return std::nullopt;
  const Json* data = json_member(*body, "data");
  if (data == nullptr || !data->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const Json& item : *data) {
    const std::string* id = item.is_object() ? json_text_member(item, "id") : nullptr;
    if (id == nullptr) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

struct BalanceDocument {
  bool is_available = false;
  std::vector<ProviderBalanceInfo> infos;
};

// As strict as the model list: one incomplete entry makes the whole document unreadable, while an
// empty "balance_infos" array is accepted. Amounts stay the texts the provider sent, so no
// rounding through a floating-point number can change them.
std::optional<BalanceDocument> read_balance(const HttpResponse& response) {
  const auto body = whole_body_json(response);
  if (!body || !body->is_object()) return std::nullopt;
  const Json* available = json_member(*body, "is_available");
  const Json* infos = json_member(*body, "balance_infos");
  if (available == nullptr || !available->is_boolean() || infos == nullptr || !infos->is_array()) return std::nullopt;
  BalanceDocument doc;
  doc.is_available = available->get<bool>();
  for (const Json& item : *infos) {
    if (!item.is_object()) return std::nullopt;
    // The order matches the fields of ProviderBalanceInfo, which is filled by position below;
    // swapping two would put an amount under the wrong name without a compile error.
    const std::string* fields[] = {json_text_member(item, "currency"), json_text_member(item, "total_balance"),
                                   json_text_member(item, "granted_balance"), json_text_member(item, "topped_up_balance")};
    // All four pointers are checked before any is dereferenced.
    for (const auto* f : fields) {
      if (f == nullptr) return std::nullopt;
    }
    doc.infos.push_back({*fields[0], *fields[1], *fields[2], *fields[3]});
  }
  return doc;
}

// A 2xx model list: "connected" with its ids, or the service's trouble when unreadable.
Outcome listed_models(const HttpResponse& response) {
  auto ids = read_model_list(response);
  if (!ids) return state_only(kTemporarilyUnavailable);
  Outcome outcome = state_only(kConnected);
  outcome.model_ids = std::move(*ids);
  outcome.models_checked = true;
  return outcome;
}

// Used for the providers whose check is a plain model list, and for DeepSeek's second request. No
// response means "temporarily-unavailable", a status outside 2xx goes through the status rule, and
// only a 2xx body is read as a list.
Outcome model_list_request(const TimedHttpClient& client, std::string url, std::string_view secret) {
  auto response = client.send(bearer_get(std::move(url), secret));
  if (!response) return state_only(kTemporarilyUnavailable);
  if (!is_success(response->status)) return credential_state_for_status(response->status);
  return listed_models(*response);
}

// Gives nullopt both for null settings and for settings from which no endpoint can be built;
// dashscope_check reports either as "invalid-configuration" before the key is sent anywhere.
std::optional<std::string> dashscope_models_url(const Json& settings) {
  if (settings.is_null()) return std::nullopt;
  auto base = dashscope_endpoint(settings);
  if (!base) return std::nullopt;
  std::string url = std::move(*base);
  constexpr std::string_view kApiSuffix = "/api/v1";
  // The model list lies beside the native API path, not below it: HOST/api/v1 is cut to HOST and
  // becomes HOST/compatible-mode/v1/models. A base without that ending is extended as it is.
  if (ends_with(url, kApiSuffix)) url.resize(url.size() - kApiSuffix.size());
  return url + "/compatible-mode/v1/models";
}

// Has its own status handling instead of the shared rule, because an error body can show that the
// settings, not the key, are wrong. 401 and 403 are settled first, whatever the body says. A 402
// or 429 is not read as an empty account here: without the endpoint code it ends as
// "temporarily-unavailable".
Outcome dashscope_check(const TimedHttpClient& client, const Json& settings, std::string_view secret) {
  const auto url = dashscope_models_url(settings);
  if (!url) return state_only(kInvalidConfiguration);
  auto response = client.send(bearer_get(*url, secret));
  if (!response) return state_only(kTemporarilyUnavailable);
  if (response->status == 401 || response->status == 403) return state_only(kInvalidKey);
  if (is_success(response->status)) return listed_models(*response);
  // Only a top-level code names a wrong workspace or region.
  const auto body = whole_body_json(*response);
  // Points into body, which therefore has to live until the comparison below is done.
  const std::string* code = body && body->is_object() ? json_text_member(*body, "code") : nullptr;
  if (code != nullptr && *code == kDashscopeIllegalEndpoint) return state_only(kInvalidConfiguration);
  return state_only(kTemporarilyUnavailable);
}

// The bearer value is the token kling_auth_token makes from the stored secret. When none can be
// made, the key counts as invalid and no request is sent. Listing tasks with a page size of 1
// keeps the answer small; only its status counts, so no model ids are set and models_checked stays
// false.
Outcome kling_check(const TimedHttpClient& client, std::string_view secret) {
  auto token = kling_auth_token(secret);
  if (!token) return state_only(kInvalidKey);
  auto response = client.send(bearer_get(official_media_origins().kling + "/v1/videos/text2video?pageNum=1&pageSize=1", *token));
  if (!response) return state_only(kTemporarilyUnavailable);
  if (!is_success(response->status)) return credential_state_for_status(response->status);
  return state_only(kConnected);
}

// The default agent models of a chat provider that its model list holds, in order.
std::vector<std::string> default_probe_models(std::string_view provider_id, const std::vector<std::string>& model_ids) {
  static constexpr std::array kZhipu{std::string_view("glm-5.2")};
  static constexpr std::array kDeepSeek{std::string_view("deepseek-v4-flash"), std::string_view("deepseek-v4-pro")};
  std::vector<std::string> kept;
  // Generic because the two arrays have different lengths and so different types. The outer loop
  // runs over the defaults, so their order wins: a list holding deepseek-v4-pro before
  // deepseek-v4-flash still gives flash, then pro.
  auto keep = [&](auto defaults) {
    for (auto model : defaults) {
      for (const auto& id : model_ids) {
        if (id == model) {
          kept.emplace_back(model);
          // An id the provider lists twice is kept once, and so probed once.
          break;
        }
      }
    }
  };
  if (provider_id == kZhipuProviderId) keep(kZhipu);
  if (provider_id == kDeepSeekProviderId) keep(kDeepSeek);
  return kept;
}

// Stamps the time at which the outcome is turned into a result, before any tool probe runs.
// Balances and probes start empty; the caller adds them afterwards.
ProviderCredentialCheckResult result_of(std::string_view provider_id, std::string_view credential_id, Outcome outcome) {
  ProviderCredentialCheckResult result;
  result.provider_id = std::string(provider_id);
  result.credential_id = std::string(credential_id);
  result.state = std::move(outcome.state);
  result.is_available = outcome.is_available;
  result.model_ids = std::move(outcome.model_ids);
  result.models_checked = outcome.models_checked;
  result.checked_at = check_time_text(now_millis());
  return result;
}

}  // namespace

std::string check_time_text(int64_t ms) {
  int64_t seconds = ms / 1000;
  int64_t millis = ms % 1000;
  // Moves a negative remainder into 0 to 999 by borrowing a second: -1 ms becomes second -1 with
  // 999 ms, written 1969-12-31T23:59:59.999+00:00. Without the borrow the fraction would carry a
  // minus sign.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  // n is the length written so far, at which the fraction and then the offset are appended. A time
  // of 1500 ms gives 1970-01-01T00:00:01, then .500, then +00:00.
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  if (millis != 0) n += std::snprintf(buf + n, sizeof buf - n, ".%03lld", static_cast<long long>(millis));
  std::snprintf(buf + n, sizeof buf - n, "+00:00");
  return buf;
}

Result<ProviderCredentialCheckResult> check_provider_credential(std::string_view provider_id,
                                                                std::string_view credential_id,
                                                                const Json& provider_settings,
                                                                const ProviderCheckOptions& options) {
  // Both ids are vetted before the store is asked, so a refused id causes neither a lookup nor a
  // request.
  if (auto admitted = ensure_custom_credential_provider(provider_id); !admitted) return fail(admitted.error());
  if (auto valid = validate_credential_id(credential_id, "credentialId"); !valid) return fail(valid.error());
  auto secret = load_provider_credential_secret(provider_id, credential_id);
  if (!secret) {
    // Not found is an ordinary answer, the state "missing"; any other store error is passed on as
    // a failure, since it says nothing about whether a credential exists.
    if (secret.error() == kCredentialNotFound) return result_of(provider_id, credential_id, state_only(kMissing));
    return fail(secret.error());
  }

  // One client for the whole check; no connection limit of its own, only the total one.
  const TimedHttpClient client{std::make_shared<HttpClient>(), options.request_timeout, std::chrono::milliseconds(0)};

  ProviderCredentialCheckResult result;
  if (provider_id == kDeepSeekProviderId) {
    auto response = client.send(bearer_get(deepseek_api_origin() + "/user/balance", *secret));
    // Declared ahead of the chain because its third condition fills it and the last two branches
    // read it; by then it is known to hold a value.
    std::optional<BalanceDocument> balance;
    if (!response) {
      result = result_of(provider_id, credential_id, state_only(kTemporarilyUnavailable));
    } else if (!is_success(response->status)) {
      result = result_of(provider_id, credential_id, credential_state_for_status(response->status));
    } else if (balance = read_balance(*response); !balance) {
      result = result_of(provider_id, credential_id, state_only(kTemporarilyUnavailable));
    } else if (!balance->is_available) {
      result = result_of(provider_id, credential_id, state_only(kInsufficientBalance));
      // The amounts are reported for an unavailable account too, so the caller can show them next
      // to the state.
      result.balance_infos = balance->infos;
      result.balance_checked = true;
    } else {
      // The model list only adds ids: the balance already settled the state.
      Outcome models = model_list_request(client, deepseek_api_origin() + "/models", *secret);
      // A fresh outcome, so that a failed model request cannot replace the state: with a good
      // balance and a 500 from the model list, the result stays "connected" with modelsChecked
      // false.
      Outcome connected = state_only(kConnected);
      if (models.state == kConnected) {
        connected.model_ids = std::move(models.model_ids);
        connected.models_checked = true;
      }
      result = result_of(provider_id, credential_id, std::move(connected));
      result.balance_infos = balance->infos;
      result.balance_checked = true;
    }
  } else if (provider_id == "dashscope") {
    result = result_of(provider_id, credential_id, dashscope_check(client, provider_settings, *secret));
  } else if (provider_id == kZhipuProviderId) {
    result = result_of(provider_id, credential_id, model_list_request(client, zhipu_api_origin() + "/api/paas/v4/models", *secret));
  } else if (provider_id == "volcengine") {
    result = result_of(provider_id, credential_id,
                       model_list_request(client, official_media_origins().volcengine_ark + "/api/v3/models", *secret));
  } else if (provider_id == "kling") {
    result = result_of(provider_id, credential_id, kling_check(client, *secret));
  } else {
    // Reached by an id that was admitted above but has no branch here, so enabling a provider
    // takes a route in this chain as well.
    return fail("Provider is not enabled for custom credentials");
  }

  const bool chat_provider = provider_id == kZhipuProviderId || provider_id == kDeepSeekProviderId;
  if (result.state == kConnected && result.is_available == true && chat_provider) {
    const auto models = default_probe_models(provider_id, result.model_ids);
    if (models.empty()) {
      // One failed entry under a placeholder model name, so that "nothing to probe" differs from
      // "not probed". A DeepSeek model list that could not be read ends here too, since it leaves
      // no ids.
      result.agent_tool_probes.push_back({"current-catalog", "failed", "no-supported-model-in-provider-catalog"});
    }
    for (const auto& model : models) {
      // Probes run one after another, each with up to two requests. DeepSeek with both default
      // models can thus send 2 + 2 * 2 = 6 requests, and at the default limit of 20 seconds each
      // the check may last up to 120 seconds.
      result.agent_tool_probes.push_back(probe_native_tool_protocol(client, provider_id, *secret, model));
    }
  }
  return result;
}

Json provider_check_result_json(const ProviderCredentialCheckResult& result) {
  Json balances = Json::array();
  for (const auto& b : result.balance_infos) {
    // The keys inside a balance entry keep the provider's snake_case, while those of the result
    // itself are camelCase.
    balances.push_back({{"currency", b.currency},
                        {"total_balance", b.total_balance},
                        {"granted_balance", b.granted_balance},
                        {"topped_up_balance", b.topped_up_balance}});
  }
  Json probes = Json::array();
  for (const auto& p : result.agent_tool_probes) probes.push_back(agent_tool_probe_json(p));
  Json out = Json::object();
  out["providerId"] = result.provider_id;
  out["credentialId"] = result.credential_id;
  out["state"] = result.state;
  // An unknown availability is written as null instead of being left out, so the key is present in
  // each result.
  out["isAvailable"] = result.is_available ? Json(*result.is_available) : Json(nullptr);
  out["balanceInfos"] = std::move(balances);
  out["balanceChecked"] = result.balance_checked;
  out["modelIds"] = result.model_ids;
  out["modelsChecked"] = result.models_checked;
  out["agentToolProbes"] = std::move(probes);
  out["checkedAt"] = result.checked_at;
  return out;
}

}  // namespace vz
