// Folder, existence and atomic-write helpers.
#include "core/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// Shared by all threads; the atomic increment gives two writers in the same millisecond different
// temporary names.
std::atomic<uint64_t> temp_counter{0};

std::string label_text(std::string_view label) { return std::string(label); }

}  // namespace

std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message() + " (os error " +
         std::to_string(error_number) + ")";
}

Status create_folders(const std::string& folder) {
  std::error_code ec;
  // A folder that already exists is not an error here, so callers need not check first.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return ok();
}

bool path_exists(const std::string& path) {
  struct stat st {};
  // Any failing stat counts as absent, including a dangling link or a parent folder that may not
  // be searched.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status write_all(int fd, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    // A write may take only part of the bytes: if 4 of 10 are accepted, the next call starts at
    // offset 4 with 6 left. Empty input makes no call and succeeds.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    written += static_cast<size_t>(n);
  }
  return ok();
}

namespace {

// A final name component that a file can be written under.
bool is_plain_file_name(const std::string& name) {
  // Refusing a slash and the dot names keeps the temporary file and the rename inside the folder
  // that was opened.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && is_valid_utf8(name);
}

std::string temp_name_for(const std::string& name) {
  const int64_t ms = now_millis();
  // For "a.json" with pid 12, time 1000 and counter 0 this gives ".a.json.tmp-12-1000-0".
  // is_atomic_write_temp_name parses this shape, so the two must change together.
  return "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(ms) + "-" +
         std::to_string(temp_counter.fetch_add(1));
}

Status verify_persisted_file_at(int dir_fd, const std::string& path, uint64_t expected_size, std::string_view label) {
  struct stat st {};
  // Flags of 0 follow a link, so the type and size checked below are those of the file it leads
  // to.
  if (::fstatat(dir_fd, path.c_str(), &st, 0) != 0) {
    return fail("Failed to verify " + label_text(label) + " file: " + system_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return fail("Persisted " + label_text(label) + " path is not a file");
  const auto actual = static_cast<uint64_t>(st.st_size);
  if (actual != expected_size) {
    return fail("Persisted " + label_text(label) + " file size mismatch: expected " + std::to_string(expected_size) +
                ", got " + std::to_string(actual));
  }
  return ok();
}

}  // namespace

Result<std::string> temp_file_path_for(const std::string& target) {
  const std::filesystem::path path(target);
  const std::string name = path.filename().string();
  if (!is_plain_file_name(name)) return fail("Invalid output file name");
  // The name stays in the target's own folder because a rename replaces a file atomically only
  // within one file system.
  return (path.parent_path() / temp_name_for(name)).string();
}

bool is_atomic_write_temp_name(std::string_view name) {
  // Searched from the end, since the target's own name may contain the same tag.
  const size_t tag = name.rfind(".tmp-");
  // A tag position below 2 means no target name stands between the leading dot and the tag:
  // ".a.tmp-1-2-3" has it at 2 and passes, ".tmp-1-2-3" has it at 0 and is refused.
  if (name.size() < 2 || name.front() != '.' || tag == std::string_view::npos || tag < 2) return false;
  const auto numbers = split(name.substr(tag + 5), '-');
  return numbers.size() == 3 && std::all_of(numbers.begin(), numbers.end(), [](std::string_view n) {
           return !n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos;
         });
}

size_t remove_atomic_write_leftovers(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the stream owns the descriptor and closedir closes it; on failure it still belongs
  // to this function. It stays usable for the relative calls in the loop.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    // The name is tested first, so other entries cost no stat call. The link itself is examined,
    // not its destination, which keeps links out of the removal.
    if (!is_atomic_write_temp_name(entry->d_name) || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    // A file that cannot be removed is skipped and left out of the count.
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Status fill_file_atomically(const std::string& target, uint64_t expected_size, std::string_view label,
                            std::string_view fill_verb, const std::function<Status(int fd)>& fill,
                            const AtomicWriteOptions& options) {
  const std::filesystem::path path(target);
  const std::filesystem::path parent = path.parent_path();
  // A bare file name has no parent part, so there is nothing to create and the working directory
  // is opened below.
  if (!parent.empty()) {
    if (auto made = create_folders(parent.string()); !made) {
      return fail("Failed to create " + label_text(label) + " output dir: " + made.error());
    }
  }
  const std::string name = path.filename().string();
  // This check comes after the folders are made, so a target ending in a slash is refused but its
  // folder may already have been created.
  if (!is_plain_file_name(name)) return fail("Invalid output file name");
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    return fail("Failed to " + std::string(fill_verb) + " " + label_text(label) + " temp file: " +
                system_error_text(errno));
  }
  // The descriptor stays open across the whole write and is closed here whatever the outcome.
  Status filled = fill_file_atomically_in(dir_fd, name, expected_size, label, fill_verb, fill, options);
  ::close(dir_fd);
  return filled;
}

Status fill_file_atomically_in(int dir_fd, const std::string& name, uint64_t expected_size, std::string_view label,
                               std::string_view fill_verb, const std::function<Status(int fd)>& fill,
                               const AtomicWriteOptions& options) {
  if (!is_plain_file_name(name)) return fail("Invalid output file name");
  const std::string temp = temp_name_for(name);
  const std::string fill_failure = "Failed to " + std::string(fill_verb) + " " + label_text(label) + " temp file: ";
  // A stale file can only be left by an earlier process that had this pid.
  ::unlinkat(dir_fd, temp.c_str(), 0);
  // O_EXCL makes the open fail if the name exists, so the fill starts with a new, empty file that
  // no other writer shares.
  const int fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(options.permissions));
  if (fd < 0) return fail(fill_failure + system_error_text(errno));
  // The callback only borrows the descriptor: it is flushed and closed here, so fill must not
  // close it.
  Status filled = fill(fd);
  // Flushed before the rename, so a crash never leaves a short file under the final name.
  if (filled && ::fsync(fd) != 0) filled = fail(system_error_text(errno));
  // The close runs even after a failure, to release the descriptor, but its error is reported only
  // when no earlier step failed.
  if (::close(fd) != 0 && filled) filled = fail(system_error_text(errno));
  if (!filled) {
    // Nothing of a write that failed stays: a full disk would otherwise
    // collect an empty file for every attempt.
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return fail(fill_failure + filled.error());
  }
  if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
    // Saved first because the unlink below may overwrite errno.
    const int error = errno;
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return fail("Failed to finalize " + label_text(label) + " file: " + system_error_text(error));
  }
  // By now the new file has replaced the old one. A size mismatch, such as a fill that wrote 90
  // bytes when 100 were expected, is reported as an error but does not bring the old content back.
  return verify_persisted_file_at(dir_fd, name, expected_size, label);
}

Status write_file_atomically(const std::string& target, std::string_view bytes, std::string_view label,
                             const AtomicWriteOptions& options) {
  return fill_file_atomically(
      target, bytes.size(), label, "write", [&](int fd) { return write_all(fd, bytes); }, options);
}

Status verify_persisted_file(const std::string& path, uint64_t expected_size, std::string_view label) {
  // AT_FDCWD makes a relative path resolve from the working directory, as in an ordinary stat.
  return verify_persisted_file_at(AT_FDCWD, path, expected_size, label);
}

}  // namespace vz
