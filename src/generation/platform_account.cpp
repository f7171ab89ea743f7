/*
 * Sends the page's account queries to the platform with the caller's key as a bearer value and
 * hands back JSON text or, for a submitted feedback, its id. Most queries go through account_get,
 * which turns a failed exchange or a non-success status into an error worded by the query's
 * QueryTexts. Model lists, model details and task status return the body as received; pricing,
 * balance and feedback status are parsed and rewritten with sorted keys, so a body that is not
 * JSON fails there. No state is kept between calls.
 */
#include "generation/platform_account.hpp"

#include "ai/platform_api.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";
constexpr std::string_view kModelsPath = "/v1/skills/models";
constexpr std::string_view kFeedbackPath = "/v1/skills/feedback";

// The texts of one account query.
struct QueryTexts {
  // The exchange's own message is appended directly, so the text must end with its separator.
  std::string_view transport;  // "Failed to fetch models: "
  // Ends in an open parenthesis, which account_get closes after the status text.
  std::string_view status;     // "Models API error ("
  // Read only by rewritten_json; queries that return the raw body leave it out.
  std::string_view parse = {};
};

// The path and query must arrive already encoded, since they are joined to the URL as given. A
// response comes back only for a success status, so callers need not check it again.
Result<PlatformResponse> account_get(const std::string& api_key, const std::string& path_and_query,
                                     const QueryTexts& texts) {
  HttpRequest request;
  request.url = platform_account_url(path_and_query);
  request.headers = {{"Authorization", bearer_value(api_key)}};
  auto response = platform_exchange(platform_command_client(), std::move(request));
  if (!response) return fail(std::string(texts.transport) + response.error().message);
  if (!is_success_status(response->status)) {
    return fail(std::string(texts.status) + http_status_text(response->status) + "): " + service_excerpt(response->body));
  }
  return std::move(*response);
}

// A body read as any JSON value and written back compactly with sorted keys.
Result<std::string> rewritten_json(const PlatformResponse& response, const QueryTexts& texts) {
  auto value = parse_json(response.body);
  if (!value) return fail(std::string(texts.parse) + value.error());
  return write_json(sort_keys(std::move(*value)));
}

// The path of one model: "/v1/skills/models/{name}", or the "/-" form with the
// name in the query when it holds a "/".
std::pair<std::string, std::string> model_path(const std::string& name, std::string_view suffix) {
  // A slash in the name would otherwise have to travel inside a path segment. With the suffix
  // "/pricing", "a/b" gives "/v1/skills/models/-/pricing" and "model=a%2Fb", while "a" gives
  // "/v1/skills/models/a/pricing" and an empty query. The query has no leading "?", which leaves
  // callers free to add parameters first.
  if (name.find('/') != std::string::npos) {
    return {std::string(kModelsPath) + "/-" + std::string(suffix), "model=" + form_urlencode(name)};
  }
  return {std::string(kModelsPath) + "/" + encode_path_segment(name) + std::string(suffix), ""};
}

}  // namespace

Result<std::string> list_platform_models(const std::string& api_key, const std::optional<std::string>& model_type) {
  log::info(kTarget, "Listing platform models, type filter: " + (model_type ? *model_type : std::string("None")));
  std::string path(kModelsPath);
  // Encoding keeps a "&" or "=" in the filter from being read as another parameter; without a
  // filter no query is sent.
  if (model_type) path += "?type=" + form_urlencode(*model_type);
  auto response = account_get(api_key, path, {"Failed to fetch models: ", "Models API error ("});
  if (!response) return fail(response.error());
  return std::move(response->body);
}

Result<std::string> get_platform_model(const std::string& api_key, const std::string& model_name) {
  log::info(kTarget, "Getting platform model details: " + model_name);
  auto [path, query] = model_path(model_name, "");
  if (!query.empty()) path += "?" + query;
  auto response = account_get(api_key, path, {"Failed to fetch model details: ", "Model details API error ("});
  if (!response) return fail(response.error());
  return std::move(response->body);
}

Result<std::string> fetch_model_pricing(const std::string& api_key, const std::string& model,
                                        std::optional<bool> active_only) {
  log::info(kTarget, "Fetching model pricing for: " + model);
  auto [path, query] = model_path(model, "/pricing");
  // False and absent both leave the filter out. When it is set, "a/b" gives
  // "model=a%2Fb&status=active" and "a" gives just "status=active", so the "&" appears only
  // between two parameters.
  if (active_only.value_or(false)) query += (query.empty() ? "" : "&") + std::string("status=active");
  if (!query.empty()) path += "?" + query;
  const QueryTexts texts{"Failed to fetch pricing: ", "Pricing API error (", "Failed to parse pricing response: "};
  auto response = account_get(api_key, path, texts);
  if (!response) return fail(response.error());
  return rewritten_json(*response, texts);
}

// The same texts serve both steps: account_get uses the first two and rewritten_json the third.
Result<std::string> fetch_account_balance(const std::string& api_key) {
  log::info(kTarget, "Fetching account balance");
  const QueryTexts texts{"Failed to fetch balance: ", "Balance API error (", "Failed to parse balance response: "};
  auto response = account_get(api_key, "/v1/skills/balance", texts);
  if (!response) return fail(response.error());
  return rewritten_json(*response, texts);
}

// The answer is not parsed here, so the caller receives whatever text came with a success status.
Result<std::string> get_enhanced_task_status(const std::string& api_key, const std::string& task_id) {
  log::info(kTarget, "Getting enhanced task status for id: " + task_id);
  auto response = account_get(api_key, "/v1/skills/task-status?task_id=" + form_urlencode(task_id),
                              {"Failed to fetch enhanced task status: ", "Enhanced task status API error ("});
  if (!response) return fail(response.error());
  return std::move(response->body);
}

Result<std::string> submit_feedback(const std::string& api_key, const FeedbackRequest& request) {
  log::info(kTarget, "Submitting feedback: type=" + request.type + ", question=" + request.question);
  // An absent endpoint or context is sent as an explicit null, so all four keys are in every
  // request.
  const Json body = sorted_object({{"type", request.type},
                                   {"question", request.question},
                                   {"endpoint", request.endpoint ? Json(*request.endpoint) : Json(nullptr)},
                                   {"context", request.context ? Json(*request.context) : Json(nullptr)}});
  HttpRequest http;
  http.method = "POST";
  http.url = platform_account_url(kFeedbackPath);
  http.headers = {{"Authorization", bearer_value(api_key)}, {"Content-Type", "application/json"}};
  http.body = write_json(body);
  auto response = platform_exchange(platform_command_client(), std::move(http));
  if (!response) return fail("Failed to submit feedback: " + response.error().message);
  if (!is_success_status(response->status)) {
    return fail("Feedback API error (" + http_status_text(response->status) + "): " + service_excerpt(response->body));
  }
  auto answer = decode_json_text<FeedbackResponse>(response->body);
  if (!answer) return fail("Failed to parse feedback response: " + answer.error() + " (raw: " + service_excerpt(response->body) + ")");
  // The id alone decides success: it wins over any msg beside it, and code is not consulted.
  // Without an id the call fails even on a success status, with an excerpt of msg as the error if
  // there is one.
  if (answer->feedback_id) return std::move(*answer->feedback_id);
  if (answer->msg) return fail(service_excerpt(*answer->msg));
  return fail("Failed to submit feedback");
}

// Takes the id that submit_feedback returned. The request is built here instead of through
// account_get, but failures are worded in the same pattern of prefix, status and body excerpt.
Result<std::string> get_feedback_status(const std::string& api_key, const std::string& feedback_id) {
  log::info(kTarget, "Getting feedback status for id: " + feedback_id);
  HttpRequest http;
  http.url = platform_account_url(std::string(kFeedbackPath) + "?id=" + form_urlencode(feedback_id));
  http.headers = {{"Authorization", bearer_value(api_key)}};
  auto response = platform_exchange(platform_command_client(), std::move(http));
  if (!response) return fail("Failed to fetch feedback status: " + response.error().message);
  if (!is_success_status(response->status)) {
    return fail("Feedback status API error (" + http_status_text(response->status) + "): " +
                service_excerpt(response->body));
  }
  auto value = parse_json(response->body);
  if (!value) return fail("Failed to parse feedback status response: " + value.error());
  // Sorted keys give the same text for equal answers whatever order the service wrote the members
  // in.
  return write_json(sort_keys(std::move(*value)));
}

}  // namespace vz
