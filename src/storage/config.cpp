// Reading and saving the storage settings, the folders in force, and paths
// relative to the root.
#include "storage/config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"
#include "storage/root_lease.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";

// Held across a whole read, change and write of the settings, within this process only. It is not
// recursive, so code running under it must not call update_storage_config or
// effective_storage_root.
std::mutex& config_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<std::string> storage_config_path() {
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve config dir: " + data.error());
  return *data + "/config/" + kStorageConfigFile;
}

Result<StorageConfig> read_storage_config() {
  auto path = storage_config_path();
  if (!path) return fail(path.error());
  struct stat info{};
  // A missing file means default settings, while any other failure is an error. Reading an
  // unreadable file as defaults would let effective_storage_root save the default root over the
  // user's settings.
  if (::stat(path->c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return StorageConfig{};
    return fail("Failed to read storage config: " + system_error_text(errno));
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("Failed to read storage config: " + system_error_text(errno));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("Failed to read storage config: read error");
  auto config = decode_json_text<StorageConfig>(text.str());
  if (!config) return fail("Failed to parse storage config: " + config.error());
  return config;
}

namespace {

// The text written for `config`.
std::string storage_config_text(const StorageConfig& config) { return encode_json(config).dump(2); }

}  // namespace

// Takes no lock itself. The callers here hold config_mutex from their read to this write; a caller
// that writes back a copy read without it can undo another thread's change.
Status write_storage_config(const StorageConfig& config) {
  auto path = storage_config_path();
  if (!path) return fail(path.error());
  if (auto made = create_folders(std::filesystem::path(*path).parent_path().string()); !made) {
    return fail("Failed to create config dir: " + made.error());
  }
  std::string text;
  // Encoding may throw; the catch turns that into a Status before the file is touched, so the old
  // settings stay.
  try {
    text = storage_config_text(config);
  } catch (const std::exception& e) {
    return fail(std::string("Failed to serialize storage config: ") + e.what());
  }
  // A unique temporary file renamed into place: a crash leaves the old file or the new one.
  if (auto written = write_file_atomically(*path, text, "storage config"); !written) {
    return fail("Failed to write storage config: " + written.error());
  }
  return ok();
}

// The lock spans read and write. Without it, two threads setting different fields could both start
// from the same old settings, and the later write would drop the earlier change. `change` runs
// under the lock and is not called when the read fails.
Status update_storage_config(const std::function<void(StorageConfig&)>& change) {
  std::lock_guard lock(config_mutex());
  auto config = read_storage_config();
  if (!config) return fail(config.error());
  change(*config);
  return write_storage_config(*config);
}

Result<std::string> default_storage_root() {
  if (!home_dir()) return fail("Failed to get user directories");
  auto documents = documents_dir();
  if (!documents) return fail("Failed to get documents directory");
  return *documents + "/" + kDefaultStorageFolderName;
}

Result<std::string> canonical_storage_root() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  auto canonical = canonical_existing(*root);
  if (!canonical) return fail("Failed to resolve the storage root: " + *root);
  return *canonical;
}

Result<std::string> effective_storage_root() {
  hold_shared_root_lease();
  auto config = read_storage_config();
  if (!config) return fail(config.error());
  // An empty text would put every file under the file-system root: read as unset.
  if (config->storage_root && !config->storage_root->empty()) return *config->storage_root;
  // The first read needs no lock because writes replace the file by rename. Only an unset root
  // comes this far: of two threads arriving together, the second finds the root saved by the first
  // and returns it. The save calls write_storage_config directly, as update_storage_config would
  // lock the same mutex again.
  std::lock_guard lock(config_mutex());
  config = read_storage_config();  // another thread may have written it meanwhile
  if (!config) return fail(config.error());
  if (config->storage_root && !config->storage_root->empty()) return *config->storage_root;
  auto root = default_storage_root();
  if (!root) return fail(root.error());
  config->storage_root = *root;
  if (auto saved = write_storage_config(*config); !saved) return fail(saved.error());
  return *root;
}

Result<std::string> effective_app_data_dir() {
  hold_shared_root_lease();
  auto config = read_storage_config();
  if (!config) return fail(config.error());
  if (config->custom_app_data_dir) {
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be examined counts as absent.
    // The setting itself stays in the file and is tried again on the next call.
    if (std::filesystem::is_directory(*config->custom_app_data_dir, ec)) return *config->custom_app_data_dir;
    log::warn(kTarget, "Custom app_data_dir does not exist: " + *config->custom_app_data_dir +
                           ", falling back to default");
  }
  auto platform = app_data_dir();
  if (!platform) return fail("Failed to resolve default app data dir: " + platform.error());
  return *platform;
}

// nullopt means not under the root or not resolvable; an empty string means the root itself.
// Callers must tell the two apart.
std::optional<std::string> relative_to_storage_root(const std::string& path, const std::string& storage_root) {
  if (path.empty() || path.front() != '/' || storage_root.empty()) return std::nullopt;
  auto canonical_path = canonical_existing(path);
  auto canonical_root = canonical_existing(storage_root);
  if (!canonical_path || !canonical_root || !is_within_canonical(*canonical_root, *canonical_path)) return std::nullopt;
  // The containment check above makes this cut valid. Root /data/vz and path /data/vz/img/a.png
  // leave /img/a.png, returned as img/a.png. With / as root the rest has no leading slash, which
  // the search for the first other character also handles.
  const std::string rest = canonical_path->substr(canonical_root->size());
  const size_t start = rest.find_first_not_of('/');
  return start == std::string::npos ? std::string() : rest.substr(start);
}

}  // namespace vz
