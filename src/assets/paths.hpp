// Where a registered image is now: the existing-file lookup of a stored path,
// the MD5 index of the media folders (built per call, never following folder
// links), and the two commands that resolve registry rows and repair moved
// files by their original path or by content.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/codec.hpp"
#include "core/sqlite.hpp"

namespace vz {

// The media folders the MD5 index covers, in walk order (a later one wins).
inline constexpr const char* kMediaSubfolders[] = {"assets", "images", "videos", "audios", "music", "tts"};
// Block size of the streamed MD5.
inline constexpr size_t kMd5BlockBytes = 65536;

struct ResolvedAssetEntry {
  static constexpr std::string_view kName = "ResolvedAssetEntry";
  std::string asset_id;
  std::string file_path;
  bool found = false;
  static constexpr auto fields() {
    return std::tuple{field("assetId", &ResolvedAssetEntry::asset_id),
                      field("filePath", &ResolvedAssetEntry::file_path), field("found", &ResolvedAssetEntry::found)};
  }
};

// MD5 text -> path of a file with those bytes.
using Md5Index = std::unordered_map<std::string, std::string>;

// The storage root in force, resolved at most once per use.
class LazyStorageRoot {
 public:
  [[nodiscard]] const std::optional<std::string>& get();

 private:
  bool resolved_ = false;
  std::optional<std::string> root_;
};

// The MD5 index of the storage root in force, built at the first use.
class LazyMd5Index {
 public:
  explicit LazyMd5Index(LazyStorageRoot& root) : root_(root) {}
  [[nodiscard]] const Md5Index& get();

 private:
  LazyStorageRoot& root_;
  std::optional<Md5Index> index_;
};

// An existing path for a stored path: "asset:" texts as they are, absolute
// paths that exist, else the path joined to the storage root when that exists.
[[nodiscard]] std::optional<std::string> resolve_stored_path(const std::string& stored);
[[nodiscard]] std::optional<std::string> resolve_stored_path(const std::string& stored, LazyStorageRoot& root);

[[nodiscard]] Result<std::string> file_md5(const std::string& path);
// Every regular file below the media folders of `base`, hashed. Links to
// folders are not followed, so a link cycle cannot make the walk endless.
[[nodiscard]] Md5Index build_md5_index(const std::string& base);

// The indexed path of `md5` when that file is still there.
[[nodiscard]] std::optional<std::string> find_in_md5_index(const Md5Index& index, const std::string& md5);

// Registry row updates whose failure is ignored (the row keeps its old values):
// the time the file was last found, and a repair that points the row at a
// file found elsewhere (storage-relative where possible).
void stamp_asset_verified(Db& db, const std::string& asset_id, int64_t now_seconds);
void repoint_asset_file(Db& db, const std::string& asset_id, const std::string& found, int64_t now_seconds);

[[nodiscard]] Result<std::string> resolve_asset_path(const std::string& asset_id, std::optional<bool> repair_missing);
[[nodiscard]] Result<std::vector<ResolvedAssetEntry>> batch_resolve_asset_paths(
    const std::vector<std::string>& asset_ids, std::optional<bool> repair_missing);

}  // namespace vz
