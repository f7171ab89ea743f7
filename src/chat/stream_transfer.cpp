// The streamed request and its endings.
#include "chat/stream_transfer.hpp"

#include "ai/platform_api.hpp"

namespace vz {
namespace {

// Enough bytes of a refusal's body for its first 2000 characters.
constexpr size_t kRejectedBodyBytes = kRejectedBodyChars * 4;

}  // namespace

HttpClient& stream_http_client() {
  static auto* client = new HttpClient();
  return *client;
}

std::string stream_api_error_text(long status, std::string_view body) {
  return "API error (" + http_status_text(status) + "): " + first_chars(utf8_lossy(body), kRejectedBodyChars);
}

StreamTransferResult run_stream_transfer(const HttpRequest& request, StreamCancelSignal& signal,
                                         StreamTransferHooks& hooks) {
  StreamTransferResult result;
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
      if (result.body.size() < kRejectedBodyBytes) result.body.append(block.substr(0, kRejectedBodyBytes));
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
    } else {
      result.ending = StreamEnding::ReadError;
      result.error = sent.error().message;
    }
    return result;
  }
  result.status = sent->status;
  result.ending = is_success_status(sent->status) ? StreamEnding::BodyEnded : StreamEnding::Rejected;
  return result;
}

}  // namespace vz
