// Answers the page's requests for the web interface: the embedded files by the
// serving rule, the entry page with fresh nonces and its content security
// policy, and the host's page script.
#pragma once

#include <string_view>

#include "platform/channel.hpp"

namespace vz {

inline constexpr std::string_view kPageInitScriptPath = "/__vz/page-init.js";

[[nodiscard]] StaticResponse serve_web_request(std::string_view path);

}  // namespace vz
