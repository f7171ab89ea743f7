// Closed-file hashing through inotify. The watch takes no IN_MODIFY: a writer's
// every write would wake the thread. A later write needs either a new open
// (IN_OPEN) or a descriptor that was open for writing at the hashed close, and
// that descriptor's own close (at the latest when its process ends) comes
// after it; so the last IN_CLOSE_WRITE with no event behind it marks the file
// as it stays.
#include "platform/closed_file_hash.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/fs.hpp"

namespace vz {
namespace {

constexpr uint32_t kVoidingEvents = IN_OPEN | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_Q_OVERFLOW;

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

struct ClosedFileHash::State {
  std::string path;
  int file_fd = -1;
  // Closed at the writer's first open. A writer that opens the existing file
  // with truncation makes ext4 flush the whole file at its next close (its
  // guard for files rewritten in place), which would be the writer's own
  // close of a finished output, with all of it written out at once; a close
  // right after that open takes the flush while the file is still empty.
  // A read-only close is no event of the watch.
  int flush_fd = -1;
  int watch_fd = -1;
  int wake_fd = -1;
  struct stat identity {};
  std::thread thread;
  // Written by the thread, read once it has been joined.
  bool closed_unhashed = false;
  bool broken = false;
  CloseHook on_close;
  uint64_t hashes = 0;
  // The number of the hash `finish` answered, once it has.
  uint64_t finished_hash = 0;
  std::optional<FileDigest> digest;

  ~State() {
    close_if_open(file_fd);
    close_if_open(flush_fd);
    close_if_open(watch_fd);
    close_if_open(wake_fd);
  }

  // Reads every queued event; false when the watch can no longer be read.
  bool take_events() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN;
      }
      if (n == 0) return false;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) && flush_fd >= 0) {
          ::close(flush_fd);
          flush_fd = -1;
        }
        if (event->mask & IN_CLOSE_WRITE) {
          closed_unhashed = true;
          digest.reset();
        } else if (event->mask & kVoidingEvents) {
          closed_unhashed = false;
          digest.reset();
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void hash_if_closed() {
    if (!closed_unhashed) return;
    closed_unhashed = false;
    ++hashes;
    if (on_close) on_close(file_fd, hashes);
    auto hashed = md5_of_file(file_fd);
    if (hashed) digest = std::move(*hashed);
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{watch_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        broken = true;
        return;
      }
      if (!take_events()) {
        broken = true;
        return;
      }
      // Once woken, every event of the ended writer is already queued and taken.
      hash_if_closed();
      if (fds[1].revents != 0) {
        if (!take_events()) broken = true;
        return;
      }
    }
  }
};

ClosedFileHash::ClosedFileHash(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ClosedFileHash>> ClosedFileHash::watch(const std::string& path, CloseHook on_close) {
  auto state = std::make_unique<State>();
  state->path = path;
  state->on_close = std::move(on_close);
  // Opened before the watch, so this open is not one of the events.
  state->file_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (state->file_fd < 0 || ::fstat(state->file_fd, &state->identity) != 0) return fail(system_error_text(errno));
  // An open of its own (a duplicate would share the descriptor's file, whose
  // close is the one that counts); also made before the watch.
  state->flush_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  state->watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->watch_fd < 0) return fail("File watches are unavailable: " + system_error_text(errno));
  if (::inotify_add_watch(state->watch_fd, path.c_str(), IN_CLOSE_WRITE | kVoidingEvents) < 0) {
    return fail("File watches are unavailable: " + system_error_text(errno));
  }
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (state->wake_fd < 0) return fail(system_error_text(errno));
  try {
    state->thread = std::thread([raw = state.get()] {
      // A failure here (an allocation) only costs the early hash.
      try {
        raw->run();
      } catch (const std::exception&) {
        raw->broken = true;
      }
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return std::unique_ptr<ClosedFileHash>(new ClosedFileHash(std::move(state)));
}

std::optional<FileDigest> ClosedFileHash::finish() {
  State& s = *state_;
  if (!s.thread.joinable()) return std::nullopt;
  const uint64_t one = 1;
  // A blocking eventfd takes this write unless interrupted.
  while (::write(s.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  s.thread.join();
  if (s.broken || !s.digest) return std::nullopt;
  // The path must still name the hashed file, at the hashed length.
  struct stat now {};
  struct stat held {};
  if (::stat(s.path.c_str(), &now) != 0 || now.st_dev != s.identity.st_dev || now.st_ino != s.identity.st_ino ||
      ::fstat(s.file_fd, &held) != 0 || static_cast<uint64_t>(held.st_size) != s.digest->size) {
    return std::nullopt;
  }
  s.finished_hash = s.hashes;
  return std::move(s.digest);
}

int ClosedFileHash::descriptor() const { return state_->file_fd; }

uint64_t ClosedFileHash::hash_number() const { return state_->finished_hash; }

ClosedFileHash::~ClosedFileHash() {
  if (state_ && state_->thread.joinable()) (void)finish();
}

}  // namespace vz
