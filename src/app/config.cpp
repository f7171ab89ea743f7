#include "app/config.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "platform/folders.hpp"

#ifndef VZ_UPDATE_HOST
#error "VZ_UPDATE_HOST must be set by the build"
#endif
#ifndef VZ_UPDATER_PUBKEY
#error "VZ_UPDATER_PUBKEY must be set by the build"
#endif
#ifndef VZ_PLATFORM_API_ORIGIN
#error "VZ_PLATFORM_API_ORIGIN must be set by the build"
#endif

namespace vz::config {
namespace {

// The version is a literal; a malformed one must fail the build, not the start.
constexpr bool is_semver_literal(std::string_view v) {
  int dots = 0;
  bool digit_seen = false;
  for (char c : v) {
    if (c == '.') {
      if (!digit_seen) return false;
      ++dots;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else {
      return false;
    }
  }
  return dots == 2 && digit_seen;
}
static_assert(is_semver_literal(kVersion), "the application version must be MAJOR.MINOR.PATCH");

std::string_view updater_public_key() { return VZ_UPDATER_PUBKEY; }

}  // namespace

std::string_view update_host() { return VZ_UPDATE_HOST; }
std::string_view platform_api_origin() { return VZ_PLATFORM_API_ORIGIN; }
std::string_view deepseek_api_origin() { return VZ_DEEPSEEK_API_ORIGIN; }
std::string_view zhipu_api_origin() { return VZ_ZHIPU_API_ORIGIN; }

std::vector<VendorOrigin> official_media_origin_settings() {
  return {{"VZ_VOLCENGINE_ARK_ORIGIN", VZ_VOLCENGINE_ARK_ORIGIN},
          {"VZ_DASHSCOPE_CN_BEIJING_ORIGIN", VZ_DASHSCOPE_CN_BEIJING_ORIGIN},
          {"VZ_DASHSCOPE_AP_SOUTHEAST_1_ORIGIN", VZ_DASHSCOPE_AP_SOUTHEAST_1_ORIGIN},
          {"VZ_KLING_ORIGIN", VZ_KLING_ORIGIN}};
}

std::string vendor_origin(const VendorOrigin& origin) {
  const char* overridden = std::getenv(std::string(origin.name).c_str());
  return overridden != nullptr && *overridden != '\0' ? std::string(overridden) : std::string(origin.built_in);
}

std::string origin_setting(std::string_view name, std::string_view built_in) {
  return vendor_origin(VendorOrigin{name, built_in});
}

std::string update_manifest_url() { return std::string(update_host()) + "/update-manifest.json"; }

WindowConfig main_window() {
  WindowConfig w;
  w.label = std::string(kMainWindowLabel);
  w.title = std::string(kProductName);
  w.width = 1280;
  w.height = 800;
  w.min_width = 960;
  w.min_height = 600;
  w.center = true;
  w.resizable = true;
  w.decorations = false;
  w.visible = true;
  w.drag_drop_enabled = true;
  return w;
}

UpdaterSettings updater() {
  UpdaterSettings s;
  // The environment override points a served host at a test's loopback update host.
  s.update_origin = origin_setting("VZ_UPDATE_HOST", update_host());
  s.endpoints = {s.update_origin + "/update-manifest.json"};
  s.pubkey = std::string(updater_public_key());
  s.current_version = std::string(kVersion);
  return s;
}

std::vector<CspDirective> content_security_policy() {
  const std::vector<std::string> media = {"'self'", "data:", "blob:", "asset:", "http://asset.localhost",
                                          "https://asset.localhost", "https:"};
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      // Pictures only from the app (its files come over the asset route): the page draws outside text as
      // Markdown, and a picture it names elsewhere is fetched at once, its address free to carry canvas text out.
      {"img-src", {"'self'", "data:", "blob:"}},
      {"connect-src",
       {"'self'", std::string(platform_api_origin()), "https://*.cloudflare.com", "https://*.amazonaws.com",
        std::string(update_host())}},
      {"media-src", media},
      // No other page may frame this one (and so make the user click on it unseen).
      {"frame-ancestors", {"'none'"}},
  };
}

std::string render_csp(const std::vector<CspDirective>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += " ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
    out += ";";
  }
  return out;
}

std::vector<std::string> asset_scope_folders() {
  std::vector<std::string> folders;
  if (auto d = app_data_dir()) folders.push_back(*d);
  if (auto d = app_local_data_dir()) folders.push_back(*d);
  folders.push_back(temp_dir());
  if (auto d = documents_dir()) folders.push_back(*d);
  return folders;
}

}  // namespace vz::config
