// The bindings of the object-storage commands: the image-host status the page
// asks for before it starts a generation that uploads reference media.
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "core/binding.hpp"

namespace vz {

// Whether uploads can run: both true when object-storage settings are held.
struct ImageHostStatus {
  static constexpr std::string_view kName = "ImageHostStatus";
  bool r2_configured = false;
  bool can_upload_images = false;
  static constexpr auto fields() {
    return std::tuple{field("r2_configured", &ImageHostStatus::r2_configured),
                      field("can_upload_images", &ImageHostStatus::can_upload_images)};
  }
};

[[nodiscard]] std::vector<CommandRow> cloud_commands();

}  // namespace vz
