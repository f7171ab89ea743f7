/*
 * Reads and changes the two folder settings, the storage root and the custom application data
 * folder. Both setters pass the given text through check_new_storage_folder and store the
 * normalized path it returns, not the text as typed. They change the setting only and move no
 * files. A new storage root is also handed to the asset scope of the running app.
 */
#include "maintenance/settings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "files/path_guard.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "storage/config.hpp"
#include "storage/system_folders.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";

// The path names a folder, or nothing yet below a folder: every later file
// write under it would fail otherwise (links are followed).
Status check_is_or_can_be_folder(const std::string& path) {
  // Climbs until something exists. With only "/data" present, "/data/new/x" fails twice with
  // ENOENT and then succeeds at "/data".
  for (std::filesystem::path p(path); !p.empty(); p = p.parent_path()) {
    struct stat info{};
    if (::stat(p.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return ok();
      return fail("not a folder: " + p.string());
    }
    // For "/a/file/x", where "file" is a regular file, the next round examines "/a/file" itself
    // and reports that as the obstacle.
    if (errno == ENOTDIR) continue;  // a file further up: found on the way
    if (errno != ENOENT) return fail(system_error_text(errno) + ": " + p.string());
    // The parent of "/" is "/" again, so without this the loop would not end there.
    if (p == p.parent_path()) break;
  }
  return fail("not a folder: " + path);
}

}  // namespace

Result<std::string> check_new_storage_folder(const std::string& given, std::string_view blank_text) {
  const std::string trimmed(trim_unicode(given));
  if (trimmed.empty()) return fail(std::string(blank_text));
  auto normalized = normalize_guarded_path(trimmed);
  if (!normalized) return fail("Path validation failed: " + normalized.error());
  // A relative folder would follow the process's current folder.
  if (normalized->empty() || normalized->front() != '/') {
    return fail("Path validation failed: the path must be absolute: " + trimmed);
  }
  // Checks run on the normalized path, so "." and ".." parts cannot hide the target, while the
  // messages quote what was given.
  if (is_system_directory(*normalized)) return fail("Cannot use system directory: " + trimmed);
  if (is_secrets_directory(*normalized)) return fail("Cannot use a folder that holds keys or credentials: " + trimmed);
  if (auto folder = check_is_or_can_be_folder(*normalized); !folder) return fail("Path validation failed: " + folder.error());
  return *normalized;
}

void allow_root_in_asset_scope(AppHandle& app, const std::string& root, std::string_view info_line,
                               std::string_view warn_line) {
  log::info(kTarget, std::string(info_line) + debug_quoted(root));
  // A run without an asset scope is only logged; the saved setting stays valid.
  if (app.asset_scope == nullptr) {
    log::warn(kTarget, std::string(warn_line) + "no asset scope in this run");
    return;
  }
  app.asset_scope->follow_storage_root(root);
}

Status set_storage_root(AppHandle& app, const std::string& root) {
  auto normalized = check_new_storage_folder(root, "Storage root must not be empty");
  if (!normalized) return fail(normalized.error());
  if (auto s = update_storage_config([&](StorageConfig& c) { c.storage_root = *normalized; }); !s) return s;
  // Read back after saving, so the scope follows the root in force. If that cannot be resolved,
  // the call still succeeds because the setting is stored.
  if (auto in_force = effective_storage_root()) {
    allow_root_in_asset_scope(app, *in_force, "Adding new storage root to asset protocol scope: ",
                              "Failed to add new storage root to asset protocol scope: ");
  }
  return ok();
}

// No value clears the setting, while a blank text is refused.
Status set_custom_app_data_dir(const std::optional<std::string>& new_path) {
  std::optional<std::string> value;
  if (new_path) {
    auto checked = check_new_storage_folder(*new_path, "New path must not be empty");
    if (!checked) return fail(checked.error());
    value = *checked;
  }
  return update_storage_config([&](StorageConfig& c) { c.custom_app_data_dir = value; });
}

Result<std::string> get_default_app_data_dir() {
  auto platform = app_data_dir();
  if (!platform) return fail("Failed to resolve default app data dir: " + platform.error());
  return *platform;
}

Result<std::string> reset_app_data_dir() {
  // Resolved before the setting is cleared, so a failure here leaves the configuration untouched.
  auto platform = get_default_app_data_dir();
  if (!platform) return platform;
  if (auto s = update_storage_config([](StorageConfig& c) { c.custom_app_data_dir.reset(); }); !s) {
    return fail(s.error());
  }
  return platform;
}

Result<std::string> get_effective_storage_root_text() {
  auto root = effective_storage_root();
  if (!root) return root;
  // Meant as text: bytes that are not valid UTF-8 are replaced, so the result may not open the
  // same folder.
  return utf8_lossy(*root);
}

Result<std::string> get_effective_app_data_dir_display() {
  auto folder = effective_app_data_dir();
  if (!folder) return folder;
  return utf8_lossy(*folder);
}

}  // namespace vz
