// Gated files through Linux file leases: a write lease makes every other
// open() of the file wait until the lease is given up or the system's
// lease-break time has run out.
#include "platform/gated_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <fstream>

#include "core/fs.hpp"

namespace vz {
namespace {

constexpr const char* kBreakTimeSetting = "/proc/sys/fs/lease-break-time";
// Room between our clock and the kernel's before a lease may have ended by itself.
constexpr std::chrono::seconds kBreakTimeMargin{1};

Result<std::chrono::seconds> lease_break_time() {
  std::ifstream in(kBreakTimeSetting);
  std::string text;
  if (!(in >> text)) return fail(std::string("Lease break time is unreadable"));
  long seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size()) return fail("Lease break time is unreadable: " + text);
  return std::chrono::seconds(seconds);
}

}  // namespace

GatedFile::GatedFile(std::string path, int fd, std::chrono::seconds break_time)
    : path_(std::move(path)), fd_(fd), created_(std::chrono::steady_clock::now()), break_time_(break_time) {}

GatedFile::GatedFile(GatedFile&& other) noexcept
    : path_(std::move(other.path_)),
      name_removed_(other.name_removed_),
      fd_(other.fd_),
      created_(other.created_),
      break_time_(other.break_time_) {
  other.fd_ = -1;
  other.path_.clear();
}

GatedFile::~GatedFile() {
  close_descriptor();
  if (!path_.empty() && !name_removed_) ::unlink(path_.c_str());
}

void GatedFile::close_descriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<GatedFile> GatedFile::create(std::string path) {
  auto break_time = lease_break_time();
  if (!break_time) return fail(break_time.error());
  if (*break_time <= kBreakTimeMargin) return fail(std::string("Lease break time is too short"));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(system_error_text(errno));
  GatedFile gated(std::move(path), fd, *break_time);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return fail("File leases are unavailable: " + system_error_text(errno));
  // fcntl made this process the lease's owner, which a break would signal
  // with SIGIO (whose default ends the process); no owner, no signal.
  if (::fcntl(fd, F_SETOWN, 0) != 0) return fail(system_error_text(errno));
  gated.created_ = std::chrono::steady_clock::now();
  return gated;
}

Status GatedFile::fill_from(int source_fd, uint64_t size) {
  off_t from = 0;
  uint64_t left = size;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(source_fd, &from, fd_, nullptr, left, 0);
    if (n > 0) {
      left -= static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return fail(std::string("The source ended early"));
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return fail(system_error_text(errno));
    // No in-kernel copy between these files: plain reads and writes.
    char buffer[1 << 16];
    while (left > 0) {
      const ssize_t got = ::pread(source_fd, buffer, std::min<uint64_t>(sizeof buffer, left), from);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return fail(got == 0 ? std::string("The source ended early") : system_error_text(errno));
      if (auto written = write_all(fd_, std::string_view(buffer, static_cast<size_t>(got))); !written) return fail(written.error());
      from += got;
      left -= static_cast<uint64_t>(got);
    }
  }
  return ok();
}

bool GatedFile::has_waiting_opener() const {
  // While an opener waits, the lease reports the kind it is being broken to.
  return ::fcntl(fd_, F_GETLEASE) != F_WRLCK;
}

bool GatedFile::remove_name_if_waited_on() {
  // Unlinking does not break a lease, so the opener waits on.
  if (name_removed_ || fd_ < 0 || !has_waiting_opener() || ::unlink(path_.c_str()) != 0) return false;
  name_removed_ = true;
  return true;
}

bool GatedFile::open_gate() {
  if (fd_ < 0) return false;
  const bool held_throughout = std::chrono::steady_clock::now() - created_ < break_time_ - kBreakTimeMargin;
  const bool released = ::fcntl(fd_, F_SETLEASE, F_UNLCK) == 0;
  if (name_removed_) close_descriptor();
  return held_throughout && released;
}

}  // namespace vz
