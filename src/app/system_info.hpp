// Which operating system the host runs on, for the page's diagnostic reports.
// Linux stand-ins: the product name from /etc/os-release, the version text from
// the kernel release (`uname -r`); whatever cannot be learned has a default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/codec.hpp"

namespace vz {

struct RuntimeSystemInfo {
  static constexpr std::string_view kName = "RuntimeSystemInfo";
  std::string os_name;
  std::string os_version;
  std::string os_build;
  static constexpr auto fields() {
    return std::tuple{field("osName", &RuntimeSystemInfo::os_name), field("osVersion", &RuntimeSystemInfo::os_version),
                      field("osBuild", &RuntimeSystemInfo::os_build)};
  }
};

inline constexpr std::string_view kDefaultOsName = "Linux";
inline constexpr std::string_view kUnknown = "unknown";

// From the contents of /etc/os-release: PRETTY_NAME, else NAME and VERSION_ID.
[[nodiscard]] std::optional<std::string> os_name_from_os_release(std::string_view contents);
// The third dot-separated piece of a version text, or "unknown" with fewer pieces.
[[nodiscard]] std::string build_from_version(std::string_view version);

[[nodiscard]] RuntimeSystemInfo get_runtime_system_info();

}  // namespace vz
