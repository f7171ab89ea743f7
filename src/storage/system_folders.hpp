// The folders no storage setting may name: the file-system root, its system
// folders (bin, boot, dev, etc, lib*, proc, root, run, sbin, sys, usr, var, and
// everything below them), the home folder itself and every folder above it
// (folders inside the home folder stay allowed). A path is tested in its
// lexical form (so a folder not made yet is recognised), in its allow-missing
// form and canonically (so a link into a system folder is too). Paths are
// case-sensitive.
// The folders of the user's keys and credentials are refused apart, in the
// same forms: ~/.ssh, ~/.gnupg, the keyring's folder (~/.local/share/keyrings),
// ~/.config itself, the XDG base folders that stand for the last two,
// everything below them and every folder that holds one of them (~/.local). A
// storage root there would serve the keys through the asset route and let saves
// write among them.
#pragma once

#include <string>

namespace vz {

[[nodiscard]] bool is_system_directory(const std::string& path);
[[nodiscard]] bool is_secrets_directory(const std::string& path);

}  // namespace vz
