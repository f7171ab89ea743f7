// src/maintenance: storage upkeep above the stores (statistics, reference
// scan, clean-up plan and its execution, unreferenced clean-ups, migrations,
// media saves) and the storage command table. It reads the stores' tables
// read-only with its own connections and changes them only where a command
// says so.
// Here: the documents the storage commands read and answer, keys in the order written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.hpp"

namespace vz {

// Plain value types for the storage commands. Each struct keeps its data beside a kName and a
// fields() tuple that ties a text key to a member pointer, so generic code can walk a document
// without knowing its type. The clean-up types nest: a plan holds lists of actions and an action
// holds items, while a request refers back with plain string ids. The context travels the other
// way, into the reference scan. Counters and flags start at zero or false, so a document is well
// defined before anything fills it.
struct StorageStats {
  static constexpr std::string_view kName = "StorageStats";
  uint64_t total_bytes = 0;
  uint64_t images_bytes = 0;
  uint64_t videos_bytes = 0;
  uint64_t audios_bytes = 0;
  uint64_t music_bytes = 0;
  uint64_t tts_bytes = 0;
  uint64_t material_bytes = 0;
  uint64_t director3d_bytes = 0;
  uint64_t quarantined_bytes = 0;
  uint64_t projects_db_bytes = 0;
  uint64_t assets_db_bytes = 0;
  uint64_t other_bytes = 0;
  uint64_t file_count = 0;
  uint64_t orphaned_bytes_estimate = 0;
  uint64_t orphaned_file_count = 0;
  uint64_t db_freed_bytes_estimate = 0;
  uint64_t deleted_count = 0;
  uint64_t deleted_bytes_estimate = 0;
  // The tuple holds keys and member pointers, not values, so it needs no instance. A member added
  // to the struct must also be added here, or code that walks the tuple will not see it. Renaming
  // the C++ member leaves the key as it is.
  static constexpr auto fields() {
    return std::tuple{field("totalBytes", &StorageStats::total_bytes),
                      field("imagesBytes", &StorageStats::images_bytes),
                      field("videosBytes", &StorageStats::videos_bytes),
                      field("audiosBytes", &StorageStats::audios_bytes),
                      field("musicBytes", &StorageStats::music_bytes),
                      field("ttsBytes", &StorageStats::tts_bytes),
                      field("materialBytes", &StorageStats::material_bytes),
                      field("director3dBytes", &StorageStats::director3d_bytes),
                      field("quarantinedBytes", &StorageStats::quarantined_bytes),
                      field("projectsDbBytes", &StorageStats::projects_db_bytes),
                      field("assetsDbBytes", &StorageStats::assets_db_bytes),
                      field("otherBytes", &StorageStats::other_bytes),
                      field("fileCount", &StorageStats::file_count),
                      field("orphanedBytesEstimate", &StorageStats::orphaned_bytes_estimate),
                      field("orphanedFileCount", &StorageStats::orphaned_file_count),
                      field("dbFreedBytesEstimate", &StorageStats::db_freed_bytes_estimate),
                      field("deletedCount", &StorageStats::deleted_count),
                      field("deletedBytesEstimate", &StorageStats::deleted_bytes_estimate)};
  }
};

// Nothing here ties the three counters to each other or to the length of broken_paths; any
// agreement between them comes from the code that fills the struct.
struct AssetHealthSummary {
  static constexpr std::string_view kName = "AssetHealthSummary";
  uint64_t total_assets = 0;
  uint64_t healthy_assets = 0;
  uint64_t broken_assets = 0;
  std::vector<std::string> broken_paths;
  static constexpr auto fields() {
    return std::tuple{field("totalAssets", &AssetHealthSummary::total_assets),
                      field("healthyAssets", &AssetHealthSummary::healthy_assets),
                      field("brokenAssets", &AssetHealthSummary::broken_assets),
                      field("brokenPaths", &AssetHealthSummary::broken_paths)};
  }
};

struct UnreferencedAssetsSummary {
  static constexpr std::string_view kName = "UnreferencedAssetsSummary";
  uint64_t count = 0;
  uint64_t total_bytes = 0;
  static constexpr auto fields() {
    return std::tuple{field("count", &UnreferencedAssetsSummary::count),
                      field("totalBytes", &UnreferencedAssetsSummary::total_bytes)};
  }
};

// Input of migrate_storage_root. clean_old starts false, so options that never set it do not ask
// for the old root to be cleaned.
struct StorageMigrationOptions {
  static constexpr std::string_view kName = "StorageMigrationOptions";
  std::string new_root;
  bool clean_old = false;
  static constexpr auto fields() {
    return std::tuple{field("newRoot", &StorageMigrationOptions::new_root),
                      field("cleanOld", &StorageMigrationOptions::clean_old)};
  }
};

// Answer of migrate_storage_root, which wraps it in a Result: a failed migration arrives as an
// error, not as a document with zero counts.
struct StorageMigrationResult {
  static constexpr std::string_view kName = "StorageMigrationResult";
  uint64_t files_copied = 0;
  uint64_t bytes_copied = 0;
  static constexpr auto fields() {
    return std::tuple{field("filesCopied", &StorageMigrationResult::files_copied),
                      field("bytesCopied", &StorageMigrationResult::bytes_copied)};
  }
};

struct AppDataMigrationResult {
  static constexpr std::string_view kName = "AppDataMigrationResult";
  uint64_t copied_files = 0;
  std::string new_path;
  // The key here is copiedFiles, while StorageMigrationResult writes filesCopied. A reader of both
  // documents has to use each spelling as it stands.
  static constexpr auto fields() {
    return std::tuple{field("copiedFiles", &AppDataMigrationResult::copied_files),
                      field("newPath", &AppDataMigrationResult::new_path)};
  }
};

// Answer of migrate_storage, which can report trouble in two places: as the error of the
// surrounding Result, or inside this document through success, failed and message. A caller has to
// look at both. success starts false, so it must be set explicitly.
struct MediaFolderMigrationReport {
  static constexpr std::string_view kName = "MediaFolderMigrationReport";
  bool success = false;
  uint64_t migrated = 0;
  uint64_t failed = 0;
  std::string message;
  static constexpr auto fields() {
    return std::tuple{field("success", &MediaFolderMigrationReport::success),
                      field("migrated", &MediaFolderMigrationReport::migrated),
                      field("failed", &MediaFolderMigrationReport::failed),
                      field("message", &MediaFolderMigrationReport::message)};
  }
};

struct PathDataCheck {
  static constexpr std::string_view kName = "PathDataCheck";
  bool has_data = false;
  uint64_t file_count = 0;
  // These keys are in snake case, unlike the camel case of the other documents, so they cannot be
  // derived from a common rule.
  static constexpr auto fields() {
    return std::tuple{field("has_data", &PathDataCheck::has_data), field("file_count", &PathDataCheck::file_count)};
  }
};

// ---- the clean-up documents ------------------------------------------------------

struct StorageCleanupContext {
  static constexpr std::string_view kName = "StorageCleanupContext";
  std::optional<std::string> active_project_id;
  // scan_project_references files each of these under "currentZezaze" before it opens a database,
  // so what the open canvas names counts as referenced even when no stored row names it.
  std::vector<std::string> current_zezaze_refs;
  static constexpr auto fields() {
    return std::tuple{field("activeProjectId", &StorageCleanupContext::active_project_id),
                      field("currentZezazeRefs", &StorageCleanupContext::current_zezaze_refs)};
  }
};

// One line of a clean-up listing. classify_material makes it in three ways: from a registered
// asset whose file is there, from a registered asset whose file cannot be found, and from a file
// on disk that no asset row claims.
struct StorageCleanupItem {
  static constexpr std::string_view kName = "StorageCleanupItem";
  // In the material classification this is "asset:" plus the asset id for a registered row, or
  // "file:" plus the canonical path key for a file without one. The prefix keeps the two kinds
  // from colliding.
  std::string item_id;
  // For a registered asset this is the path text as stored in its row; for an unregistered file it
  // is relative to the storage root, for example "images/a.png".
  std::optional<std::string> path;
  // Empty for files found only on disk, since they have no row to take an id from.
  std::optional<std::string> asset_id;
  std::string reason;
  // Stays 0 for a broken record, because there is no file to measure.
  uint64_t bytes = 0;
  std::string origin_kind;
  std::string source_label;
  // For a material item whose file exists, one entry here is enough to turn can_delete off and the
  // recommended action to "keep".
  std::vector<std::string> protection_reasons;
  // Starts false, so an item is deletable only when code says so. Broken records keep this default
  // although their recommended action is "removeBrokenRecord".
  bool can_delete = false;
  std::string recommended_action;
  static constexpr auto fields() {
    return std::tuple{field("itemId", &StorageCleanupItem::item_id),
                      field("path", &StorageCleanupItem::path),
                      field("assetId", &StorageCleanupItem::asset_id),
                      field("reason", &StorageCleanupItem::reason),
                      field("bytes", &StorageCleanupItem::bytes),
                      field("originKind", &StorageCleanupItem::origin_kind),
                      field("sourceLabel", &StorageCleanupItem::source_label),
                      field("protectionReasons", &StorageCleanupItem::protection_reasons),
                      field("canDelete", &StorageCleanupItem::can_delete),
                      field("recommendedAction", &StorageCleanupItem::recommended_action)};
  }
};

struct StorageCleanupAction {
  static constexpr std::string_view kName = "StorageCleanupAction";
  std::string id;
  std::string action_id;
  std::string title_key;
  std::string description_key;
  std::string risk;
  // count and bytes are stored beside details rather than computed from it, so code that changes
  // the details has to update both.
  uint64_t count = 0;
  uint64_t bytes = 0;
  bool selected_by_default = false;
  bool requires_confirmation = false;
  // Items are held by value, so an action carries its own copies and stays valid after the
  // classification that produced them is gone.
  std::vector<StorageCleanupItem> details;
  static constexpr auto fields() {
    return std::tuple{field("id", &StorageCleanupAction::id),
                      field("actionId", &StorageCleanupAction::action_id),
                      field("titleKey", &StorageCleanupAction::title_key),
                      field("descriptionKey", &StorageCleanupAction::description_key),
                      field("risk", &StorageCleanupAction::risk),
                      field("count", &StorageCleanupAction::count),
                      field("bytes", &StorageCleanupAction::bytes),
                      field("selectedByDefault", &StorageCleanupAction::selected_by_default),
                      field("requiresConfirmation", &StorageCleanupAction::requires_confirmation),
                      field("details", &StorageCleanupAction::details)};
  }
};

// The four lists share one element type, so moving an action from one list to another needs no
// conversion. The byte totals are separate fields and do not follow when a list changes.
struct StorageCleanupPlan {
  static constexpr std::string_view kName = "StorageCleanupPlan";
  std::string scan_id;
  int64_t generated_at = 0;
  int64_t expires_at = 0;
  std::vector<StorageCleanupAction> safe_items;
  std::vector<StorageCleanupAction> review_items;
  std::vector<StorageCleanupAction> maintenance_items;
  std::vector<StorageCleanupAction> danger_items;
  uint64_t recommended_bytes = 0;
  uint64_t total_cleanable_bytes = 0;
  static constexpr auto fields() {
    return std::tuple{field("scanId", &StorageCleanupPlan::scan_id),
                      field("generatedAt", &StorageCleanupPlan::generated_at),
                      field("expiresAt", &StorageCleanupPlan::expires_at),
                      field("safeItems", &StorageCleanupPlan::safe_items),
                      field("reviewItems", &StorageCleanupPlan::review_items),
                      field("maintenanceItems", &StorageCleanupPlan::maintenance_items),
                      field("dangerItems", &StorageCleanupPlan::danger_items),
                      field("recommendedBytes", &StorageCleanupPlan::recommended_bytes),
                      field("totalCleanableBytes", &StorageCleanupPlan::total_cleanable_bytes)};
  }
};

// Names its targets only by string id, carrying neither paths nor sizes, so whoever executes it
// has to look those up again.
struct ExecuteStorageCleanupRequest {
  static constexpr std::string_view kName = "ExecuteStorageCleanupRequest";
  std::string scan_id;
  std::vector<std::string> action_ids;
  std::vector<std::string> confirmed_item_ids;
  // Optional like the context parameter of scan_project_references. Without it the scan files no
  // "currentZezaze" references, and only what the databases hold protects a file.
  std::optional<StorageCleanupContext> context;
  static constexpr auto fields() {
    return std::tuple{field("scanId", &ExecuteStorageCleanupRequest::scan_id),
                      field("actionIds", &ExecuteStorageCleanupRequest::action_ids),
                      field("confirmedItemIds", &ExecuteStorageCleanupRequest::confirmed_item_ids),
                      field("context", &ExecuteStorageCleanupRequest::context)};
  }
};

struct StorageCleanupResult {
  static constexpr std::string_view kName = "StorageCleanupResult";
  uint64_t deleted_count = 0;
  uint64_t freed_bytes = 0;
  bool optimized_databases = false;
  // Skipped entries have their own counter, so deleted_count alone does not tell how much of a
  // request was handled.
  uint64_t skipped_count = 0;
  bool requires_rescan = false;
  std::vector<std::string> messages;
  static constexpr auto fields() {
    return std::tuple{field("deletedCount", &StorageCleanupResult::deleted_count),
                      field("freedBytes", &StorageCleanupResult::freed_bytes),
                      field("optimizedDatabases", &StorageCleanupResult::optimized_databases),
                      field("skippedCount", &StorageCleanupResult::skipped_count),
                      field("requiresRescan", &StorageCleanupResult::requires_rescan),
                      field("messages", &StorageCleanupResult::messages)};
  }
};

}  // namespace vz
