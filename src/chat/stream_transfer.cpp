// The streamed request and its endings.
#include "chat/stream_transfer.hpp"

#include <algorithm>

#include "ai/platform_api.hpp"
#include "core/redaction.hpp"

namespace vz {
namespace {

// Enough bytes of a refusal's body for the characters its error text keeps.
constexpr size_t kRejectedBodyBytes = kServiceTextMaxChars * 4;

// The bytes of a refusal kept: a credential that the cut would split is still
// taken out whole (echoed percent-encoded it is at most three times as long).
size_t rejected_body_bytes(const std::vector<std::string>& credentials) {
  size_t longest = 0;
  for (const auto& credential : credentials) longest = std::max(longest, credential.size());
  return kRejectedBodyBytes + 3 * longest;
}

// The process-wide client of streamed chat requests.
HttpClient& stream_http_client() {
  static auto* client = new HttpClient();
  return *client;
}

}  // namespace

std::string stream_api_error_text(long status, std::string_view body) {
  return "API error (" + http_status_text(status) + "): " + service_excerpt(utf8_lossy(body));
}

StreamTransferResult run_stream_transfer(const HttpRequest& request, StreamCancelSignal& signal,
                                         StreamTransferHooks& hooks) {
  StreamTransferResult result;
  const std::vector<std::string> credentials = request_credentials(request);
  const size_t rejected_bytes = rejected_body_bytes(credentials);
  bool stopped_by_reader = false;
  HttpStream stream;
  stream.on_status = [&](long status, const HttpHeaders&) {
    result.status = status;
    if (is_success_status(status)) {
      result.connected = true;
      if (hooks.on_connected) hooks.on_connected(status);
    }
    return true;
  };
  stream.on_data = [&](std::string_view block) {
    if (!result.connected) {
      if (result.body.size() < rejected_bytes) result.body.append(block.substr(0, rejected_bytes - result.body.size()));
      return true;
    }
    if (!hooks.on_block(block)) {
      stopped_by_reader = true;
      return false;
    }
    return true;
  };
  auto sent = stream_http_client().send_streaming(request, stream, signal.transfer());
  if (stopped_by_reader) {
    result.ending = StreamEnding::StoppedByReader;
    return result;
  }
  if (!sent) {
    if (sent.error().kind == HttpFailure::Cancelled) {
      result.ending = StreamEnding::Cancelled;
    } else if (result.status == 0) {
      result.ending = StreamEnding::SendFailed;
      result.error = sent.error().message;
    } else if (!result.connected) {
      // The refusal's body could not be read whole: what arrived stands.
      result.ending = StreamEnding::Rejected;
      result.body = without_credentials(std::move(result.body), credentials);
    } else {
      result.ending = StreamEnding::ReadError;
      result.error = sent.error().message;
    }
    return result;
  }
  result.status = sent->status;
  result.ending = is_success_status(sent->status) ? StreamEnding::BodyEnded : StreamEnding::Rejected;
  if (result.ending == StreamEnding::Rejected) result.body = without_credentials(std::move(result.body), credentials);
  return result;
}

}  // namespace vz
