// The release manifest check: which version the update host says is current.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/binding.hpp"

namespace vz {

struct UpdateManifest {
  static constexpr std::string_view kName = "UpdateManifest";
  std::optional<std::string> version;
  static constexpr auto fields() { return std::tuple{field("version", &UpdateManifest::version)}; }
};

inline constexpr auto kReleaseCheckTimeout = std::chrono::seconds(8);

// The normalised current version from the manifest at `manifest_url`; the
// whole request ends after `time_limit`.
[[nodiscard]] Result<std::string> check_latest_release_tag(
    const std::string& manifest_url, std::chrono::milliseconds time_limit = kReleaseCheckTimeout);

[[nodiscard]] std::vector<CommandRow> update_commands(std::string manifest_url);

}  // namespace vz
