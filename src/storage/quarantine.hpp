// The clean-up quarantine: ".cleanup-quarantine/{unix seconds}" under the
// storage root. A material is moved there with one rename instead of being
// deleted, and a move never replaces a file already there (a clash takes the
// next free name).
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

inline constexpr const char* kQuarantineFolder = ".cleanup-quarantine";
inline constexpr const char* kQuarantineFallbackName = "material.bin";

// ASCII letters and digits stay; every other character becomes "_".
[[nodiscard]] std::string quarantine_name_prefix(std::string_view item_id);

// Moves the regular file `file` (which must lie inside the root, links
// resolved) into this second's quarantine folder as "{prefix}_{name}"; answers
// the new path. The file stays where it was on every failure.
[[nodiscard]] Result<std::string> quarantine_file(const std::string& storage_root, const std::string& file,
                                                  std::string_view item_id);

}  // namespace vz
