// Images and media as "asset:" references: files under the storage root named by
// the MD5 of their bytes, written atomically, and registered as rows of
// `image_assets` in projects.db (always opened through the project store).
// Also the registry look-up that turns a reference back into its stored path.
#pragma once

#include "assets/image_registry.hpp"
#include "core/fs.hpp"

#include <array>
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
// The temporary files of atomic writes (core/fs.hpp) that a killed run left in
// the storage root's media folders, where images, previews and media are
// written: "images" and every "{folder}/images" one level down, "videos",
// "music", "tts", "director3d", "cache", "assets/videos" and "assets/audios".
// Nothing else is touched. Answers how many files went.
size_t remove_leftover_temp_files();

// ---- registry ----------------------------------------------------------------------

// Into "images" (or "{sub_dir}/images") under the storage root; `sub_dir` must
// be relative, made of plain folder names, and stay inside the storage root
// (a link in the storage tree that leads out is refused before anything is made).
// A new registry row takes `source_hint` (kToolOutputHint for a tool's output).
[[nodiscard]] Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                                      const std::optional<std::string>& sub_dir,
                                                      std::string_view source_hint = {});


// ---- commands ----------------------------------------------------------------------

// The image formats the page may name for bytes it sends, after normalisation
// ("jpeg" becomes "jpg"): the file name and the type served later come from it.
inline constexpr std::array<std::string_view, 8> kPageImageExtensions{"png", "jpg",  "webp", "gif",
                                                                      "bmp", "tiff", "tif",  "avif"};
// The page's extension normalised ("png" when none is given), or its refusal
// when it is not one of kPageImageExtensions.
[[nodiscard]] Result<std::string> page_image_extension(const std::optional<std::string>& extension);

// Bytes from the page; the extension defaults to "png". Both commands store
// only what decodes as an image (images/media_content.hpp).
[[nodiscard]] Result<std::string> persist_image_binary(const std::vector<uint8_t>& bytes,
                                                       const std::optional<std::string>& extension,
                                                       const std::optional<std::string>& sub_dir);
// Any image source, stored under "assets/images".
[[nodiscard]] Result<std::string> persist_image_source(AppHandle& app, const std::string& source);

}  // namespace vz
