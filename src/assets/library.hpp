// The asset library in assets.db: the records the page receives and the bodies
// of the asset, category and trash commands. Each body works on its thread's
// kept connection from `kept_asset_store`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/binding.hpp"
#include "core/codec.hpp"

namespace vz {

// Declares the plain records and the free functions through which the asset library is read and
// changed. Each record carries a static fields() tuple pairing a camelCase key with a member
// pointer, so "categoryId" stands for category_id, and code that walks the tuple needs no
// knowledge of the struct. A member missing from the tuple stays invisible to such code. The
// functions hold no object state: callers pass ids and values, and get back a Result or Status
// that must be checked, as [[nodiscard]] asks. Assets point to categories by id, and trashed
// assets have a smaller record of their own.
struct AssetRecord {
  static constexpr std::string_view kName = "AssetRecord";
  std::string id;
  std::string name;
  std::string type;
  std::string category_id;
  // Tags travel here as one JSON text, while create_asset and update_asset take them as a list of
  // strings.
  std::string tags_json;
  std::string metadata_json;
  std::string file_url;
  std::optional<std::string> preview_url;
  std::optional<std::string> thumbnail_url;
  int64_t file_size = 0;
  std::string mime_type;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool is_favorite = false;
  int64_t usage_count = 0;
  static constexpr auto fields() {
    return std::tuple{field("id", &AssetRecord::id),
                      field("name", &AssetRecord::name),
                      field("type", &AssetRecord::type),
                      field("categoryId", &AssetRecord::category_id),
                      field("tagsJson", &AssetRecord::tags_json),
                      field("metadataJson", &AssetRecord::metadata_json),
                      field("fileUrl", &AssetRecord::file_url),
                      field("previewUrl", &AssetRecord::preview_url),
                      field("thumbnailUrl", &AssetRecord::thumbnail_url),
                      field("fileSize", &AssetRecord::file_size),
                      field("mimeType", &AssetRecord::mime_type),
                      field("createdAt", &AssetRecord::created_at),
                      field("updatedAt", &AssetRecord::updated_at),
                      field("isFavorite", &AssetRecord::is_favorite),
                      field("usageCount", &AssetRecord::usage_count)};
  }
};

// A category row as the page receives it; AssetRecord::category_id refers to its id. The key texts
// in fields() are what a reader of the answer sees, so renaming a member is harmless while
// renaming a key changes the format.
struct AssetCategory {
  static constexpr std::string_view kName = "AssetCategory";
  std::string id;
  std::string name;
  std::string icon;
  std::string color;
  std::optional<std::string> description;
  // Two separate flags: the type itself does not keep them opposite, so code that sets one has to
  // set the other as well.
  bool is_built_in = false;
  bool is_custom = false;
  int32_t sort_order = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  static constexpr auto fields() {
    return std::tuple{field("id", &AssetCategory::id),
                      field("name", &AssetCategory::name),
                      field("icon", &AssetCategory::icon),
                      field("color", &AssetCategory::color),
                      field("description", &AssetCategory::description),
                      field("isBuiltIn", &AssetCategory::is_built_in),
                      field("isCustom", &AssetCategory::is_custom),
                      field("sortOrder", &AssetCategory::sort_order),
                      field("createdAt", &AssetCategory::created_at),
                      field("updatedAt", &AssetCategory::updated_at)};
  }
};

// A reduced view of a trashed asset. It has no file URLs, size or category, so a caller that needs
// those cannot get them from this record.
struct DeletedAssetRecord {
  static constexpr std::string_view kName = "DeletedAssetRecord";
  std::string id;
  std::string name;  // the name at the time of trashing
  std::string type;
  int64_t deleted_at = 0;
  int64_t created_at = 0;
  static constexpr auto fields() {
    return std::tuple{field("id", &DeletedAssetRecord::id), field("name", &DeletedAssetRecord::name),
                      field("type", &DeletedAssetRecord::type), field("deletedAt", &DeletedAssetRecord::deleted_at),
                      field("createdAt", &DeletedAssetRecord::created_at)};
  }
};

// The category that a deleted category's assets move to. It is created, as a
// built-in, the first time a deletion has assets to move.
inline constexpr const char* kDefaultCategoryId = "default";

// Assets (records.cpp).
[[nodiscard]] Result<std::vector<AssetRecord>> list_assets(const std::optional<std::string>& category_id,
                                                           const std::optional<std::string>& asset_type,
                                                           const std::optional<std::string>& search_query,
                                                           const std::string& sort_by, const std::string& sort_order,
                                                           std::optional<bool> is_favorite);
// The same list written as the command's JSON answer, without building records.
[[nodiscard]] Result<JsonText> list_assets_json(const std::optional<std::string>& category_id,
                                                const std::optional<std::string>& asset_type,
                                                const std::optional<std::string>& search_query,
                                                const std::string& sort_by, const std::string& sort_order,
                                                std::optional<bool> is_favorite);
// Three outcomes to tell apart: an error, a success holding std::nullopt, and a success holding
// the record. Testing only the outer Result is not enough before reading the asset.
[[nodiscard]] Result<std::optional<AssetRecord>> get_asset(const std::string& asset_id);
// The caller supplies no id or timestamps; it learns them from the returned record. Tags come as a
// list, but metadata_json must already be JSON text.
[[nodiscard]] Result<AssetRecord> create_asset(const std::string& name, const std::string& type,
                                               const std::string& category_id, const std::vector<std::string>& tags,
                                               const std::string& metadata_json, const std::string& file_url,
                                               const std::optional<std::string>& preview_url,
                                               const std::optional<std::string>& thumbnail_url, int64_t file_size,
                                               const std::string& mime_type);
// No argument is optional, so a caller changing just the name has to pass the current category,
// tags and favourite flag too. File URLs, size and MIME type are not parameters and cannot be
// changed through this call.
[[nodiscard]] Status update_asset(const std::string& id, const std::string& name, const std::string& category_id,
                                  const std::vector<std::string>& tags, bool is_favorite);
// Takes no wanted state; a caller that needs a definite value passes it to update_asset instead.
[[nodiscard]] Result<bool> toggle_asset_favorite(const std::string& asset_id);
// The Status carries no number, so the new count has to be read back from a record.
[[nodiscard]] Status increment_asset_usage_count(const std::string& asset_id);
[[nodiscard]] Status move_asset_to_category(const std::string& asset_id, const std::string& target_category_id);
[[nodiscard]] Result<int64_t> get_total_asset_count();
// Keyed by category id and iterated in key order, not by sort_order. Look ids up with find, since
// the type does not promise an entry for a category without assets.
[[nodiscard]] Result<std::map<std::string, int64_t>> get_asset_count_by_category();

// Categories (categories.cpp).
[[nodiscard]] Result<std::vector<AssetCategory>> list_asset_categories();
// Neither the sort order nor the built-in and custom flags can be chosen here; the returned record
// shows what was given.
[[nodiscard]] Result<AssetCategory> create_asset_category(const std::string& name, const std::string& icon,
                                                          const std::string& color,
                                                          const std::optional<std::string>& description);
// The id selects the row and is not itself changed. Unlike creation, this call takes the sort
// order, so a caller editing only the colour must pass the present position along.
[[nodiscard]] Status update_asset_category(const std::string& id, const std::string& name, const std::string& icon,
                                           const std::string& color, const std::optional<std::string>& description,
                                           int32_t sort_order);
// The category's assets outlive it: they move to kDefaultCategoryId, so category ids held by a
// caller may be out of date afterwards.
[[nodiscard]] Status delete_asset_category(const std::string& id);
// Position in the list is the only order information given: {"b", "a"} asks for b ahead of a.
[[nodiscard]] Status reorder_asset_categories(const std::vector<std::string>& category_ids);

// The millisecond an asset or category id is made from: the clock's, or one
// past the last id this process made, so two creations within one millisecond
// never share an id.
[[nodiscard]] int64_t unique_id_millis(int64_t now);

// Trash (trash.cpp).
[[nodiscard]] Status soft_delete_asset(const std::string& id);
[[nodiscard]] Status restore_asset(const std::string& id);
[[nodiscard]] Result<std::vector<DeletedAssetRecord>> list_deleted_assets();
[[nodiscard]] Status delete_asset(const std::string& id);
[[nodiscard]] Status permanently_delete_asset(const std::string& id);
// std::nullopt means no cut-off was given, which is a different request from a cut-off of 0.
[[nodiscard]] Result<int64_t> purge_deleted_assets(std::optional<int64_t> before_ts);

}  // namespace vz
