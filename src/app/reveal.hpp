// Start-up of the running application and the reveal of the window "main":
// the setup hook, the page-load hook, the reveal routine and its fallback.
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

inline constexpr const char* kStartupTarget = "vellumora_zezaze_lib";
inline constexpr int64_t kRevealFallbackMs = 3500;

// Runs once on the main thread before any page load or command. Fails only
// when the updater cannot be registered.
[[nodiscard]] Status setup_app(AppHandle& app, const std::function<Status()>& register_updater);
void on_main_page_load(AppHandle& app, const std::string& webview_label);
// Body of the command frontend_ready.
void frontend_ready(AppHandle& app);

}  // namespace vz
