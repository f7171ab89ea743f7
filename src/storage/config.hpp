// src/storage: the storage root, its settings file and where the databases
// live; what every domain asks before it opens a file of its own.
// Here: the settings ("config/storage-config.json" in the platform application
// data folder, never moved by a custom one), the root in force (by default the
// Documents folder joined with the product name, saved the first time it is
// used) and the application data folder in force. Nothing is cached: every
// resolution reads the file again.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/codec.hpp"

namespace vz {

inline constexpr const char* kStorageConfigFile = "storage-config.json";
inline constexpr const char* kDefaultStorageFolderName = "Vellumora Vurevo";

struct StorageConfig {
  static constexpr std::string_view kName = "StorageConfig";
  std::optional<std::string> custom_app_data_dir;
  std::optional<std::string> storage_root;
  static constexpr auto fields() {
    return std::tuple{field("customAppDataDir", &StorageConfig::custom_app_data_dir),
                      field("storageRoot", &StorageConfig::storage_root)};
  }
};

[[nodiscard]] Result<std::string> storage_config_path();
// The settings; both unset when the file does not exist (nothing is written then).
[[nodiscard]] Result<StorageConfig> read_storage_config();
// Replaces the file whole (two-space indentation, both keys, no final line break).
[[nodiscard]] Status write_storage_config(const StorageConfig& config);
// Reads, changes and writes under one process-wide lock, so two setters on
// different threads never lose each other's key.
[[nodiscard]] Status update_storage_config(const std::function<void(StorageConfig&)>& change);

// Documents joined with the product folder; "Failed to get user directories" /
// "Failed to get documents directory".
[[nodiscard]] Result<std::string> default_storage_root();
// The configured root exactly as stored, else the default (which is then
// saved). Does not create the folder. Holds this command's shared root lease.
[[nodiscard]] Result<std::string> effective_storage_root();
// The effective root in canonical form (links resolved), the root against
// which writes into the storage tree are checked; it must exist.
[[nodiscard]] Result<std::string> canonical_storage_root();
// The custom application data folder when it names an existing folder (a
// missing one is logged and passed over), else the platform folder.
[[nodiscard]] Result<std::string> effective_app_data_dir();

// `path` relative to `storage_root` ("/"-separated, no leading "/"; the root
// itself is "") when it is absolute, exists and lies below the root. Both are
// compared in canonical form, whole components, so a root reached through a
// symbolic link still matches; nothing otherwise.
[[nodiscard]] std::optional<std::string> relative_to_storage_root(const std::string& path,
                                                                  const std::string& storage_root);

}  // namespace vz
