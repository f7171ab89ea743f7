// The log folder's choice and checks, and the installation of the logger.
#include "app/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace {

// Only this user may list, read or replace what lies in a log folder.
constexpr mode_t kPrivateFolderMode = 0700;

// Makes `path` (when missing) and takes it only when it is a real folder of
// this user; one of ours left open to others by an earlier run is closed.
// Opened without following a link, and checked on the descriptor, so what is
// checked is what stands there.
bool ensure_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool usable = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (usable && (st.st_mode & 077) != 0) usable = ::fchmod(fd, kPrivateFolderMode) == 0;
  ::close(fd);
  return usable;
}

}  // namespace

std::string LogFolderCandidate::path() const {
  std::string out = base;
  for (const auto& part : parts) out += "/" + part;
  return out;
}

namespace {

// "<tmp>/vellumora-zezaze/logs", then "<cwd>/logs" when the current folder is known.
std::vector<LogFolderCandidate> log_folder_candidates() {
  std::vector<LogFolderCandidate> out = {{temp_dir(), {"vellumora-zezaze", "logs"}}};
  if (auto cwd = current_dir()) out.push_back({*cwd, {"logs"}});
  return out;
}

}  // namespace

std::optional<std::string> choose_log_folder(const std::vector<LogFolderCandidate>& candidates) {
  for (const auto& candidate : candidates) {
    if (!create_folders(candidate.base)) continue;
    std::string folder = candidate.base;
    bool usable = true;
    for (const auto& part : candidate.parts) {
      folder += "/" + part;
      usable = usable && ensure_private_folder(folder);
    }
    if (usable) return folder;
  }
  return std::nullopt;
}

bool start_logging() {
  log::Options options{log::Filter::from_environment(std::getenv(std::string(log::kFilterVariable).c_str())),
                       log::color_from_environment(std::getenv("NO_COLOR"))};
  auto folder = choose_log_folder(log_folder_candidates());
  auto writer = folder ? log::make_daily_file_writer(*folder) : log::make_stdout_writer();
  return log::install(std::move(options), std::move(writer));
}

}  // namespace vz
