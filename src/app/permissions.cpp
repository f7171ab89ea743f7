// Service manifests as data, and the resolution of the capability of "main".
// A permission "allow-x" grants the operation x of its manifest; a set is
// replaced by its members in order; a permission that names no operation only
// adds its scope. Grants are appended, never merged, so an operation reached
// twice has two records.
#include "app/permissions.hpp"

#include <functional>

#include "core/text.hpp"

namespace vz {
namespace {

// Expands a short list of permission names into lookup tables and answers questions from them.
// resolve_main_capability feeds the entries of main_capability to resolve, which finds the
// manifest, follows default sets by recursion, and fills a PermissionSet with grants by operation
// key and scopes by manifest key. permits and opener_scope_allows then only read that set, both
// through glob_match, and refuse whatever has no matching entry. A name that resolves to nothing
// is dropped without a message, so a misspelt one shows up only as a missing grant.
struct ScopedPermission {
  std::string_view id;
  std::vector<Json> allow;
};

// The lists are joined by spelling alone: operations are written with underscores, while
// default_set names them with dashes behind "allow-". An entry of default_set is either a bare
// name, taken from this manifest, or a full one such as "core:path:default". A default set must
// not lead back to itself, since resolve follows sets by plain recursion.
struct Manifest {
  std::string_view key;
  std::vector<std::string_view> operations;  // each has "allow-" and "deny-" permissions
  std::vector<std::string_view> default_set;
  std::vector<ScopedPermission> scoped;
};

// Built on the first call and kept until exit, so the pointers from find_manifest stay valid.
const std::vector<Manifest>& manifests() {
  static const std::vector<Manifest> kManifests = {
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"},
       {}},
      {"core:app",
       {"version", "name", "runtime_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows", "app_show", "app_hide", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"},
       {"allow-version", "allow-name", "allow-runtime-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"},
       {}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}, {}},
      {"core:image",
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"},
       {}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
        "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
        "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
        "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked", "allow-set-checked", "allow-set-icon"},
       {}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"},
       {}},
      {"core:resources", {"close"}, {"allow-close"}, {}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"},
       {}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "create_webview",
        "create_webview_window", "set_webview_size", "set_webview_position", "set_webview_focus", "webview_close",
        "reparent", "print", "set_webview_zoom", "clear_all_browsing_data", "webview_show", "webview_hide"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"},
       {}},
      {"core:window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize", "close", "maximize",
        "minimize", "unmaximize", "start_dragging", "show", "hide", "set_focus", "set_size", "set_title", "center",
        "create", "destroy", "set_position", "set_fullscreen", "set_decorations", "set_always_on_top",
        "set_resizable", "set_min_size", "set_max_size", "set_icon", "toggle_maximize", "unminimize",
        "request_user_attention", "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events",
        "start_resize_dragging", "set_skip_taskbar", "set_shadow", "set_effects", "set_progress_bar",
        "set_title_bar_style", "set_theme", "set_enabled", "set_focusable", "set_maximizable", "set_minimizable",
        "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_visible", "set_visible_on_all_workspaces",
        "set_always_on_bottom", "set_size_constraints", "set_badge_count", "set_badge_label", "set_overlay_icon",
        "set_background_color"},
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
        "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
        "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
        "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
        "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
        "allow-scene-identifier", "allow-internal-toggle-maximize"},
       {}},
      {"dialog",
       {"ask", "confirm", "message", "save", "open"},
       {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"},
       {}},
      {"opener",
       {"open_url", "reveal_item_in_dir", "open_path"},
       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"},
       {{"allow-default-urls",
         {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}}}},
      {"updater",
       {"check", "download", "install", "download_and_install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"},
       {}},
  };
  return kManifests;
}

// The permissions granted to the window "main", in order.
const std::vector<std::string_view>& main_capability() {
  // Names here must carry their manifest, since they are resolved with an empty context. The
  // window's default set lacks close, maximize and the like, so they are listed singly.
  // "core:window:allow-is-maximized" is in that set as well and yields two grants, which does not
  // change what permits answers.
  static const std::vector<std::string_view> kPermissions = {
      "core:default",
      "dialog:default",
      "opener:default",
      "updater:default",
      "core:window:allow-close",
      "core:window:allow-maximize",
      "core:window:allow-minimize",
      "core:window:allow-unmaximize",
      "core:window:allow-start-dragging",
      "core:window:allow-is-maximized",
      "core:window:allow-is-minimized",
      "opener:allow-reveal-item-in-dir",
      "opener:allow-open-path",
      "updater:allow-check",
      "updater:allow-download-and-install",
  };
  return kPermissions;
}

const Manifest* find_manifest(std::string_view key) {
  for (const auto& m : manifests()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

std::string dashed(std::string_view operation) {
  std::string out(operation);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// "plugin:" + manifest key without "core:" + "|" + operation.
std::string operation_key(std::string_view manifest, std::string_view operation) {
  // "core:window" and "close" give "plugin:window|close"; "dialog" has no prefix to drop, so its
  // "open" gives "plugin:dialog|open". The operation keeps its underscores, and callers of permits
  // must use them too.
  std::string_view service = manifest;
  if (starts_with(service, "core:")) service.remove_prefix(5);
  return "plugin:" + std::string(service) + "|" + std::string(operation);
}

// "core:default" splits into "core" and "default", whose members include "core:window:default".
// The split is at the last colon, so that one becomes "core:window" and "default"; its bare member
// "allow-title" is then looked up in "core:window" and grants "plugin:window|title".
void resolve(std::string_view reference, std::string_view context_manifest, PermissionSet& set) {
  // "manifest:identifier" or a bare identifier of the naming set's manifest.
  std::string_view manifest_key = context_manifest;
  std::string_view id = reference;
  if (const size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
    manifest_key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  const Manifest* manifest = find_manifest(manifest_key);
  if (manifest == nullptr) return;
  if (id == "default") {
    // The manifest's own key becomes the context, so that bare members resolve against it and not
    // against the set that named it.
    for (auto member : manifest->default_set) resolve(member, manifest->key, set);
    return;
  }
  // Scopes are tried before operations because their names may begin with "allow-" too:
  // "allow-default-urls" matches no operation and would be dropped below. The scope is stored
  // under the plain manifest key, here "opener", which is what opener_scope_allows looks up.
  for (const auto& scoped : manifest->scoped) {
    if (scoped.id == id) {
      auto& scope = set.global_scopes[std::string(manifest->key)];
      scope.allow.insert(scope.allow.end(), scoped.allow.begin(), scoped.allow.end());
      return;
    }
  }
  const bool allow = starts_with(id, "allow-");
  const bool deny = starts_with(id, "deny-");
  if (!allow && !deny) return;
  const std::string_view op_dashed = id.substr(allow ? 6 : 5);
  for (auto operation : manifest->operations) {
    // Compared in dashed form: "allow-open-url" has lost its first 6 characters, and "open_url"
    // becomes "open-url". The key below is built from the underscore form.
    if (dashed(operation) == op_dashed) {
      auto& target = allow ? set.allowed : set.denied;
      target[operation_key(manifest->key, operation)].push_back(Grant{{"main"}, {}, true});
      return;
    }
  }
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Only "*" is special: any run of characters.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // A star first takes nothing; on a later mismatch the scan returns to the last star and lets it
  // take one more character. For "*ab" and "aab", the first a matches, b fails against the second
  // a, the star then takes the first a, and the rest matches. Remembering the last star is enough,
  // because letting an earlier one take more gains nothing the last one could not reach.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left once the text is used up, since each can stand for nothing: "tel:*"
  // matches "tel:".
  return p == pattern.size();
}

}  // namespace

PermissionSet resolve_main_capability() {
  PermissionSet set;
  for (auto permission : main_capability()) resolve(permission, "", set);
  return set;
}

bool permits(const PermissionSet& set, std::string_view operation_key, std::string_view window_label,
             bool local_page) {
  auto it = set.allowed.find(std::string(operation_key));
  if (it == set.allowed.end()) return false;
  // Grants are alternatives, so one that fits is enough. With local_page false they are all passed
  // over and the answer is no. A label pattern without a star, such as "main", fits only that
  // exact label.
  for (const auto& grant : it->second) {
    if (!local_page || !grant.local) continue;
    for (const auto& pattern : grant.windows) {
      if (glob_match(pattern, window_label)) return true;
    }
  }
  return false;
}

bool opener_scope_allows(const PermissionSet& set, std::string_view url) {
  auto it = set.global_scopes.find("opener");
  if (it == set.global_scopes.end()) return false;
  for (const auto& entry : it->second.allow) {
    if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
        glob_match(entry["url"].get<std::string>(), url)) {
      return true;
    }
  }
  return false;
}

}  // namespace vz
