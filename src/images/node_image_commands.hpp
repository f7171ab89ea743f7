// The four commands that bring an image onto the canvas (from an image source,
// from bytes, from a local file copied or registered where it lies, from a 3D
// director capture); each ends in node image preparation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "images/node_image.hpp"
#include "files/path_guard.hpp"
#include "platform/app_handle.hpp"

namespace vz {

inline constexpr uint32_t kDefaultPreviewDimension = 512;
inline constexpr uint32_t kMinPreviewDimension = 64;
inline constexpr uint32_t kMaxPreviewDimension = 4096;
// Largest local file taken as a node image (the guard's read cap); larger files are refused before reading.
inline constexpr uint64_t kMaxPathImageBytes = kMaxLocalReadBytes;

[[nodiscard]] uint32_t clamp_preview_dimension(std::optional<uint32_t> requested);
// Letters and digits of any script and "-" stay; everything else becomes "_".
[[nodiscard]] std::string sanitize_storage_file_name(std::string_view name);

[[nodiscard]] Result<PreparedNodeImage> prepare_node_image_source(AppHandle& app, const std::string& source,
                                                                  std::optional<uint32_t> max_preview_dimension,
                                                                  const std::optional<std::string>& user_storage_path,
                                                                  const std::optional<std::string>& suggested_name);
[[nodiscard]] Result<PreparedNodeImage> prepare_node_image_binary(const std::vector<uint8_t>& bytes,
                                                                  const std::optional<std::string>& extension,
                                                                  std::optional<uint32_t> max_preview_dimension);
[[nodiscard]] Result<PreparedNodeImage> prepare_node_image_from_path(AppHandle& app, const std::string& file_path,
                                                                     std::optional<uint32_t> max_preview_dimension,
                                                                     std::optional<bool> copy_to_storage,
                                                                     const std::optional<std::string>& selected_dir);
[[nodiscard]] Result<PreparedNodeImage> prepare_director3d_image(AppHandle& app, const std::string& source,
                                                                 std::optional<uint32_t> max_preview_dimension,
                                                                 const std::optional<std::string>& suggested_name);

}  // namespace vz
