// What a page kept for later: a project save it could not see answered as it
// went away, sent again by its next start through `resend_left_request`. The
// page's storage is its origin's, and any program that served pages on the same
// loopback port before may have written there, so a kept request runs only when
// it carries this run's seal (HMAC-SHA256 of its text under the session
// secret, which no page outside this run has held) and calls a project save. A
// save left by an ended run is refused with the rest: its run's secret is gone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/binding.hpp"

namespace vz {

// The seal a page puts on a request text it keeps: hex of HMAC-SHA256(secret, text).
[[nodiscard]] std::string left_request_seal(std::string_view secret, std::string_view request);

// Runs the kept request text `request` (`{"cmd", "args"}`) when `seal` is this run's and its command a
// project save, without its place among the saves of the page that made it (that page is gone).
[[nodiscard]] Status resend_left_request(AppHandle& app, const std::string& request, const std::string& seal);

[[nodiscard]] std::vector<CommandRow> left_request_commands();

}  // namespace vz
