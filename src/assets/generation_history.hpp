// The generation history (`generation_history` in assets.db): the record the
// page receives, recording, the paged queries with their file-presence check,
// and the trash and upkeep commands. Each body opens its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.hpp"
#include "core/sqlite.hpp"

namespace vz {

class LazyStorageRoot;

struct GenerationRecord {
  static constexpr std::string_view kName = "GenerationRecord";
  std::string id;
  std::string media_type;
  std::string file_path;
  std::optional<std::string> preview_path;
  std::optional<std::string> thumbnail_path;
  int64_t file_size = 0;
  std::string mime_type;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<double> duration_seconds;
  std::string generation_model;
  std::string generation_provider;
  std::string generation_prompt;
  std::string generation_params_json;
  double generation_cost = 0;
  std::string generation_cost_status;
  int64_t generation_duration_ms = 0;
  std::optional<std::string> source_project_id;
  std::optional<std::string> source_project_name;
  std::optional<std::string> source_node_id;
  std::optional<std::string> asset_id;
  std::string storage_root;
  bool is_favorite = false;
  bool is_broken = false;
  std::optional<int64_t> deleted_at;
  int64_t created_at = 0;
  static constexpr auto fields() {
    using R = GenerationRecord;
    return std::tuple{field("id", &R::id),
                      field("mediaType", &R::media_type),
                      field("filePath", &R::file_path),
                      field("previewPath", &R::preview_path),
                      field("thumbnailPath", &R::thumbnail_path),
                      field("fileSize", &R::file_size),
                      field("mimeType", &R::mime_type),
                      field("width", &R::width),
                      field("height", &R::height),
                      field("durationSeconds", &R::duration_seconds),
                      field("generationModel", &R::generation_model),
                      field("generationProvider", &R::generation_provider),
                      field("generationPrompt", &R::generation_prompt),
                      field("generationParamsJson", &R::generation_params_json),
                      field("generationCost", &R::generation_cost),
                      field("generationCostStatus", &R::generation_cost_status),
                      field("generationDurationMs", &R::generation_duration_ms),
                      field("sourceProjectId", &R::source_project_id),
                      field("sourceProjectName", &R::source_project_name),
                      field("sourceNodeId", &R::source_node_id),
                      field("assetId", &R::asset_id),
                      field("storageRoot", &R::storage_root),
                      field("isFavorite", &R::is_favorite),
                      field("isBroken", &R::is_broken),
                      field("deletedAt", &R::deleted_at),
                      field("createdAt", &R::created_at)};
  }
};

struct GenerationProjectOption {
  static constexpr std::string_view kName = "GenerationProjectOption";
  std::string id;
  std::string name;
  static constexpr auto fields() {
    return std::tuple{field("id", &GenerationProjectOption::id), field("name", &GenerationProjectOption::name)};
  }
};

struct GenerationFilterOptions {
  static constexpr std::string_view kName = "GenerationFilterOptions";
  std::vector<std::string> models;
  std::vector<GenerationProjectOption> projects;
  static constexpr auto fields() {
    return std::tuple{field("models", &GenerationFilterOptions::models),
                      field("projects", &GenerationFilterOptions::projects)};
  }
};

// What `record_generation` receives; optional members may be absent.
struct GenerationInput {
  static constexpr std::string_view kName = "GenerationInput";
  std::string media_type;
  std::string file_path;
  std::optional<std::string> preview_path;
  std::optional<std::string> thumbnail_path;
  int64_t file_size = 0;
  std::string mime_type;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<double> duration_seconds;
  std::string generation_model;
  std::string generation_provider;
  std::string generation_prompt;
  std::optional<std::string> generation_params_json;
  double generation_cost = 0;
  std::optional<std::string> generation_cost_status;
  int64_t generation_duration_ms = 0;
  std::optional<std::string> source_project_id;
  std::optional<std::string> source_project_name;
  std::optional<std::string> source_node_id;
  std::optional<std::string> asset_id;
  std::optional<std::string> storage_root;
  // The command's argument keys, read in this order.
  static constexpr auto fields() {
    using G = GenerationInput;
    return std::tuple{field("mediaType", &G::media_type),
                      field("filePath", &G::file_path),
                      field("previewPath", &G::preview_path),
                      field("thumbnailPath", &G::thumbnail_path),
                      field("fileSize", &G::file_size),
                      field("mimeType", &G::mime_type),
                      field("width", &G::width),
                      field("height", &G::height),
                      field("durationSeconds", &G::duration_seconds),
                      field("generationModel", &G::generation_model),
                      field("generationProvider", &G::generation_provider),
                      field("generationPrompt", &G::generation_prompt),
                      field("generationParamsJson", &G::generation_params_json),
                      field("generationCost", &G::generation_cost),
                      field("generationCostStatus", &G::generation_cost_status),
                      field("generationDurationMs", &G::generation_duration_ms),
                      field("sourceProjectId", &G::source_project_id),
                      field("sourceProjectName", &G::source_project_name),
                      field("sourceNodeId", &G::source_node_id),
                      field("assetId", &G::asset_id),
                      field("storageRoot", &G::storage_root)};
  }
};

// The filters and page of `list_generation_history`. A page ends at a row;
// the next one starts after (cursorCreatedAt, cursorId), so rows that share a
// millisecond are never skipped. Without cursorId the cursor is the time alone.
struct GenerationHistoryQuery {
  static constexpr std::string_view kName = "GenerationHistoryQuery";
  std::optional<std::string> media_type;
  std::optional<std::string> search_query;
  std::optional<bool> is_favorite;
  std::optional<int64_t> cursor_created_at;
  std::optional<int32_t> limit;
  std::optional<std::string> sort_order;
  std::optional<std::string> current_storage_root;
  std::optional<std::string> generation_model_filter;
  std::optional<std::string> source_project_id_filter;
  std::optional<int64_t> date_from;
  std::optional<int64_t> date_to;
  std::optional<std::string> cursor_id;
  // The command's argument keys, read in this order.
  static constexpr auto fields() {
    using Q = GenerationHistoryQuery;
    return std::tuple{field("mediaType", &Q::media_type),
                      field("searchQuery", &Q::search_query),
                      field("isFavorite", &Q::is_favorite),
                      field("cursorCreatedAt", &Q::cursor_created_at),
                      field("limit", &Q::limit),
                      field("sortOrder", &Q::sort_order),
                      field("currentStorageRoot", &Q::current_storage_root),
                      field("generationModelFilter", &Q::generation_model_filter),
                      field("sourceProjectIdFilter", &Q::source_project_id_filter),
                      field("dateFrom", &Q::date_from),
                      field("dateTo", &Q::date_to),
                      field("cursorId", &Q::cursor_id)};
  }
};

// Page sizes of the two listings: the default, and the most one page may hold
// (each listed row costs a file check on the main thread).
inline constexpr int64_t kDefaultHistoryPageSize = 50;
inline constexpr int64_t kMaxHistoryPageSize = 200;
inline constexpr int64_t kMillisecondsPerDay = 86'400'000;

// Recording (generation_history.cpp).
[[nodiscard]] Result<GenerationRecord> record_generation(const GenerationInput& input);

// Queries (generation_history_queries.cpp).
[[nodiscard]] Result<std::vector<GenerationRecord>> list_generation_history(const GenerationHistoryQuery& query);
[[nodiscard]] Result<GenerationFilterOptions> get_generation_filter_options();
[[nodiscard]] Result<std::vector<GenerationRecord>> list_deleted_generations(
    std::optional<int64_t> limit, std::optional<int64_t> cursor_deleted_at,
    const std::optional<std::string>& cursor_id);

// Trash and upkeep (generation_history_trash.cpp).
[[nodiscard]] Status soft_delete_generation(const std::string& id);
[[nodiscard]] Status restore_generation(const std::string& id);
[[nodiscard]] Status permanently_delete_generation(const std::string& id);
[[nodiscard]] Result<int64_t> purge_deleted_generations(std::optional<int64_t> before_days);
[[nodiscard]] Result<bool> toggle_generation_favorite(const std::string& id);
[[nodiscard]] Status update_generation_asset_id(const std::string& id, const std::string& asset_id);
[[nodiscard]] Result<int64_t> update_generation_history_storage_root(const std::string& old_storage_root,
                                                                     const std::string& new_storage_root);
// The same rewrite on a connection the caller opened (a copy of assets.db that
// is not in force yet, such as the one a migration is about to switch to).
[[nodiscard]] Result<int64_t> update_generation_history_storage_root_in(Db& db, const std::string& old_storage_root,
                                                                        const std::string& new_storage_root);
// The purge's cutoff in Unix ms: everything trashed before it goes. None: no
// bound; a count that reaches before the representable range purges nothing.
[[nodiscard]] int64_t purge_cutoff_ms(std::optional<int64_t> before_days, int64_t now_ms);

// The 26 record columns in record order, and one row read into a record.
inline constexpr std::string_view kGenerationRecordColumns =
    "id, media_type, file_path, preview_path, thumbnail_path, file_size, mime_type, width, height, "
    "duration_seconds, generation_model, generation_provider, generation_prompt, generation_params_json, "
    "generation_cost, generation_cost_status, generation_duration_ms, source_project_id, source_project_name, "
    "source_node_id, asset_id, storage_root, is_favorite, is_broken, deleted_at, created_at";
// Fails on a NULL or wrongly typed required column and on flags or sizes
// outside 32 bits.
[[nodiscard]] Result<GenerationRecord> generation_from_row(const Statement& stmt);

}  // namespace vz
