#include "platform/path_scope.hpp"

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace vz {

bool canonicalize_allowing_missing_leaf(const std::string& path, std::string& out) {
  if (path.empty() || path.front() != '/') return false;
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) != nullptr) {
    out = buf;
    return true;
  }
  const std::filesystem::path p(path);
  const std::filesystem::path leaf = p.filename();
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  if (realpath(p.parent_path().c_str(), buf) == nullptr) return false;
  out = (std::filesystem::path(buf) / leaf).string();
  return true;
}

bool path_is_within(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

void AssetScope::allow_directory_recursive(const std::string& folder) {
  std::lock_guard lock(mutex_);
  for (const auto& existing : folders_) {
    if (existing == folder) return;
  }
  folders_.push_back(folder);
}

bool AssetScope::allows(const std::string& path) const {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return false;
  const std::string canonical = buf;
  std::lock_guard lock(mutex_);
  for (const auto& folder : folders_) {
    // Folders may not exist yet when added (a fresh data folder), so they are
    // resolved at each check.
    std::string root = folder;
    if (char rbuf[PATH_MAX]; realpath(folder.c_str(), rbuf) != nullptr) root = rbuf;
    if (canonical != root && path_is_within(canonical, root)) return true;
  }
  return false;
}

std::vector<std::string> AssetScope::folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

void UserChosenPaths::add(const std::string& path) {
  std::string canonical;
  if (!canonicalize_allowing_missing_leaf(path, canonical)) return;
  std::lock_guard lock(mutex_);
  for (const auto& existing : entries_) {
    if (existing == canonical) return;
  }
  entries_.push_back(canonical);
}

bool UserChosenPaths::covers(const std::string& canonical_path) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (path_is_within(canonical_path, entry)) return true;
  }
  return false;
}

std::vector<std::string> UserChosenPaths::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace vz
