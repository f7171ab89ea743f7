// The storage settings commands: the root and the custom application data
// folder, and the folders in force as display texts. Every folder a setting
// or a migration takes passes the same checks first.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// A folder a setting may name: not blank, absolute, accepted by the path
// guard's first step ("Path validation failed: {e}"), not a system folder
// ("Cannot use system directory: {given}") nor a folder of the user's keys
// ("Cannot use a folder that holds keys or credentials: {given}"), and a folder: one that exists, or
// one that can be made because the nearest existing folder above it is one
// (a file, FIFO or device answers "Path validation failed: not a folder: {path}").
// Answers the normalised path.
[[nodiscard]] Result<std::string> check_new_storage_folder(const std::string& given, std::string_view blank_text);

// Makes `root` the storage root the asset route serves (the root before it drops
// out), logging `what` (INFO) and a refusal (WARN).
void allow_root_in_asset_scope(AppHandle& app, const std::string& root, std::string_view info_line,
                               std::string_view warn_line);

[[nodiscard]] Status set_storage_root(AppHandle& app, const std::string& root);
[[nodiscard]] Status set_custom_app_data_dir(const std::optional<std::string>& new_path);
[[nodiscard]] Result<std::string> reset_app_data_dir();
[[nodiscard]] Result<std::string> get_default_app_data_dir();
[[nodiscard]] Result<std::string> get_effective_storage_root_text();
[[nodiscard]] Result<std::string> get_effective_app_data_dir_display();

}  // namespace vz
