// The guarded open shared by the path guard and the asset route.
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "core/fs.hpp"
#include "core/paths.hpp"

namespace vz {
namespace {

std::string_view file_kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "of an unknown kind";
}

std::string not_regular_text(mode_t mode) { return "not a regular file: " + std::string(file_kind_text(mode)); }

tl::unexpected<RegularOpenFailure> close_and_fail(int fd, int error, std::string text) {
  ::close(fd);
  return tl::unexpected(RegularOpenFailure{error, std::move(text)});
}

}  // namespace

tl::expected<int, RegularOpenFailure> open_regular_file(int dir_fd, const std::string& path, int flags, unsigned mode) {
  // The system would open the name up to the NUL, which is not the name that was checked.
  if (holds_nul(path)) return tl::unexpected(RegularOpenFailure{EINVAL, std::string(kNulInPathText)});
  const int fd = ::openat(dir_fd, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    const int error = errno;
    // A socket, or (for writing) a FIFO without a reader or a folder, fails the open itself; the
    // error then names what stands there.
    struct stat st {};
    const int stat_flags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if ((error == ENXIO || error == EISDIR || error == EOPNOTSUPP) &&
        ::fstatat(dir_fd, path.c_str(), &st, stat_flags) == 0 && !S_ISREG(st.st_mode)) {
      return tl::unexpected(RegularOpenFailure{error, not_regular_text(st.st_mode)});
    }
    return tl::unexpected(RegularOpenFailure{error, system_error_text(error)});
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    return close_and_fail(fd, error, system_error_text(error));
  }
  if (!S_ISREG(st.st_mode)) return close_and_fail(fd, 0, not_regular_text(st.st_mode));
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    return close_and_fail(fd, error, system_error_text(error));
  }
  return fd;
}

Result<int> open_regular_file_at(int dir_fd, const std::string& path, int flags, unsigned mode) {
  auto opened = open_regular_file(dir_fd, path, flags, mode);
  if (!opened) return fail(std::move(opened.error().text));
  return *opened;
}

std::optional<std::string> descriptor_real_path(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace vz
