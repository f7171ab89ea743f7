// One streamed provider request raced against its stream's cancel signal: the
// common road of the chat stream and the agent tool stream, ending in one of
// the ways both report (cancelled, send failed, refused, read error, body end,
// stopped by the reader).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "chat/stream_registry.hpp"
#include "core/http.hpp"

namespace vz {

// Connect time-out of streamed requests; there is no total time-out.
inline constexpr auto kStreamConnectTimeout = std::chrono::seconds(15);
// Bodies larger than this are refused before sending (exactly this size is sent).
inline constexpr size_t kMaxStreamRequestBodyBytes = 10 * 1024 * 1024;

enum class StreamEnding { Cancelled, SendFailed, Rejected, ReadError, BodyEnded, StoppedByReader };

struct StreamTransferResult {
  StreamEnding ending = StreamEnding::BodyEnded;
  bool connected = false;  // a success status had arrived
  long status = 0;
  std::string error;  // transport error text (send failed, read error)
  std::string body;   // a refusal's body text, without the request's credentials
};

struct StreamTransferHooks {
  std::function<void(long status)> on_connected;
  // A block of a success body; false stops the transfer.
  std::function<bool(std::string_view block)> on_block;
};

[[nodiscard]] StreamTransferResult run_stream_transfer(const HttpRequest& request, StreamCancelSignal& signal,
                                                       StreamTransferHooks& hooks);

// "API error (401 Unauthorized): " and the body's first kServiceTextMaxChars characters.
[[nodiscard]] std::string stream_api_error_text(long status, std::string_view body);

}  // namespace vz
