// The folders no storage setting may name: the file-system root, its system
// folders (bin, boot, dev, etc, lib*, proc, root, run, sbin, sys, usr, var, and
// everything below them) and the home folder itself. A path is tested in its
// lexical form (so a folder not made yet is recognised), in its allow-missing
// form and canonically (so a link into a system folder is too). Paths are
// case-sensitive.
#pragma once

#include <string>

namespace vz {

[[nodiscard]] bool is_system_directory(const std::string& path);

}  // namespace vz
