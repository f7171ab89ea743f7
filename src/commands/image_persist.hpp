// Images and media as "asset:" references: files under the storage root named by
// the MD5 of their bytes, written atomically, and registered as rows of
// `image_assets` in projects.db (always opened through the project store).
// Also the registry look-up that turns a reference back into its stored path.
#pragma once

#include "commands/image_registry.hpp"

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

inline constexpr std::string_view kGeneratedImageLabel = "generated image";
inline constexpr std::string_view kMediaLabel = "media";

// ---- files ----------------------------------------------------------------------

// ".{name}.tmp-{pid}-{ms}-{n}" beside `target`; n counts up within the process,
// so two writes in one millisecond never share a temporary file.
[[nodiscard]] Result<std::string> temp_file_path_for(const std::string& target);
// The target keeps its old state or holds all of `bytes` (exclusive temporary
// file, flushed to disk, renamed into place, then verified).
[[nodiscard]] Status write_file_atomically(const std::string& target, std::string_view bytes, std::string_view label);
// The same discipline for content produced by `fill` (which writes into the
// temporary file's descriptor); `fill_verb` names the step in its failure text.
[[nodiscard]] Status fill_file_atomically(const std::string& target, uint64_t expected_size, std::string_view label,
                                          std::string_view fill_verb, const std::function<Status(int fd)>& fill);
// Writes all of `bytes` to a descriptor.
[[nodiscard]] Status write_all(int fd, std::string_view bytes);
// A regular file of exactly `expected_size` bytes.
[[nodiscard]] Status verify_persisted_file(const std::string& path, uint64_t expected_size, std::string_view label);
// "cache" under the storage root, created when missing.
[[nodiscard]] Result<std::string> ensure_cache_folder();

// ---- registry ----------------------------------------------------------------------

// Into "images" (or "{sub_dir}/images") under the storage root; `sub_dir` must
// be relative and free of "..".
[[nodiscard]] Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                                      const std::optional<std::string>& sub_dir);


// ---- commands ----------------------------------------------------------------------

// Bytes from the page; the extension defaults to "png".
[[nodiscard]] Result<std::string> persist_image_binary(const std::vector<uint8_t>& bytes,
                                                       const std::optional<std::string>& extension,
                                                       const std::optional<std::string>& sub_dir);
// Any image source, stored under "assets/images".
[[nodiscard]] Result<std::string> persist_image_source(AppHandle& app, const std::string& source);

}  // namespace vz
