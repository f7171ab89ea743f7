// The storage settings file and the storage root in force. The settings live
// in "config/storage-config.json" under the application data folder; the root
// defaults to the Documents folder joined with the product name, and that
// default is saved the first time it is used.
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

}  // namespace vz
