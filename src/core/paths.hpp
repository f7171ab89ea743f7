// Canonical paths and containment: the one canonicaliser (a missing last
// component allowed), the one containment guard that resolves links, and the
// whole-component comparison of paths that are already canonical.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

struct ParentAndLeaf {
  std::optional<std::string> parent;  // none for "/" or an empty path
  std::string leaf;
};

// Splits like a path library would: trailing slashes ignored, a bare name has
// the empty parent (which never exists).
[[nodiscard]] ParentAndLeaf split_parent(const std::string& path);

// A path with a NUL in it names two files: the system reads it up to the NUL, a
// check of its text sees the rest. Every path form here refuses it.
inline constexpr std::string_view kNulInPathText = "路径不能包含 NUL 字符";
[[nodiscard]] inline bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The canonical form of an existing path (links resolved, a relative path taken
// against the current folder); none when it cannot be resolved or holds a NUL.
[[nodiscard]] std::optional<std::string> canonical_existing(const std::string& path);

// The canonical form of `path`, whose final component may be missing (it is
// kept as written below the canonical parent). Trailing slashes are ignored; a
// missing parent, a final "." or "..", or a NUL fails with the guard's texts.
[[nodiscard]] Result<std::string> normalize_path_allow_missing(const std::string& path);

// True when both exist and `path`, links resolved, is `root` or lies below it.
[[nodiscard]] bool is_path_within(const std::string& root, const std::string& path);

// The same comparison for forms already canonical: whole components, a root
// contains itself, and nothing is resolved.
[[nodiscard]] bool is_within_canonical(const std::string& canonical_root, const std::string& canonical_path);

}  // namespace vz
