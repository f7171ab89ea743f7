#include "app/reveal.hpp"

#include "app/resources.hpp"
#include "agent/tables.hpp"
#include "assets/store.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/log.hpp"
#include "core/png.hpp"
#include "platform/path_scope.hpp"
#include "platform/runtime.hpp"
#include "platform/window.hpp"
#include "cloud/object_storage.hpp"

namespace vz {
namespace {

constexpr std::string_view T = kStartupTarget;

// Shows and focuses the window; keeps no state, so every call does it again.
void reveal_main_window(AppHandle& app) {
  if (app.window == nullptr) {
    log::warn(T, "main window not found while trying to reveal UI");
    return;
  }
  if (auto s = app.window->show(); !s) log::warn(T, "failed to show main window: " + s.error());
  if (auto s = app.window->set_focus(); !s) log::warn(T, "failed to focus main window: " + s.error());
}

void reveal_fallback_task(AppHandle& app) {
  bool visible = false;
  if (app.window != nullptr) {
    auto answer = app.window->is_visible();
    visible = answer && *answer;
  }
  if (visible) return;
  log::warn(T, "frontend_ready timeout, forcing main window reveal", {log::number("timeout_ms", kRevealFallbackMs)});
  reveal_main_window(app);
}

}  // namespace

Status setup_app(AppHandle& app, const std::function<Status()>& register_updater) {
  // 1. The application icon.
  std::optional<RgbaImage> icon;
  if (auto decoded = decode_png_rgba(app_icon_png())) {
    icon = std::move(*decoded);
  } else {
    log::warn(T, "Failed to decode app icon from embedded PNG", {log::text("error", decoded.error())});
  }

  // 2. The project store, the agent tables and the library.
  if (auto db = open_project_store()) {
    if (auto schema = ensure_agent_schema(*db); !schema) {
      log::warn(T, "Vurevo Agent V2 storage initialization failed", {log::text("error", schema.error())});
    }
  } else {
    log::warn(T, "Vurevo Agent V2 storage initialization failed", {log::text("error", db.error())});
  }
  // The library too, so that one an earlier version left in the application
  // data folder is in the storage root before any scan or move reads it.
  if (auto library = open_asset_store(); !library) {
    log::warn(T, "Asset library initialization failed", {log::text("error", library.error())});
  }

  // 3. Icon and hiding of the window.
  if (app.window == nullptr) {
    log::warn(T, "Main window not found after auto-creation");
  } else {
    if (icon) {
      if (auto s = app.window->set_icon(*icon); !s) {
        log::warn(T, "Failed to set main window icon", {log::text("error", s.error())});
      }
    }
    if (auto s = app.window->hide(); !s) {
      log::warn(T, "Failed to hide main window on startup", {log::text("error", s.error())});
    }
  }

  // 4. The reveal fallback, detached.
  if (auto s = spawn_after(std::chrono::milliseconds(kRevealFallbackMs), [&app] { reveal_fallback_task(app); }); !s) {
    log::warn(T, "Failed to start the reveal fallback", {log::text("error", s.error())});
  }

  // 5. Object storage settings, to completion.
  init_r2_client();

  // 6. The storage root joins the asset scope.
  if (auto root = effective_storage_root()) {
    log::info(T, "Adding storage root to asset protocol scope", {log::quoted("data_root", *root)});
    if (app.asset_scope != nullptr) {
      app.asset_scope->follow_storage_root(*root);
      log::info(T, "Successfully added storage root to asset protocol scope", {log::quoted("data_root", *root)});
    } else {
      log::warn(T, "Failed to add storage root to asset protocol scope",
                {log::text("error", "no asset protocol scope"), log::quoted("data_root", *root)});
    }
  } else {
    log::warn(T, "Could not resolve data root for asset protocol scope");
  }

  // 7. The updater; its failure ends the start.
  return register_updater();
}

void on_main_page_load(AppHandle& app, const std::string& webview_label) {
  if (webview_label != "main") return;
  log::info(T, "Main page loaded, revealing main window");
  reveal_main_window(app);
}

void frontend_ready(AppHandle& app) {
  log::info(T, "frontend_ready received, revealing main window");
  reveal_main_window(app);
}

}  // namespace vz
