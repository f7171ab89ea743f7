// Moving the storage root or the application data folder, all or nothing:
// everything is copied into the new folder first (databases through SQLite's
// backup, checked; media never over a different file), the setting is
// switched only when the copy is whole and on disk, and a failure removes
// exactly what the migration made. The root lease is held alone throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "maintenance/records.hpp"
#include "platform/app_handle.hpp"

namespace vz {

// Called before each copy, fsync and rename with the step's name ("copy",
// "fsync", "rename") and the file; a failure it answers is taken as that
// step's failure. Tests inject faults through it.
using MigrationProbe = std::function<Status(std::string_view step, const std::string& file)>;

inline constexpr const char* kStorageMediaFolders[] = {"assets", "images", "videos", "music", "tts"};
inline constexpr const char* kStorageRootDatabases[] = {"projects.db", "assets.db", "chat.db"};

[[nodiscard]] Result<StorageMigrationResult> migrate_storage_root(AppHandle& app,
                                                                  const StorageMigrationOptions& options,
                                                                  const MigrationProbe& probe = {});
[[nodiscard]] Result<AppDataMigrationResult> migrate_app_data_dir(const std::string& new_path, bool clean_old,
                                                                  const MigrationProbe& probe = {});

struct DirCopyReport {
  uint32_t copied = 0;
  uint32_t failed = 0;
  std::vector<std::string> files;  // sources copied, in order
};

[[nodiscard]] Result<MediaFolderMigrationReport> migrate_storage(const std::string& old_path,
                                                                 const std::string& new_path,
                                                                 std::optional<bool> delete_source);
[[nodiscard]] Result<PathDataCheck> check_path_has_data(const std::string& path);

}  // namespace vz
