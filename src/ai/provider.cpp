// Shown texts of the AI error, the provider defaults and the shared helpers.
#include "ai/provider.hpp"

#include "core/redaction.hpp"

namespace vz {

// Returns a pointer into the caller's map, valid while that entry lives. Null means no parameters
// or no such key; a key holding JSON null still gives a non-null pointer.
const Json* extra_param(const std::optional<ExtraParams>& extra, const std::string& key) {
  if (!extra) return nullptr;
  auto it = extra->find(key);
  return it == extra->end() ? nullptr : &it->second;
}

std::string AiError::text() const {
  // Stays empty for a value outside the enum, leaving the bare message.
  const char* prefix = "";
  switch (kind) {
    case AiErrorKind::Provider: prefix = "Provider error: "; break;
    case AiErrorKind::Network: prefix = "Network error: "; break;
    case AiErrorKind::ImageProcessing: prefix = "Image processing error: "; break;
    case AiErrorKind::Json: prefix = "JSON error: "; break;
    case AiErrorKind::Io: prefix = "IO error: "; break;
    case AiErrorKind::InvalidRequest: prefix = "Invalid request: "; break;
    case AiErrorKind::ModelNotSupported: prefix = "Model not supported: "; break;
    case AiErrorKind::TaskNotFound: prefix = "Task not found: "; break;
    case AiErrorKind::TaskFailed: prefix = "Task failed: "; break;
  }
  return prefix + message;
}

tl::expected<HttpResponse, HttpError> TimedHttpClient::send(HttpRequest request) const {
  // Fills in just the limits left at zero, so one request can override the client's own.
  if (request.total_timeout.count() == 0) request.total_timeout = total_timeout;
  if (request.connect_timeout.count() == 0) request.connect_timeout = connect_timeout;
  auto response = client->send(request);
  // Still needs the request after sending, to know which credentials to remove. Errors are
  // returned as they came.
  if (response) response->body = without_credentials(std::move(response->body), request_credentials(request));
  return response;
}

TimedHttpClient build_http_client() {
  // Each call makes a new HttpClient; copies of the returned struct share it.
  return {std::make_shared<HttpClient>(), kProviderRequestTimeout, kConnectTimeout};
}

TimedHttpClient build_long_request_client() {
  return {std::make_shared<HttpClient>(), kLongRequestTimeout, kConnectTimeout};
}

// Default for providers without a key: the argument is dropped and the refusal names the
// provider's id.
AiResult<void> AiProvider::set_api_key(std::string) {
  return ai_fail(AiError::provider("Provider '" + id() + "' does not support API key configuration"));
}

AiResult<std::string> AiProvider::get_api_key() const {
  return ai_fail(AiError::provider("Provider '" + id() + "' does not support getting API key"));
}

std::string strip_provider_prefix(std::string_view model) {
  const size_t slash = model.find('/');
  // An id that ends at its first slash gives empty text.
  return std::string(slash == std::string_view::npos ? model : model.substr(slash + 1));
}

}  // namespace vz
