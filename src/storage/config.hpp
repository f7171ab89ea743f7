// src/storage: the storage root, its settings file and where the databases
// live; what every domain asks before it opens a file of its own.
// Here: the settings ("config/storage-config.json" in the application data folder)
// and the root in force, by default the Documents folder joined with the product
// name (saved the first time it is used).
#pragma once

#include <optional>
#include <string>

#include "core/codec.hpp"

namespace vz {

inline constexpr const char* kStorageConfigFile = "storage-config.json";
inline constexpr const char* kDefaultStorageFolderName = "Vellumora Vurevo";

struct StorageConfig {
  static constexpr std::string_view kName = "StorageConfig";
  std::optional<std::string> storage_root;
  std::optional<std::string> custom_app_data_dir;
  static constexpr auto fields() {
    return std::tuple{field("storageRoot", &StorageConfig::storage_root),
                      field("customAppDataDir", &StorageConfig::custom_app_data_dir)};
  }
};

[[nodiscard]] Result<std::string> storage_config_path();
// The settings, or defaults when the file does not exist.
[[nodiscard]] Result<StorageConfig> load_storage_config();
[[nodiscard]] Status save_storage_config(const StorageConfig& config);
[[nodiscard]] Result<std::string> default_storage_root();
// The configured root, else the default (which is then saved). Does not create the folder.
[[nodiscard]] Result<std::string> effective_storage_root();

// `path` relative to `storage_root` ("/"-separated, no leading "/"; the root
// itself is "") when it is absolute, exists and lies below the root. Both are
// compared in canonical form, whole components, so a root reached through a
// symbolic link still matches; nothing otherwise.
[[nodiscard]] std::optional<std::string> relative_to_storage_root(const std::string& path,
                                                                  const std::string& storage_root);

}  // namespace vz
