// The asset route's folders and the user's chosen paths, checked by canonical form.
#include "platform/path_scope.hpp"

#include "core/paths.hpp"

namespace vz {

void AssetScope::allow_directory_recursive(const std::string& folder) {
  std::lock_guard lock(mutex_);
  for (const auto& existing : folders_) {
    // Compared as plain text, so two spellings of one folder are both kept.
    if (existing == folder) return;
  }
  folders_.push_back(folder);
}

void AssetScope::follow_storage_root(const std::string& root) {
  std::lock_guard lock(mutex_);
  storage_root_ = root;
}

// Resolves the path once, then tests it against a copy of the folder list, so the mutex is not
// held during file system lookups. A path that cannot be resolved is refused.
bool AssetScope::allows(const std::string& path) const {
  auto canonical = canonical_existing(path);
  if (!canonical) return false;
  for (const auto& folder : folders()) {
    // Folders may not exist yet when added (a fresh data folder), so they are
    // resolved at each check.
    const std::string root = canonical_existing(folder).value_or(folder);
    // The root itself does not count: with root "/data", "/data/a.png" passes and "/data" does
    // not.
    if (*canonical != root && is_within_canonical(root, *canonical)) return true;
  }
  return false;
}

std::vector<std::string> AssetScope::folders() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> all = folders_;
  if (!storage_root_.empty()) all.push_back(storage_root_);
  return all;
}

void UserChosenPaths::add(const std::string& path) {
  // A relative path would depend on the working folder, so it is ignored without an error.
  if (path.empty() || path.front() != '/') return;
  // The path may still be missing, as a chosen save target can be. It is resolved before the lock
  // is taken.
  auto canonical = normalize_path_allow_missing(path);
  if (!canonical) return;
  std::lock_guard lock(mutex_);
  for (const auto& existing : entries_) {
    if (existing == *canonical) return;
  }
  entries_.push_back(std::move(*canonical));
}

// The caller must pass a canonical path, since it is compared as given.
bool UserChosenPaths::covers(const std::string& canonical_path) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (is_within_canonical(entry, canonical_path)) return true;
  }
  return false;
}

std::vector<std::string> UserChosenPaths::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace vz
