// Who still uses a media file: the tests on saved canvas data, the scan of the
// media one project refers to, the registry's check-and-repair pass, and the
// registry's own media deletion with its per-project reference counts. A check
// that cannot be made always counts as a reference: files are kept, not lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/codec.hpp"
#include "core/sqlite.hpp"

namespace vz {

struct BrokenAssetEntry {
  static constexpr std::string_view kName = "BrokenAssetEntry";
  std::string asset_id;
  std::string file_path;  // as stored, before any repair
  static constexpr auto fields() {
    return std::tuple{field("assetId", &BrokenAssetEntry::asset_id), field("filePath", &BrokenAssetEntry::file_path)};
  }
};

struct AssetVerificationReport {
  static constexpr std::string_view kName = "AssetVerificationReport";
  uint64_t total = 0;
  uint64_t healthy = 0;
  uint64_t repaired = 0;
  uint64_t broken = 0;
  std::vector<BrokenAssetEntry> broken_entries;
  static constexpr auto fields() {
    return std::tuple{
        field("total", &AssetVerificationReport::total), field("healthy", &AssetVerificationReport::healthy),
        field("repaired", &AssetVerificationReport::repaired), field("broken", &AssetVerificationReport::broken),
        field("brokenEntries", &AssetVerificationReport::broken_entries)};
  }
};

struct AssetProjectReferenceCount {
  static constexpr std::string_view kName = "AssetProjectReferenceCount";
  std::string asset_id;
  int64_t project_count = 0;
  int64_t other_project_count = 0;
  static constexpr auto fields() {
    return std::tuple{field("assetId", &AssetProjectReferenceCount::asset_id),
                      field("projectCount", &AssetProjectReferenceCount::project_count),
                      field("otherProjectCount", &AssetProjectReferenceCount::other_project_count)};
  }
};

// One registry row as the scan and the verification read it.
struct RegistryRow {
  std::string asset_id;
  std::string file_path;
  std::string md5_hash;
};

// What one project's documents name: asset ids, local paths, and node ids.
struct MediaReferences {
  std::unordered_set<std::string> asset_ids;
  std::unordered_set<std::string> paths;
  std::unordered_set<std::string> node_ids;
};

// ---- tests on saved canvas data (projects.db) ------------------------------------

// True when a canvas node's data holds a candidate as a whole text value (or
// cannot be checked).
[[nodiscard]] bool node_data_references_path(Db& projects, const std::vector<std::string>& candidates);
// True when a project's saved history text (or the node text of a project not
// yet kept as node rows) contains a candidate, by LIKE (or cannot be checked).
[[nodiscard]] bool history_references_path(Db& projects, const std::vector<std::string>& candidates);
// Library assets naming `path` as file, preview or thumbnail.
[[nodiscard]] Result<int64_t> count_asset_url_references(Db& assets, const std::string& path);

// ---- the referenced-media scan -----------------------------------------------------

void classify_media_reference(std::string_view text, MediaReferences& refs);
void collect_media_from_json(const Json& value, MediaReferences& refs);
// The registry rows a project's documents, image references, nodes, generation
// history and library assets refer to; never fails (failed steps are skipped).
[[nodiscard]] std::vector<RegistryRow> collect_referenced_media(Db& projects, const std::string& project_id);

// ---- commands ------------------------------------------------------------------------

[[nodiscard]] Result<AssetVerificationReport> verify_and_repair_assets(const std::optional<std::string>& project_id);
// True when the row (and then its file) was removed; false when anything still
// refers to the file, by path or as "asset:{id}".
[[nodiscard]] Result<bool> safe_delete_media_asset(const std::string& asset_id);
[[nodiscard]] Result<std::vector<AssetProjectReferenceCount>> batch_asset_project_reference_counts(
    const std::vector<std::string>& asset_ids, const std::optional<std::string>& current_project_id);

}  // namespace vz
