// Answers the page's requests for the web interface: the embedded files by the
// serving rule, the entry page with fresh nonces and its content security
// policy, and the host's page script, which tells the page whether it is in
// the desktop window or in a browser.
#pragma once

#include <string_view>

#include "platform/channel.hpp"

namespace vz {

inline constexpr std::string_view kPageInitScriptPath = "/__vz/page-init.js";

// Where the page runs: links go to the opener in the window, and stay in the
// browser when a browser shows the page.
enum class PageMode { Window, Browser };

[[nodiscard]] StaticResponse serve_web_request(std::string_view path, PageMode mode = PageMode::Window);

}  // namespace vz
