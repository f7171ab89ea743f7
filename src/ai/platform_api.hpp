// What is fixed about the maker platform's HTTPS API: one configured origin
// (the app sets it from its build setting at start, tests point it at a
// loopback server), the media base (the origin) and the account base (origin +
// "/api"), the bearer header, URL encoding, and one exchange helper that reads
// answers the way every caller needs (an unreadable body counts as empty text).
#pragma once

#include <string>
#include <string_view>

#include "ai/provider.hpp"
#include "core/text.hpp"

namespace vz {

inline constexpr std::string_view kPlatformProviderId = "quorin";

void set_platform_api_origin(std::string origin);
[[nodiscard]] std::string platform_api_origin();
// The media base followed by `path_and_query`.
[[nodiscard]] std::string platform_media_url(std::string_view path_and_query);
// The account base ("/api" under the origin) followed by `path_and_query`.
[[nodiscard]] std::string platform_account_url(std::string_view path_and_query);

[[nodiscard]] std::string bearer_value(std::string_view api_key);

// application/x-www-form-urlencoded value: letters, digits and "*-._" unchanged, space as "+".
[[nodiscard]] std::string form_urlencode(std::string_view value);
// One path segment. A segment of only dots ("." or "..") has its dots encoded
// so that no URL normalisation can move the request to another path.
[[nodiscard]] std::string encode_path_segment(std::string_view value);

// The one process-wide client of the direct platform commands (120 s, 15 s):
// reused by every call, so polls keep their connections and TLS sessions.
[[nodiscard]] const TimedHttpClient& platform_command_client();

struct PlatformResponse {
  long status = 0;
  std::string body;  // decoded text; empty when the body could not be read
};

[[nodiscard]] inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

// Sends `request`. Fails only when no status arrived (connection, time-out,
// protocol); a failure while reading the body gives the status and empty text.
// The text never holds the credentials the request carried.
[[nodiscard]] tl::expected<PlatformResponse, HttpError> platform_exchange(const TimedHttpClient& client,
                                                                          HttpRequest request);

// The body as text by the charset of `content_type` (UTF-8 when none is named;
// bytes that do not decode become U+FFFD).
[[nodiscard]] std::string decode_body_text(std::string_view body, std::string_view content_type);

// ---- Unicode text helpers the platform's callers share ------------------------------

// At most `max_bytes` bytes, never cutting a character.
[[nodiscard]] std::string truncate_utf8_bytes(std::string_view text, size_t max_bytes);
// Full Unicode lower case (simple mappings).
[[nodiscard]] std::string unicode_lower(std::string_view text);

}  // namespace vz
