// Small things the image command bodies share: their log target, the
// stopwatch of their timing lines, and the folder-creation step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/fs.hpp"
#include "core/result.hpp"
#include "core/time.hpp"

namespace vz {

inline constexpr std::string_view kImageLogTarget = "vellumora_zezaze_lib::commands::image";

[[nodiscard]] inline std::string bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace vz
