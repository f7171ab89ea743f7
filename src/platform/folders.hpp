// The user's known folders, from the XDG base and user directories. Each call
// reads the environment afresh (tests give every run its own HOME).
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace vz {

inline constexpr const char* kAppIdentifier = "com.vellumora.zezaze";

[[nodiscard]] std::optional<std::string> home_dir();
// The XDG base folders themselves: $XDG_CONFIG_HOME (default ~/.config) and
// $XDG_DATA_HOME (default ~/.local/share).
[[nodiscard]] std::optional<std::string> config_home();
[[nodiscard]] std::optional<std::string> data_home();
// $XDG_DATA_HOME/com.vellumora.zezaze (default ~/.local/share/...).
[[nodiscard]] Result<std::string> app_data_dir();
// $XDG_STATE_HOME/com.vellumora.zezaze (default ~/.local/state/...).
[[nodiscard]] Result<std::string> app_local_data_dir();
// $TMPDIR, else /tmp.
[[nodiscard]] std::string temp_dir();
// XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
[[nodiscard]] Result<std::string> documents_dir();
// XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
[[nodiscard]] Result<std::string> downloads_dir();
// XDG_DESKTOP_DIR, else ~/Desktop.
[[nodiscard]] Result<std::string> desktop_dir();
// XDG_PICTURES_DIR, else ~/Pictures.
[[nodiscard]] Result<std::string> pictures_dir();
[[nodiscard]] std::optional<std::string> current_dir();

}  // namespace vz
