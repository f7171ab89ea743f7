// Connections of the channel's server: one blocking socket each, a read
// buffer for the library's byte-by-byte header reader, and a wait between
// requests that only the next request, the time-out or a stop ends.
#include "platform/channel_server.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "core/fault_point.hpp"
#include "core/log.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

struct Endpoint {
  std::string ip;
  int port = 0;
};

Endpoint endpoint_of(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return {};
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  return Endpoint{host.data(), std::atoi(service.data())};
}

void set_timeout(int fd, int option, time_t sec, time_t usec) {
  timeval tv{};
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(sec);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>(usec);
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

// The most a request line and its headers may take together. The library reads
// a line whole, however long, before it looks at its length; anyone on the
// machine may connect, so what is read before the checks is bounded here.
constexpr size_t kMaxRequestHeadBytes = 64 * 1024;

// Set while a request is served when its connection must end with the answer.
thread_local bool t_close_after_answer = false;

// A blocking socket: a read or write waits at most the socket's time-out
// (SO_RCVTIMEO, SO_SNDTIMEO) and then fails, as the library's own stream does
// after its poll.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(int fd) : fd_(fd) {}

  [[nodiscard]] bool has_buffered() const { return offset_ < filled_; }

  // A request begins: until its head is read, reads stop at the head's bound.
  void begin_head() { head_left_ = kMaxRequestHeadBytes; }
  // The head has been read and checked; the body has bounds of its own.
  void end_head() { head_left_ = std::nullopt; }

  bool is_readable() const override {
    if (has_buffered()) return true;
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }
  // A peer that went away shows at the next write, as it does after a poll.
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (!head_left_) return read_unbounded(ptr, size);
    if (*head_left_ == 0) {
      t_close_after_answer = true;  // what follows is no request
      return -1;
    }
    const ssize_t n = read_unbounded(ptr, std::min(size, *head_left_));
    if (n > 0) *head_left_ -= static_cast<size_t>(n);
    return n;
  }

  ssize_t read_unbounded(char* ptr, size_t size) {
    if (has_buffered()) return take(ptr, size);
    if (size >= buffer_.size()) return receive(ptr, size);
    const ssize_t n = receive(buffer_.data(), buffer_.size());
    if (n <= 0) return n;
    offset_ = 0;
    filled_ = static_cast<size_t>(n);
    return take(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    ssize_t n = -1;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (!remote_) remote_ = endpoint_of(fd_, true);
    ip = remote_->ip;
    port = remote_->port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (!local_) local_ = endpoint_of(fd_, false);
    ip = local_->ip;
    port = local_->port;
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t take(char* ptr, size_t size) {
    const size_t n = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t receive(char* ptr, size_t size) const {
    ssize_t n = -1;
    do {
      n = ::recv(fd_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  int fd_;
  std::array<char, 16 * 1024> buffer_{};
  size_t offset_ = 0;
  size_t filled_ = 0;
  std::optional<size_t> head_left_;
  mutable std::optional<Endpoint> remote_;
  mutable std::optional<Endpoint> local_;
};

thread_local int t_connection_socket = -1;
thread_local ConnectionStream* t_connection_stream = nullptr;

}  // namespace

int ChannelServer::current_connection_socket() { return t_connection_socket; }

void ChannelServer::close_after_answer() { t_close_after_answer = true; }

void ChannelServer::end_of_request_head() {
  if (t_connection_stream != nullptr) t_connection_stream->end_head();
}

ChannelServer::ChannelServer() {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
}

ChannelServer::~ChannelServer() {
  for (int fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void ChannelServer::stop_serving() {
  if (stop_pipe_[1] >= 0) {
    const char byte = 1;
    // Never read: the pipe stays readable, so every later wait ends at once too.
    while (::write(stop_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  stop();
}

void ChannelServer::widen_accept_queue() {
  // Listening again on a listening socket only changes its queue's length.
  if (svr_sock_ != INVALID_SOCKET) (void)::listen(svr_sock_, SOMAXCONN);
}

bool ChannelServer::wait_for_request(socket_t sock) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (true) {
    // Without the stop pipe a stop is still seen within a second.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int wait_ms = static_cast<int>(stop_pipe_[0] >= 0 ? left : std::min<decltype(left)>(left, 1000));
    std::array<pollfd, 2> entries{pollfd{sock, POLLIN, 0}, pollfd{stop_pipe_[0], POLLIN, 0}};
    const int ready = ::poll(entries.data(), stop_pipe_[0] >= 0 ? 2 : 1, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (svr_sock_ == INVALID_SOCKET || (stop_pipe_[0] >= 0 && entries[1].revents != 0)) return false;
    // A closed or failed peer also counts: reading the request then ends the connection.
    if (ready > 0 && entries[0].revents != 0) return true;
  }
}

bool ChannelServer::process_and_close_socket(socket_t sock) {
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) (void)::fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
  const int on = 1;
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  set_timeout(sock, SO_RCVTIMEO, read_timeout_sec_, read_timeout_usec_);
  set_timeout(sock, SO_SNDTIMEO, write_timeout_sec_, write_timeout_usec_);

  ConnectionStream stream(sock);
  t_connection_socket = sock;
  t_connection_stream = &stream;
  t_close_after_answer = false;
  bool served = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!stream.has_buffered() && !wait_for_request(sock)) break;
    stream.begin_head();
    bool connection_closed = false;
    served = process_request(stream, /*close_connection=*/left == 1, connection_closed, nullptr);
    if (!served || connection_closed || t_close_after_answer) break;
  }
  t_connection_socket = -1;
  t_connection_stream = nullptr;
  if (t_close_after_answer) close_after_refusal(sock);
  t_close_after_answer = false;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

void ChannelServer::close_after_refusal(socket_t sock) const {
  ::shutdown(sock, SHUT_WR);
  std::array<char, 16 * 1024> sink{};
  // Never more than a body may carry. Each read waits at most the socket's read time-out; a stop
  // ends the wait at once.
  for (size_t discarded = 0; discarded < payload_max_length_;) {
    std::array<pollfd, 2> entries{pollfd{sock, POLLIN, 0}, pollfd{stop_pipe_[0], POLLIN, 0}};
    const int wait_ms = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int ready = ::poll(entries.data(), stop_pipe_[0] >= 0 ? 2 : 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || entries[1].revents != 0) return;
    const ssize_t n = ::recv(sock, sink.data(), sink.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    discarded += static_cast<size_t>(n);
  }
}

namespace {

constexpr std::string_view kPoolTarget = "vellumora_zezaze_lib::platform::channel";

void run_connection_guarded(const std::function<void()>& fn) { run_guarded(kPoolTarget, "a connection's work failed", fn); }

}  // namespace

ConnectionPool::ConnectionPool(size_t threads) : wanted_(threads) { start_missing_threads(); }

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::start_missing_threads() {
  while (threads_.size() < wanted_) {
    try {
      fault_point(kThreadStartFault, "channel");
      threads_.emplace_back([this] { run(); });
    } catch (const std::exception& e) {
      log::warn(kPoolTarget, "a connection thread could not start",
                {log::number("threads", static_cast<int64_t>(threads_.size())), log::text("error", e.what())});
      return;
    }
  }
}

void ConnectionPool::enqueue(std::function<void()> fn) {
  start_missing_threads();
  if (threads_.empty()) {
    run_connection_guarded(fn);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void ConnectionPool::run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, with every connection served
      fn = std::move(jobs_.front());
      jobs_.pop_front();
    }
    run_connection_guarded(fn);
  }
}

}  // namespace vz
