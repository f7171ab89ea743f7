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

Result<GenerationRecord> record_generation_from_args(
    S media_type, S file_path, OS preview_path, OS thumbnail_path, int64_t file_size, S mime_type,
    std::optional<int32_t> width, std::optional<int32_t> height, std::optional<double> duration_seconds,
    S generation_model, S generation_provider, S generation_prompt, OS generation_params_json, double generation_cost,
    OS generation_cost_status, int64_t generation_duration_ms, OS source_project_id, OS source_project_name,
    OS source_node_id, OS asset_id, OS storage_root) {
  return record_generation(GenerationInput{std::move(media_type),
                                           std::move(file_path),
                                           std::move(preview_path),
                                           std::move(thumbnail_path),
                                           file_size,
                                           std::move(mime_type),
                                           width,
                                           height,
                                           duration_seconds,
                                           std::move(generation_model),
                                           std::move(generation_provider),
                                           std::move(generation_prompt),
                                           std::move(generation_params_json),
                                           generation_cost,
                                           std::move(generation_cost_status),
                                           generation_duration_ms,
                                           std::move(source_project_id),
                                           std::move(source_project_name),
                                           std::move(source_node_id),
                                           std::move(asset_id),
                                           std::move(storage_root)});
}

Result<std::vector<GenerationRecord>> list_generation_history_from_args(
    OS media_type, OS search_query, std::optional<bool> is_favorite, OI64 cursor_created_at,
    std::optional<int32_t> limit, OS sort_order, OS current_storage_root, OS generation_model_filter,
    OS source_project_id_filter, OI64 date_from, OI64 date_to, OS cursor_id) {
  return list_generation_history(
      GenerationHistoryQuery{std::move(media_type), std::move(search_query), is_favorite, cursor_created_at, limit,
                             std::move(sort_order), std::move(current_storage_root), std::move(generation_model_filter),
                             std::move(source_project_id_filter), date_from, date_to, std::move(cursor_id)});
}

}  // namespace

std::vector<CommandRow> asset_commands() {
  using Tags = std::vector<std::string>;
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
      plain("list_assets", list_assets, arg<OS>("categoryId"), arg<OS>("assetType"), arg<OS>("searchQuery"),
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
      plain("record_generation", record_generation_from_args, arg<S>("mediaType"), arg<S>("filePath"),
            arg<OS>("previewPath"), arg<OS>("thumbnailPath"), arg<int64_t>("fileSize"), arg<S>("mimeType"),
            arg<std::optional<int32_t>>("width"), arg<std::optional<int32_t>>("height"),
            arg<std::optional<double>>("durationSeconds"), arg<S>("generationModel"), arg<S>("generationProvider"),
            arg<S>("generationPrompt"), arg<OS>("generationParamsJson"), arg<double>("generationCost"),
            arg<OS>("generationCostStatus"), arg<int64_t>("generationDurationMs"), arg<OS>("sourceProjectId"),
            arg<OS>("sourceProjectName"), arg<OS>("sourceNodeId"), arg<OS>("assetId"), arg<OS>("storageRoot")),
      plain("list_generation_history", list_generation_history_from_args, arg<OS>("mediaType"), arg<OS>("searchQuery"),
            arg<std::optional<bool>>("isFavorite"), arg<OI64>("cursorCreatedAt"), arg<std::optional<int32_t>>("limit"),
            arg<OS>("sortOrder"), arg<OS>("currentStorageRoot"), arg<OS>("generationModelFilter"),
            arg<OS>("sourceProjectIdFilter"), arg<OI64>("dateFrom"), arg<OI64>("dateTo"), arg<OS>("cursorId")),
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
