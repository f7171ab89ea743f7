// Sets of folders that widen what the host will read or serve:
// - AssetScope: folders the asset route may serve files from (compiled-in
//   folders plus the storage root in force, which replaces the root before it).
// - UserChosenPaths: files and folders the user picked in the window's dialogs
//   or dropped onto it during this run. A folder the page merely names is never
//   added here.
// Both compare canonical paths component by component.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vz {

class AssetScope {
 public:
  // Every file at any depth below `folder` (the folder itself is not a file).
  void allow_directory_recursive(const std::string& folder);
  // The storage root's files, at any depth; a root set before drops out (unless a folder above covers it).
  void follow_storage_root(const std::string& root);
  // Whether the file at `path` may be served; `path` must exist.
  [[nodiscard]] bool allows(const std::string& path) const;
  [[nodiscard]] std::vector<std::string> folders() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> folders_;  // as added; resolved when checked
  std::string storage_root_;          // empty until set
};

class UserChosenPaths {
 public:
  void add(const std::string& path);
  // Whether `canonical_path` is a chosen file or lies below a chosen folder.
  [[nodiscard]] bool covers(const std::string& canonical_path) const;
  [[nodiscard]] std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;  // canonical
};

}  // namespace vz
