// Bindings of the storage commands. purge_deleted_projects and
// cleanup_old_generation_jobs are bound in their own domains.
#include "maintenance/commands.hpp"

#include "maintenance/cleanup.hpp"
#include "maintenance/media_saves.hpp"
#include "maintenance/migration.hpp"
#include "maintenance/settings.hpp"
#include "maintenance/stats.hpp"
#include "maintenance/unreferenced.hpp"
#include "maintenance/upkeep.hpp"

namespace vz {
namespace {

// The media kind is fixed at compile time, so each save command binds its own function although
// all four end in save_media_to_storage. What remains are the app handle and the two arguments the
// rows declare, in the same order: the source and the optional file name. A new kind needs a row
// of its own here and a case in row_of.
template <StoredMediaKind Kind>
Result<std::string> save_kind(AppHandle& app, const std::string& source, const std::optional<std::string>& name) {
  return save_media_to_storage(app, Kind, source, name);
}

}  // namespace

// Builds the table afresh on each call. A row joins the name of a command with its function and,
// in parameter order, one arg per value the request supplies; the app handle is not declared as an
// arg. The strings are the outward names: "suggestedFileName" feeds the parameter `name` of
// save_kind, so renaming the C++ side leaves callers alone while changing a string breaks them.
std::vector<CommandRow> maintenance_commands() {
  using OptText = std::optional<std::string>;
  // The two lambdas give the migration functions a signature with just the parameters their rows
  // declare. The clean_temp_files row runs the cache clean-up directly, without the scan-id check
  // that the action of the same name goes through in execute_storage_cleanup_plan.
  return {
      plain("get_storage_stats", get_storage_stats),
      plain("get_storage_cleanup_plan", get_storage_cleanup_plan, arg<std::optional<StorageCleanupContext>>("context")),
      plain("execute_storage_cleanup_plan", execute_storage_cleanup_plan,
            arg<ExecuteStorageCleanupRequest>("request")),
      plain("get_effective_storage_root", get_effective_storage_root_text),
      plain("set_storage_root", set_storage_root, arg<std::string>("root")),
      plain("migrate_storage_root",
            [](AppHandle& app, const StorageMigrationOptions& options) { return migrate_storage_root(app, options); },
            arg<StorageMigrationOptions>("options")),
      async("ensure_storage_directory", ensure_storage_directory),
      async("get_default_documents_directory", get_default_documents_directory),
      blocking("save_image_to_storage", save_kind<StoredMediaKind::Image>, arg<std::string>("source"),
               arg<OptText>("suggestedFileName")),
      blocking("save_video_to_storage", save_kind<StoredMediaKind::Video>, arg<std::string>("source"),
               arg<OptText>("suggestedFileName")),
      blocking("save_music_to_storage", save_kind<StoredMediaKind::Music>, arg<std::string>("source"),
               arg<OptText>("suggestedFileName")),
      blocking("save_tts_to_storage", save_kind<StoredMediaKind::Tts>, arg<std::string>("source"),
               arg<OptText>("suggestedFileName")),
      blocking("migrate_storage", migrate_storage, arg<std::string>("oldPath"), arg<std::string>("newPath"),
               arg<std::optional<bool>>("deleteSource")),
      blocking("check_path_has_data", check_path_has_data, arg<std::string>("path")),
      plain("get_default_app_data_dir", get_default_app_data_dir),
      plain("get_effective_app_data_dir_display", get_effective_app_data_dir_display),
      plain("set_custom_app_data_dir", set_custom_app_data_dir, arg<OptText>("newPath")),
      plain("reset_app_data_dir", reset_app_data_dir),
      plain("migrate_app_data_dir",
            [](const std::string& new_path, bool clean_old) { return migrate_app_data_dir(new_path, clean_old); },
            arg<std::string>("newPath"), arg<bool>("cleanOld")),
      plain("vacuum_projects_db", vacuum_projects_db),
      plain("vacuum_assets_db", vacuum_assets_db),
      plain("clean_temp_files", clean_temp_files),
      plain("quick_health_check", quick_health_check),
      plain("repair_broken_assets", repair_broken_assets),
      plain("get_unreferenced_assets", get_unreferenced_assets),
      plain("clean_unreferenced_assets", clean_unreferenced_assets),
      plain("prune_unreferenced_asset_files", prune_unreferenced_asset_files),
  };
}

}  // namespace vz
