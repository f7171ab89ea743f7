// Images and media as "asset:" references: files under the storage root named by
// the MD5 of their bytes, written atomically, and registered as rows of
// `image_assets` in projects.db (always opened through the project store).
// Also the registry look-up that turns a reference back into its stored path.
#pragma once

#include "assets/image_registry.hpp"
#include "core/fs.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "platform/app_handle.hpp"

namespace vz {

inline constexpr std::string_view kMediaLabel = "media";

// ---- files ----------------------------------------------------------------------

// "cache" under the storage root, created when missing.
[[nodiscard]] Result<std::string> ensure_cache_folder();

// ---- registry ----------------------------------------------------------------------

// Into "images" (or "{sub_dir}/images") under the storage root; `sub_dir` must
// be relative and free of "..".
[[nodiscard]] Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                                      const std::optional<std::string>& sub_dir);


// ---- commands ----------------------------------------------------------------------

// Bytes from the page; the extension defaults to "png". Both commands store
// only what decodes as an image (images/media_content.hpp).
[[nodiscard]] Result<std::string> persist_image_binary(const std::vector<uint8_t>& bytes,
                                                       const std::optional<std::string>& extension,
                                                       const std::optional<std::string>& sub_dir);
// Any image source, stored under "assets/images".
[[nodiscard]] Result<std::string> persist_image_source(AppHandle& app, const std::string& source);

}  // namespace vz
