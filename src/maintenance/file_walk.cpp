/*
 * Walks a folder tree depth first and hands each regular file it can examine, with its canonical
 * path and metadata, to a callback. walk_files resolves the starting folder once; walk_folder then
 * calls itself for sub-folders, with the Walk value carrying the callbacks and the set of folders
 * already entered. That set, keyed by device and inode, is what ends the walk when links form a
 * cycle.
 */
#include "maintenance/file_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace vz {
namespace {

using Visited = std::set<std::pair<dev_t, ino_t>>;

struct Walk {
  Visited visited;
  const std::function<void(const WalkEntry&)>& visit;
  const std::function<void(const std::string&)>& after_folder;
};

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(::realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool walk_folder(Walk& w, const std::string& path, const std::string& canonical) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat self{};
  if (::fstat(fd, &self) != 0 || !w.visited.emplace(self.st_dev, self.st_ino).second) {
    ::close(fd);
    return true;
  }
  // From here the stream owns the descriptor: closedir closes it too, and only a failed fdopendir
  // leaves it to be closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = path + "/" + std::string(name);
    struct stat info{};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string child_canonical;
    if (S_ISLNK(info.st_mode)) {
      auto resolved = real_path(child);
      // The link's own metadata is replaced by its target's, so the tests below see a file or a
      // folder; a dangling link is passed over.
      if (!resolved || ::stat(resolved->c_str(), &info) != 0) continue;
      child_canonical = std::move(*resolved);
    } else {
      child_canonical = canonical + "/" + std::string(name);
    }
    if (S_ISDIR(info.st_mode)) {
      walk_folder(w, child, child_canonical);
      if (w.after_folder) w.after_folder(child);
    } else if (S_ISREG(info.st_mode)) {
      w.visit(WalkEntry{child, child_canonical, info});
    }
  }
  ::closedir(dir);
  return true;
}

}  // namespace

bool walk_files(const std::string& folder, const std::function<void(const WalkEntry&)>& visit,
                const std::function<void(const std::string&)>& after_folder) {
  auto canonical = real_path(folder);
  if (!canonical) return false;
  Walk w{{}, visit, after_folder};
  // For "/" the canonical prefix is empty, so a child becomes "/etc" and not "//etc".
  return walk_folder(w, folder, *canonical == "/" ? std::string() : *canonical);
}

}  // namespace vz
