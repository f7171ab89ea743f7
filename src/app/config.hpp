// The compiled-in application configuration: identity, the window record, the
// content security policy, the asset-protocol scope and the updater settings.
// Nothing here is read from a file at run time; the addresses and the updater
// key are build settings (see CMakeLists.txt).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/updater.hpp"
#include "platform/window.hpp"

namespace vz::config {

inline constexpr std::string_view kProductName = "Vellumora Vurevo";
inline constexpr std::string_view kVersion = "2.0.0";
// The day kVersion was released (the installed metainfo's release date); changes with kVersion only.
inline constexpr std::string_view kReleaseDate = "2026-12-15";
inline constexpr std::string_view kIdentifier = "com.vellumora.zezaze";
inline constexpr std::string_view kPackageName = "vellumora-zezaze";
inline constexpr std::string_view kDescription = "墨岫画布 - AI 图像生成与画布创作工具";
inline constexpr std::string_view kAuthor = "Vellumora";
inline constexpr std::string_view kMainWindowLabel = "main";

// Build settings.
[[nodiscard]] std::string_view update_host();         // https origin of the update bucket
[[nodiscard]] std::string_view platform_api_origin();  // the maker platform's API host
[[nodiscard]] std::string_view deepseek_api_origin();
[[nodiscard]] std::string_view zhipu_api_origin();

// A vendor origin: the build setting `name`, unless the environment variable of
// the same name is set at start.
struct VendorOrigin {
  std::string_view name;
  std::string_view built_in;
};
[[nodiscard]] std::vector<VendorOrigin> official_media_origin_settings();
[[nodiscard]] std::string vendor_origin(const VendorOrigin& origin);
// A build-setting origin, or the environment variable of the same name when set at start.
[[nodiscard]] std::string origin_setting(std::string_view name, std::string_view built_in);

[[nodiscard]] std::string update_manifest_url();
[[nodiscard]] WindowConfig main_window();
[[nodiscard]] UpdaterSettings updater();

// Directives in their fixed order, before per-page hashes and nonces are added.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
[[nodiscard]] std::vector<CspDirective> content_security_policy();
// Joins directives as "name sources; name sources;".
[[nodiscard]] std::string render_csp(const std::vector<CspDirective>& directives);

// Folders whose files (at any depth) the asset route serves from the start.
[[nodiscard]] std::vector<std::string> asset_scope_folders();

}  // namespace vz::config
