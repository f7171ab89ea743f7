// Opening URLs with the system's default handler and showing files in the
// file manager.
#pragma once

#include <string>

#include "core/result.hpp"

namespace vz {

[[nodiscard]] Status open_url_with_default_handler(const std::string& url);
// Asks the file manager to show the item selected; falls back to opening its folder.
[[nodiscard]] Status reveal_item_in_dir(const std::string& path);
// Opens a folder in the desktop's file manager.
[[nodiscard]] Status open_folder_with_default_handler(const std::string& folder);

}  // namespace vz
