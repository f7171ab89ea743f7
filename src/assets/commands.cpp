// Bindings of the asset, category, trash, registry and history commands.
#include "assets/commands.hpp"

#include "assets/library.hpp"
#include "assets/paths.hpp"
#include "assets/generation_history.hpp"
#include "assets/image_registry.hpp"
#include "assets/media_references.hpp"

namespace vz {
namespace {

using S = std::string;
using OS = std::optional<std::string>;
using OI64 = std::optional<int64_t>;

}  // namespace

// Builds the table that ties each command name to the C++ function that serves it. A row lists one
// arg per handler parameter, in the handler's own order, giving the type to decode and the key to
// read from the call. record_generation and list_generation_history take one struct instead, and
// record_args gets their keys from that struct's fields(), so a new field is added there and not
// here. The function only builds and returns the rows; the work happens when a bound handler is
// called.
std::vector<CommandRow> assets_commands() {
  using Tags = std::vector<std::string>;
  // Names and keys are the contract with the caller, so a rename here breaks calls that still use
  // the old spelling. Keys differ between similar rows: get_asset reads "assetId" while
  // delete_asset reads "id", and purge_deleted_assets takes "beforeTs" while
  // purge_deleted_generations takes a count of days. Order matters even where types agree:
  // swapping "oldStorageRoot" and "newStorageRoot" would still compile but reverse the rewrite,
  // and "limit" and "cursorDeletedAt" could be exchanged just as silently. list_assets is the one
  // row whose handler has another name. A handler that gains slow file work belongs under
  // blocking.
  return {
      // Categories.
      plain("list_asset_categories", list_asset_categories),
      plain("create_asset_category", create_asset_category, arg<S>("name"), arg<S>("icon"), arg<S>("color"),
            arg<OS>("description")),
      plain("update_asset_category", update_asset_category, arg<S>("id"), arg<S>("name"), arg<S>("icon"),
            arg<S>("color"), arg<OS>("description"), arg<int32_t>("sortOrder")),
      plain("delete_asset_category", delete_asset_category, arg<S>("id")),
      plain("reorder_asset_categories", reorder_asset_categories, arg<Tags>("categoryIds")),
      plain("get_asset_count_by_category", get_asset_count_by_category),
      plain("get_total_asset_count", get_total_asset_count),
      // Assets.
      plain("list_assets", list_assets_json, arg<OS>("categoryId"), arg<OS>("assetType"), arg<OS>("searchQuery"),
            arg<S>("sortBy"), arg<S>("sortOrder"), arg<std::optional<bool>>("isFavorite")),
      plain("get_asset", get_asset, arg<S>("assetId")),
      plain("create_asset", create_asset, arg<S>("name"), arg<S>("type"), arg<S>("categoryId"), arg<Tags>("tags"),
            arg<S>("metadataJson"), arg<S>("fileUrl"), arg<OS>("previewUrl"), arg<OS>("thumbnailUrl"),
            arg<int64_t>("fileSize"), arg<S>("mimeType")),
      plain("update_asset", update_asset, arg<S>("id"), arg<S>("name"), arg<S>("categoryId"), arg<Tags>("tags"),
            arg<bool>("isFavorite")),
      plain("move_asset_to_category", move_asset_to_category, arg<S>("assetId"), arg<S>("targetCategoryId")),
      plain("toggle_asset_favorite", toggle_asset_favorite, arg<S>("assetId")),
      plain("increment_asset_usage_count", increment_asset_usage_count, arg<S>("assetId")),
      plain("delete_asset", delete_asset, arg<S>("id")),
      // Trash.
      plain("soft_delete_asset", soft_delete_asset, arg<S>("id")),
      plain("restore_asset", restore_asset, arg<S>("id")),
      plain("list_deleted_assets", list_deleted_assets),
      plain("permanently_delete_asset", permanently_delete_asset, arg<S>("id")),
      plain("purge_deleted_assets", purge_deleted_assets, arg<OI64>("beforeTs")),
      // Image asset registry.
      plain("resolve_asset_path", resolve_asset_path, arg<S>("assetId"), arg<std::optional<bool>>("repairMissing")),
      plain("batch_resolve_asset_paths", batch_resolve_asset_paths, arg<Tags>("assetIds"),
            arg<std::optional<bool>>("repairMissing")),
      // These two read and hash the file: not on the main thread.
      blocking("register_image_asset", register_image_asset, arg<S>("filePath"), arg<S>("md5Hash"),
            arg<uint64_t>("fileSize"), arg<S>("mimeType"), arg<OS>("sourceHint")),
      blocking("register_existing_image_as_asset", register_existing_image_as_asset, arg<S>("filePath")),
      plain("verify_and_repair_assets", verify_and_repair_assets, arg<OS>("projectId")),
      plain("safe_delete_media_asset", safe_delete_media_asset, arg<S>("assetId")),
      plain("batch_asset_project_reference_counts", batch_asset_project_reference_counts, arg<Tags>("assetIds"),
            arg<OS>("currentProjectId")),
      // Generation history.
      plain("record_generation", record_generation, record_args<GenerationInput>()),
      plain("list_generation_history", list_generation_history, record_args<GenerationHistoryQuery>()),
      plain("list_deleted_generations", list_deleted_generations, arg<OI64>("limit"), arg<OI64>("cursorDeletedAt"),
            arg<OS>("cursorId")),
      plain("soft_delete_generation", soft_delete_generation, arg<S>("id")),
      plain("restore_generation", restore_generation, arg<S>("id")),
      plain("permanently_delete_generation", permanently_delete_generation, arg<S>("id")),
      plain("purge_deleted_generations", purge_deleted_generations, arg<OI64>("beforeDays")),
      plain("toggle_generation_favorite", toggle_generation_favorite, arg<S>("id")),
      plain("update_generation_asset_id", update_generation_asset_id, arg<S>("id"), arg<S>("assetId")),
      plain("update_generation_history_storage_root", update_generation_history_storage_root, arg<S>("oldStorageRoot"),
            arg<S>("newStorageRoot")),
      plain("get_generation_filter_options", get_generation_filter_options),
  };
}

}  // namespace vz
