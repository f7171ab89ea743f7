// The provider abstraction of image generation: the error every provider
// operation reports, the outcomes of a submission and of a status query, the
// HTTP clients the providers keep, and the model-id helpers they share.
// Operations block their calling worker; a provider may be called from many
// threads at once and guards its own mutable state.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/generate_request.hpp"
#include "core/http.hpp"
#include "core/json.hpp"

namespace vz {

// ---- the AI error -----------------------------------------------------------------

enum class AiErrorKind {
  Provider,
  Network,
  ImageProcessing,
  Json,
  Io,
  InvalidRequest,
  ModelNotSupported,
  TaskNotFound,
  TaskFailed,
};

struct AiError {
  AiErrorKind kind = AiErrorKind::Provider;
  std::string message;  // the payload's own text

  // The shown form: the kind's prefix and the message ("Invalid request: API key not set").
  [[nodiscard]] std::string text() const;

  static AiError provider(std::string m) { return {AiErrorKind::Provider, std::move(m)}; }
  static AiError network(std::string m) { return {AiErrorKind::Network, std::move(m)}; }
  static AiError invalid_request(std::string m) { return {AiErrorKind::InvalidRequest, std::move(m)}; }
  static AiError task_failed(std::string m) { return {AiErrorKind::TaskFailed, std::move(m)}; }
};

template <class T>
using AiResult = tl::expected<T, AiError>;

[[nodiscard]] inline tl::unexpected<AiError> ai_fail(AiError error) { return tl::unexpected<AiError>(std::move(error)); }

// ---- outcomes ------------------------------------------------------------------------

// The service answered with the final result at once.
struct SubmitCompleted {
  std::string result;
};
// The service accepted a task; the job keeps the id and the meta for later queries.
struct SubmitTask {
  std::string task_id;
  std::optional<Json> meta;
};
using SubmitOutcome = std::variant<SubmitCompleted, SubmitTask>;

// Billing facts a final status carries (numbers already filtered by the provider).
struct SettlementFacts {
  std::optional<double> cost;
  std::optional<double> duration_seconds;
  std::optional<double> refunded_amount;
  std::optional<std::string> channel_group;
  std::optional<bool> refunded;  // always set on a failed status
};

namespace task_status {
struct Running {};
struct Succeeded {
  std::string result;
};
struct SucceededWithCost {
  std::string result;
  double cost = 0;
};
struct SucceededWithSettlement {
  std::string result;
  SettlementFacts facts;
};
struct Failed {
  std::string error;
};
struct FailedWithSettlement {
  std::string error;
  SettlementFacts facts;
};
}  // namespace task_status

using TaskStatus = std::variant<task_status::Running, task_status::Succeeded, task_status::SucceededWithCost,
                                task_status::SucceededWithSettlement, task_status::Failed,
                                task_status::FailedWithSettlement>;

// ---- HTTP clients -----------------------------------------------------------------

// A connection cache with the time limits every request through it gets.
struct TimedHttpClient {
  std::shared_ptr<HttpClient> client;
  std::chrono::milliseconds total_timeout{0};
  std::chrono::milliseconds connect_timeout{0};

  // The answer's body never holds the credentials the request carried: the
  // clients serve the services' JSON APIs, never media bytes.
  [[nodiscard]] tl::expected<HttpResponse, HttpError> send(HttpRequest request) const;
};

// A provider's own client: long generations answer slowly.
inline constexpr auto kProviderRequestTimeout = std::chrono::seconds(300);
// Uploads and direct platform calls.
inline constexpr auto kLongRequestTimeout = std::chrono::seconds(120);
inline constexpr auto kConnectTimeout = std::chrono::seconds(15);

[[nodiscard]] TimedHttpClient build_http_client();
[[nodiscard]] TimedHttpClient build_long_request_client();

// ---- the provider -------------------------------------------------------------------

class AiProvider {
 public:
  virtual ~AiProvider() = default;

  [[nodiscard]] virtual std::string id() const = 0;
  [[nodiscard]] virtual bool supports_model(std::string_view model) const = 0;
  [[nodiscard]] virtual std::vector<std::string> available_models() const = 0;
  // Providers that keep no key refuse both (Provider kind).
  virtual AiResult<void> set_api_key(std::string key);
  [[nodiscard]] virtual AiResult<std::string> get_api_key() const;
  [[nodiscard]] virtual bool supports_resumable() const = 0;
  [[nodiscard]] virtual AiResult<SubmitOutcome> submit_task(GenerateRequestDto request) = 0;
  [[nodiscard]] virtual AiResult<TaskStatus> get_task_status(const std::string& task_id,
                                                             const std::optional<Json>& meta) = 0;
  // Submits and waits until the outcome is final; the result text.
  [[nodiscard]] virtual AiResult<std::string> generate(GenerateRequestDto request) = 0;
};

using SharedProvider = std::shared_ptr<AiProvider>;

// The text after the first "/" ("quorin/a/b" gives "a/b"), or the whole id.
[[nodiscard]] std::string strip_provider_prefix(std::string_view model);

}  // namespace vz
