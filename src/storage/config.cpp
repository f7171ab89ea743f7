// Reading and saving the storage settings, the root in force, and paths
// relative to it.
#include "storage/config.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/fs.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"
#include "core/paths.hpp"

namespace vz {

Result<std::string> storage_config_path() {
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve app data dir: " + data.error());
  return *data + "/config/" + kStorageConfigFile;
}

Result<StorageConfig> load_storage_config() {
  auto path = storage_config_path();
  if (!path) return fail(path.error());
  std::ifstream in(*path, std::ios::binary);
  if (!in) return StorageConfig{};
  std::stringstream text;
  text << in.rdbuf();
  auto config = decode_json_text<StorageConfig>(text.str());
  if (!config) return fail("Failed to parse storage config: " + config.error());
  return config;
}

Status save_storage_config(const StorageConfig& config) {
  auto path = storage_config_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
  if (ec) return fail("Failed to write storage config: " + ec.message());
  const std::string text = encode_json(config).dump(2);
  // A unique temporary file: two first starts must not interleave their writes.
  if (auto written = write_file_atomically(*path, text, "storage config"); !written) {
    return fail("Failed to write storage config: " + written.error());
  }
  return ok();
}

Result<std::string> default_storage_root() {
  if (!home_dir()) return fail("Failed to get user directories");
  auto documents = documents_dir();
  if (!documents) return fail("Failed to get documents directory");
  return *documents + "/" + kDefaultStorageFolderName;
}

Result<std::string> effective_storage_root() {
  auto config = load_storage_config();
  if (!config) return fail(config.error());
  if (config->storage_root && !config->storage_root->empty()) return *config->storage_root;
  auto root = default_storage_root();
  if (!root) return fail(root.error());
  config->storage_root = *root;
  if (auto saved = save_storage_config(*config); !saved) return fail(saved.error());
  return *root;
}

std::optional<std::string> relative_to_storage_root(const std::string& path, const std::string& storage_root) {
  if (path.empty() || path.front() != '/' || storage_root.empty()) return std::nullopt;
  auto canonical_path = canonical_existing(path);
  auto canonical_root = canonical_existing(storage_root);
  if (!canonical_path || !canonical_root || !is_within_canonical(*canonical_root, *canonical_path)) return std::nullopt;
  const std::string rest = canonical_path->substr(canonical_root->size());
  const size_t start = rest.find_first_not_of('/');
  return start == std::string::npos ? std::string() : rest.substr(start);
}

}  // namespace vz
