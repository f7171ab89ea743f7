// Files compiled into the executable besides the web interface.
#pragma once

#include <string_view>

namespace vz {

// The application icon (PNG).
[[nodiscard]] std::string_view app_icon_png();

}  // namespace vz
