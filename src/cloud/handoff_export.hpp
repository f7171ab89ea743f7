// The hand-off package export: a folder holding the delivery checklist
// (handoff.md), its manifest (handoff-manifest.json) and a copy of every
// deliverable media file (media/). Everything is written into a hidden staging
// folder that takes the package's name only at the end, so a package is
// complete or absent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/codec.hpp"
#include "core/result.hpp"

namespace vz {

class UserChosenPaths;

struct HandoffExportAsset {
  static constexpr std::string_view kName = "HandoffExportAsset";
  std::string asset_id;  // without "asset:"
  std::string node_id;
  std::string media_type;
  std::string label;
  static constexpr auto fields() {
    return std::tuple{field("assetId", &HandoffExportAsset::asset_id), field("nodeId", &HandoffExportAsset::node_id),
                      field("mediaType", &HandoffExportAsset::media_type), field("label", &HandoffExportAsset::label)};
  }
};

struct HandoffExportRequest {
  static constexpr std::string_view kName = "HandoffExportRequest";
  std::string output_directory;
  std::string package_name;
  std::string manifest_json;
  std::string markdown;
  std::vector<HandoffExportAsset> assets;
  static constexpr auto fields() {
    return std::tuple{field("outputDirectory", &HandoffExportRequest::output_directory),
                      field("packageName", &HandoffExportRequest::package_name),
                      field("manifestJson", &HandoffExportRequest::manifest_json),
                      field("markdown", &HandoffExportRequest::markdown), field("assets", &HandoffExportRequest::assets)};
  }
};

struct HandoffExportAssetRecord {
  static constexpr std::string_view kName = "HandoffExportAssetRecord";
  std::string asset_id;
  std::string node_id;
  std::string media_type;
  std::string label;
  std::string relative_path;          // "media/{file name}"
  std::optional<std::string> error;  // always null in a finished package
  static constexpr auto fields() {
    return std::tuple{field("assetId", &HandoffExportAssetRecord::asset_id),
                      field("nodeId", &HandoffExportAssetRecord::node_id),
                      field("mediaType", &HandoffExportAssetRecord::media_type),
                      field("label", &HandoffExportAssetRecord::label),
                      field("relativePath", &HandoffExportAssetRecord::relative_path),
                      field("error", &HandoffExportAssetRecord::error)};
  }
};

struct HandoffExportResult {
  static constexpr std::string_view kName = "HandoffExportResult";
  std::string directory;
  std::string manifest_path;
  std::string markdown_path;
  uint64_t copied_asset_count = 0;
  uint64_t missing_asset_count = 0;
  std::vector<HandoffExportAssetRecord> assets;
  static constexpr auto fields() {
    return std::tuple{field("directory", &HandoffExportResult::directory),
                      field("manifestPath", &HandoffExportResult::manifest_path),
                      field("markdownPath", &HandoffExportResult::markdown_path),
                      field("copiedAssetCount", &HandoffExportResult::copied_asset_count),
                      field("missingAssetCount", &HandoffExportResult::missing_asset_count),
                      field("assets", &HandoffExportResult::assets)};
  }
};

// The folder-safe form of a name: separators become one dash, at most 80
// characters and as many bytes as leave the staging folder's name within the
// file systems' 255 (cut after a whole character), no spaces, dashes or dots at
// either end; `fallback` when empty.
[[nodiscard]] std::string sanitize_handoff_name(std::string_view name, std::string_view fallback);
// Both documents and every copy are files in the staging folder.
[[nodiscard]] Status verify_handoff_package(const std::string& staging, const std::vector<HandoffExportAssetRecord>& records);

// The file steps of an export; tests replace one to fail it on purpose.
struct HandoffSteps {
  std::function<Result<std::string>(const std::string& asset_id)> resolve_asset;  // canonical path of the file
  std::function<Status(const std::string& folder)> create_folder;                // the single folder, not its parents
  std::function<Status(const std::string& from, const std::string& to)> copy_file;
  std::function<Status(const std::string& path, std::string_view bytes)> write_file;
  std::function<Status(const std::string& from, const std::string& to)> move_folder;  // never over an existing name
};
[[nodiscard]] HandoffSteps system_handoff_steps();

// Exports into `request.output_directory`, which must be a folder the user
// picked (or lies below one) in this run. The staging folder is written down
// in the application data folder while it exists, so a run that is killed
// midway leaves nothing that the next start cannot find.
[[nodiscard]] Result<HandoffExportResult> export_handoff_package(const HandoffExportRequest& request,
                                                                 const UserChosenPaths* chosen,
                                                                 const HandoffSteps& steps = system_handoff_steps());

// Removes the staging folders that exports of killed runs left, each only when
// it is still the folder that run made; called at start, before any export.
// Answers how many went.
size_t remove_abandoned_handoff_staging();

}  // namespace vz
