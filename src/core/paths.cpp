// Canonicalisation with realpath(3) and component-wise containment.
#include "core/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/fs.hpp"

namespace vz {
namespace {

// The root already ends in a slash, so "/" and "a" give "/a", not "//a".
std::string join_path(const std::string& folder, const std::string& leaf) {
  return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

}  // namespace

// Works on the text alone, without touching the file system: "/a/b//" gives parent "/a" and leaf
// "b", "/b" gives parent "/", and "b" gives an empty parent.
ParentAndLeaf split_parent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The loop above stops at one character, so "///" arrives here as "/".
  if (p.empty() || p == "/") return {std::nullopt, {}};
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return {std::string(), p};
  return {slash == 0 ? std::string("/") : p.substr(0, slash), p.substr(slash + 1)};
}

std::optional<std::string> canonical_existing(const std::string& path) {
  if (path.empty() || holds_nul(path)) return std::nullopt;
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

Result<std::string> normalize_path_allow_missing(const std::string& path) {
  if (holds_nul(path)) return fail(std::string(kNulInPathText));
  struct stat st {};
  // An existing path is resolved whole, so a final ".." or link is followed here; the leaf checks
  // below apply only when stat fails.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr) return fail("IO 错误: " + system_error_text(errno));
    return std::string(buf);
  }
  const std::string missing_parent = "无法规范化路径（父目录不存在）: " + path;
  const ParentAndLeaf split = split_parent(path);
  // A final ".." below a parent that is not a folder must not be kept as text.
  if (!split.parent || split.parent->empty() || split.leaf.empty() || split.leaf == "." || split.leaf == "..") {
    return fail(missing_parent);
  }
  // Tested before realpath so that a parent that cannot be reached gets the missing-parent text
  // rather than a system error.
  if (::stat(split.parent->c_str(), &st) != 0) return fail(missing_parent);
  char buf[PATH_MAX];
  if (realpath(split.parent->c_str(), buf) == nullptr) return fail("IO 错误: " + system_error_text(errno));
  return join_path(buf, split.leaf);
}

bool is_within_canonical(const std::string& canonical_root, const std::string& canonical_path) {
  const std::string& root = canonical_root;
  const std::string& path = canonical_path;
  if (root.empty()) return false;
  // The boundary test below would fail for this root: in "/a" the character after "/" is "a", not
  // a slash.
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // A shared prefix is not enough: "/data" also begins "/database", but the next character there
  // is "b", so it is outside.
  return path.size() == root.size() || path[root.size()] == '/';
}

bool is_path_within(const std::string& root, const std::string& path) {
  auto canonical_root = canonical_existing(root);
  auto canonical_path = canonical_existing(path);
  return canonical_root && canonical_path && is_within_canonical(*canonical_root, *canonical_path);
}

}  // namespace vz
