// Connections of the channel's server: connections waiting for a whole request
// head (draining a refused body, or taking the rest of an answer) on one epoll
// thread, requests served on two pools of threads (the page's, everyone
// else's) over a socket with a read buffer for the library's byte-by-byte
// header reader.
#include "platform/channel_server.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/fault_point.hpp"
#include "core/log.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

using Clock = std::chrono::steady_clock;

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
constexpr std::string_view kEndOfHead = "\r\n\r\n";
// Connections waiting at once. A flood of connections that never bring a
// request must not take every descriptor the process may hold (often 1,024),
// or the page could not connect: past this bound the longest waiting one goes.
constexpr size_t kMaxWaitingConnections = 512;
constexpr size_t kReadBlock = 16 * 1024;
// An answer that waits for no reader is kept for its peer at most this large
// (the interface's largest file is about a megabyte); a larger one ends its
// connection. Together the kept answers stay under the second bound: past it
// the connection whose peer took nothing for the longest is given up.
constexpr size_t kMaxUnsentAnswerBytes = 16u * 1024 * 1024;
constexpr size_t kMaxUnsentBytes = 32u * 1024 * 1024;

// How long a server thread that has answered a request waits for the next one
// on its connection before handing it back to wait with the others: a caller
// that sends its next request at once (a page's burst of calls) is then served
// without two more threads woken on the way.
constexpr auto kNextRequestLinger = std::chrono::milliseconds(2);

bool holds_whole_head(std::string_view bytes) { return bytes.find(kEndOfHead) != std::string_view::npos; }

enum class HeadProgress { Whole, Partial, Ended };

// Appends what has arrived on `fd` to `received`, without waiting: Whole once
// a request head is complete, Ended when the peer closed, failed or sent more
// than a head may take.
HeadProgress read_arrived_head(int fd, std::string& received) {
  for (;;) {
    const size_t before = received.size();
    const size_t room = kMaxRequestHeadBytes - std::min(before, kMaxRequestHeadBytes);
    if (room == 0) return HeadProgress::Ended;  // what follows is no request
    received.resize(before + std::min(room, kReadBlock));
    const ssize_t n = ::recv(fd, received.data() + before, received.size() - before, MSG_DONTWAIT);
    received.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadProgress::Partial;
    if (n <= 0) return HeadProgress::Ended;
    // The head's end may straddle two reads.
    const size_t from = before < kEndOfHead.size() ? 0 : before - (kEndOfHead.size() - 1);
    if (holds_whole_head(std::string_view(received).substr(from))) return HeadProgress::Whole;
  }
}

// The same, waiting at most `linger` for the head to become whole.
HeadProgress read_head_within(int fd, std::string& received, std::chrono::milliseconds linger) {
  if (holds_whole_head(received)) return HeadProgress::Whole;
  const auto deadline = Clock::now() + linger;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return HeadProgress::Partial;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return HeadProgress::Partial;
    if (const HeadProgress progress = read_arrived_head(fd, received); progress != HeadProgress::Partial) {
      return progress;
    }
  }
}

// Set while a request is served when its connection must end with the answer.
thread_local bool t_close_after_answer = false;

// A blocking socket: a read or write waits at most the socket's time-out
// (SO_RCVTIMEO, SO_SNDTIMEO) and then fails, as the library's own stream does
// after its poll. It starts with the bytes read while the connection waited.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string received)
      : fd_(fd), buffer_(std::move(received)), filled_(buffer_.size()) {}

  [[nodiscard]] bool has_buffered() const { return offset_ < filled_; }
  [[nodiscard]] std::string_view buffered() const {
    return std::string_view(buffer_).substr(offset_, filled_ - offset_);
  }
  // What is buffered is replaced by `received` (which begins with it).
  void restart_with(std::string received) {
    buffer_ = std::move(received);
    offset_ = 0;
    filled_ = buffer_.size();
  }

  // A request begins: until its head is read, reads stop at the head's bound,
  // and its answer waits for no reader until its head shows it may.
  void begin_head() {
    head_left_ = kMaxRequestHeadBytes;
    answer_waits_for_reader_ = false;
  }
  // The head has been read and checked; the body has bounds of its own.
  void end_head() { head_left_ = std::nullopt; }
  void let_answer_wait_for_reader() { answer_waits_for_reader_ = true; }
  // What the peer has not taken of an answer that waits for no reader.
  [[nodiscard]] bool has_unsent() const { return !unsent_.empty(); }
  std::string take_unsent() { return std::move(unsent_); }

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
    if (size >= kReadBlock) return receive(ptr, size);
    if (buffer_.size() < kReadBlock) buffer_.resize(kReadBlock);
    const ssize_t n = receive(buffer_.data(), buffer_.size());
    if (n <= 0) return n;
    offset_ = 0;
    filled_ = static_cast<size_t>(n);
    return take(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!answer_waits_for_reader_ || has_unsent()) return write_without_waiting(ptr, size);
    ssize_t n = -1;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  // What the socket takes at once is sent; the rest is kept, in order, for the
  // waiting thread to send as the peer reads.
  ssize_t write_without_waiting(const char* ptr, size_t size) {
    size_t taken = 0;
    while (!has_unsent() && taken < size) {
      const ssize_t n = ::send(fd_, ptr + taken, size - taken, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return -1;
      taken += static_cast<size_t>(n);
    }
    if (unsent_.size() + (size - taken) > kMaxUnsentAnswerBytes) return -1;
    unsent_.append(ptr + taken, size - taken);
    return static_cast<ssize_t>(size);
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
  std::string buffer_;
  size_t offset_ = 0;
  size_t filled_ = 0;
  std::optional<size_t> head_left_;
  bool answer_waits_for_reader_ = false;
  std::string unsent_;
  mutable std::optional<Endpoint> remote_;
  mutable std::optional<Endpoint> local_;
};

thread_local int t_connection_socket = -1;
thread_local ConnectionStream* t_connection_stream = nullptr;

void end_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Ends a connection whose peer left bytes of its answer untaken with a reset: the
// socket's buffer goes at once, not once a peer that does not read gives it back.
void abort_connection(int fd) {
  const linger reset{1, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  ::close(fd);
}

}  // namespace

// Every connection that has no whole request head to serve (or whose refused
// body is being dropped), on one thread that waits on all of them at once; and
// the server threads that serve requests. The library makes one of these for
// each listen and hands it every accepted connection as a task.
class ChannelServer::Connections final : public httplib::TaskQueue {
 public:
  Connections(ChannelServer& server, size_t threads, size_t threads_for_anyone)
      : server_(server),
        workers_(threads),
        workers_for_anyone_(threads_for_anyone),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    (void)::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    thread_ = std::thread([this] { run(); });
  }
  ~Connections() override {
    ::close(epoll_);
    ::close(wake_);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // The task serves one accepted connection; run at once on the accepting
  // thread, it only puts the connection to wait for its first request.
  void enqueue(std::function<void()> task) override { task(); }

  // On the accepting thread: a head that came with the connection goes
  // straight to a server thread; else the connection waits for it.
  void admit(int fd, size_t requests) {
    ReadyConnection connection{fd, {}, requests};
    switch (read_arrived_head(fd, connection.received)) {
      case HeadProgress::Whole:
        return serve(std::move(connection));
      case HeadProgress::Partial:
        return wait_for_head(std::move(connection));
      case HeadProgress::Ended:
        return end_connection(fd);
    }
  }

  // After the last accept: ends every waiting connection, then waits for the
  // requests being served.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    workers_.shutdown();
    workers_for_anyone_.shutdown();
    server_.connections_ = nullptr;
  }

  // From any thread: the connection waits until a whole request head has
  // arrived (it may hold part of one already) or the head time-out passes.
  void wait_for_head(ReadyConnection connection) {
    Waiting waiting{connection.fd, std::move(connection.received), connection.requests_left};
    waiting.deadline = Clock::now() + server_.request_head_timeout_;
    hand_over(std::move(waiting));
  }

  // From any thread: what the peer still sends is read and dropped until it
  // stops for the read time-out or has sent as much as a body may carry, so
  // that a peer that sends its whole body before it reads still sees the answer
  // (a close with bytes left unread resets the connection, and can take the
  // answer with it).
  void drain(int fd) {
    Waiting waiting{fd};
    waiting.phase = Phase::Draining;
    waiting.deadline = Clock::now() + read_timeout();
    hand_over(std::move(waiting));
  }

  // From any thread: the connection's whole head goes to the threads of its
  // kind, the page's or everyone else's.
  void serve(ReadyConnection ready) {
    ready.the_pages = server_.carries_credential(ready.received);
    ConnectionPool& pool = ready.the_pages ? workers_ : workers_for_anyone_;
    pool.enqueue([this, ready]() mutable { server_.serve(*this, std::move(ready)); });
  }

  // From any thread: the rest of an answer that waits for no reader is sent as
  // the peer takes it; a peer that takes nothing for the write time-out is given
  // up. Then the connection goes on as `then` says (waiting for its next head
  // with `connection`'s bytes, draining, or ending).
  void send_rest(ReadyConnection connection, std::string unsent, AfterAnswer then) {
    Waiting waiting{connection.fd, std::move(connection.received), connection.requests_left};
    waiting.phase = Phase::Sending;
    waiting.unsent = std::move(unsent);
    waiting.then = then;
    waiting.deadline = Clock::now() + write_timeout();
    hand_over(std::move(waiting));
  }

 private:
  enum class Phase { Head, Draining, Sending };
  struct Waiting {
    int fd = -1;
    std::string received;
    size_t requests_left = 0;
    Phase phase = Phase::Head;
    Clock::time_point deadline;
    size_t drained = 0;
    std::string unsent;  // while Sending: the answer's bytes from `sent` on
    size_t sent = 0;
    AfterAnswer then = AfterAnswer::End;
  };
  using Entry = std::list<Waiting>::iterator;

  [[nodiscard]] Clock::duration read_timeout() const {
    return std::chrono::seconds(server_.read_timeout_sec_) + std::chrono::microseconds(server_.read_timeout_usec_);
  }
  [[nodiscard]] Clock::duration write_timeout() const {
    return std::chrono::seconds(server_.write_timeout_sec_) + std::chrono::microseconds(server_.write_timeout_usec_);
  }

  void wake() const {
    const uint64_t one = 1;
    while (::write(wake_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }

  void hand_over(Waiting waiting) {
    {
      std::lock_guard lock(mutex_);
      if (!stopped_) {
        handed_over_.push_back(std::move(waiting));
        waiting.fd = -1;
      }
    }
    if (waiting.fd >= 0) {
      end_connection(waiting.fd);
      return;
    }
    wake();
  }

  // ---- on the waiting thread ----

  void run() {
    std::array<epoll_event, 64> events{};
    bool running = true;
    while (running) {
      const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait_ms());
      for (int i = 0; i < ready; ++i) {
        const int fd = events[static_cast<size_t>(i)].data.fd;
        if (fd == wake_) {
          running = admit_handed_over();
        } else if (auto found = entries_.find(fd); found != entries_.end()) {
          on_ready(found->second);
        }
      }
      if (ready < 0 && errno != EINTR) running = false;
      expire();
    }
    while (!waiting_.empty()) end(waiting_.begin());
    std::lock_guard lock(mutex_);
    for (auto& waiting : handed_over_) end_connection(waiting.fd);
    handed_over_.clear();
  }

  // False once the server stops.
  bool admit_handed_over() {
    uint64_t count = 0;
    (void)::read(wake_, &count, sizeof(count));
    std::vector<Waiting> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return false;
      arrived.swap(handed_over_);
    }
    for (auto& waiting : arrived) {
      if (waiting_.size() >= kMaxWaitingConnections) end(waiting_.begin());
      epoll_event event{};
      event.events = waiting.phase == Phase::Sending ? EPOLLOUT : EPOLLIN;
      event.data.fd = waiting.fd;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, waiting.fd, &event) != 0) {
        end_connection(waiting.fd);
        continue;
      }
      const int fd = waiting.fd;
      unsent_bytes_ += waiting.unsent.size();
      entries_[fd] = waiting_.insert(waiting_.end(), std::move(waiting));
    }
    keep_unsent_within_bound();
    return true;
  }

  void on_ready(Entry entry) {
    if (entry->phase == Phase::Draining) return drop_what_arrives(entry);
    if (entry->phase == Phase::Sending) return send_what_is_taken(entry);
    switch (read_arrived_head(entry->fd, entry->received)) {
      case HeadProgress::Whole:
        return serve(entry);
      case HeadProgress::Partial:
        return;
      case HeadProgress::Ended:
        return end(entry);
    }
  }

  void drop_what_arrives(Entry entry) {
    std::array<char, kReadBlock> sink{};
    for (;;) {
      const ssize_t n = ::recv(entry->fd, sink.data(), sink.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return end(entry);
      entry->drained += static_cast<size_t>(n);
      if (entry->drained >= server_.payload_max_length_) return end(entry);
    }
    entry->deadline = Clock::now() + read_timeout();
  }

  void send_what_is_taken(Entry entry) {
    const size_t before = entry->sent;
    while (entry->sent < entry->unsent.size()) {
      const ssize_t n = ::send(entry->fd, entry->unsent.data() + entry->sent, entry->unsent.size() - entry->sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return end(entry);
      entry->sent += static_cast<size_t>(n);
    }
    unsent_bytes_ -= entry->sent - before;
    if (entry->sent < entry->unsent.size()) {
      if (entry->sent > before) entry->deadline = Clock::now() + write_timeout();
      return;
    }
    std::string().swap(entry->unsent);
    entry->sent = 0;
    switch (entry->then) {
      case AfterAnswer::End:
        return end(entry);
      case AfterAnswer::Drain:
        ::shutdown(entry->fd, SHUT_WR);
        entry->phase = Phase::Draining;
        entry->deadline = Clock::now() + read_timeout();
        return watch_for_reading(entry);
      case AfterAnswer::NextRequest:
        entry->phase = Phase::Head;
        entry->deadline = Clock::now() + server_.request_head_timeout_;
        if (holds_whole_head(entry->received)) return serve(entry);
        return watch_for_reading(entry);
    }
  }

  void watch_for_reading(Entry entry) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = entry->fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, entry->fd, &event) != 0) end(entry);
  }

  // Past the bound on kept answers, the peers that took nothing for the longest go first.
  void keep_unsent_within_bound() {
    while (unsent_bytes_ > kMaxUnsentBytes) {
      auto stalled = waiting_.end();
      for (auto entry = waiting_.begin(); entry != waiting_.end(); ++entry) {
        if (entry->phase == Phase::Sending && (stalled == waiting_.end() || entry->deadline < stalled->deadline)) {
          stalled = entry;
        }
      }
      if (stalled == waiting_.end()) return;
      end(stalled);
    }
  }

  // The connection leaves for a server thread with what it has sent.
  void serve(Entry entry) {
    (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry->fd, nullptr);
    ReadyConnection ready{entry->fd, std::move(entry->received), entry->requests_left};
    entries_.erase(entry->fd);
    waiting_.erase(entry);
    serve(std::move(ready));
  }

  void end(Entry entry) {
    (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry->fd, nullptr);
    if (entry->sent < entry->unsent.size()) {
      unsent_bytes_ -= entry->unsent.size() - entry->sent;
      abort_connection(entry->fd);
    } else {
      end_connection(entry->fd);
    }
    entries_.erase(entry->fd);
    waiting_.erase(entry);
  }

  void expire() {
    const auto now = Clock::now();
    for (auto entry = waiting_.begin(); entry != waiting_.end();) {
      auto next = std::next(entry);
      if (entry->deadline <= now) end(entry);
      entry = next;
    }
  }

  // Until the nearest deadline; -1 (no end) while nothing waits.
  [[nodiscard]] int wait_ms() const {
    if (waiting_.empty()) return -1;
    auto nearest = waiting_.front().deadline;
    for (const auto& waiting : waiting_) nearest = std::min(nearest, waiting.deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
  }

  ChannelServer& server_;
  // A thread that cannot start leaves the serving to the others.
  ConnectionPool workers_;             // the page's requests
  ConnectionPool workers_for_anyone_;  // every other request
  const int epoll_;
  const int wake_;
  std::thread thread_;

  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<Waiting> handed_over_;

  // The waiting thread's own: in the order they began to wait.
  std::list<Waiting> waiting_;
  std::unordered_map<int, Entry> entries_;
  size_t unsent_bytes_ = 0;  // of the answers being sent
};

int ChannelServer::current_connection_socket() { return t_connection_socket; }

void ChannelServer::close_after_answer() { t_close_after_answer = true; }

void ChannelServer::end_of_request_head() {
  if (t_connection_stream != nullptr) t_connection_stream->end_head();
}

bool ChannelServer::carries_credential(std::string_view head) const {
  return carries_credential_ && carries_credential_(head);
}

void ChannelServer::let_answer_wait_for_reader() {
  if (t_connection_stream != nullptr) t_connection_stream->let_answer_wait_for_reader();
}

ChannelServer::ChannelServer(size_t threads, size_t threads_for_anyone, CredentialCheck carries_credential)
    : threads_(threads), threads_for_anyone_(threads_for_anyone), carries_credential_(std::move(carries_credential)) {
  // The library's own options set SO_REUSEPORT, with which a second host binds a port already listened on
  // and takes part of the first one's connections: only SO_REUSEADDR (a restart on a port whose last
  // connections linger) is kept, so a busy port fails to bind.
  set_socket_options([](socket_t sock) {
    const int yes = 1;
    (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  new_task_queue = [this] {
    auto* connections = new Connections(*this, threads_, threads_for_anyone_);
    connections_ = connections;
    return connections;
  };
}

ChannelServer::~ChannelServer() = default;

void ChannelServer::set_request_head_timeout(std::chrono::milliseconds timeout) {
  request_head_timeout_ = timeout;
  // What the answers announce as the keep-alive time-out.
  keep_alive_timeout_sec_ = std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

void ChannelServer::stop_serving() { stop(); }

void ChannelServer::widen_accept_queue() {
  // Listening again on a listening socket only changes its queue's length.
  if (svr_sock_ != INVALID_SOCKET) (void)::listen(svr_sock_, SOMAXCONN);
}

bool ChannelServer::process_and_close_socket(socket_t sock) {
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) (void)::fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
  const int on = 1;
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  set_timeout(sock, SO_RCVTIMEO, read_timeout_sec_, read_timeout_usec_);
  set_timeout(sock, SO_SNDTIMEO, write_timeout_sec_, write_timeout_usec_);
  if (connections_ == nullptr) {
    end_connection(sock);
    return false;
  }
  connections_->admit(sock, keep_alive_max_count_);
  return true;
}

void ChannelServer::serve(Connections& connections, ReadyConnection connection) {
  ConnectionStream stream(connection.fd, std::move(connection.received));
  t_connection_socket = connection.fd;
  t_connection_stream = &stream;
  t_close_after_answer = false;
  std::optional<std::string> waits_with;  // the start of a next request that has yet to arrive whole
  std::string unsent;                     // of an answer that waits for no reader
  AfterAnswer then = AfterAnswer::End;
  std::optional<std::string> moves;       // a whole next request for the page's threads
  while (connection.requests_left > 0 && svr_sock_ != INVALID_SOCKET) {
    stream.begin_head();
    bool connection_closed = false;
    const bool served = process_request(stream, /*close_connection=*/connection.requests_left == 1,
                                        connection_closed, nullptr);
    --connection.requests_left;
    const bool last = !served || connection_closed || t_close_after_answer || connection.requests_left == 0;
    if (stream.has_unsent()) {
      // The rest goes from the waiting thread; what follows waits until the peer has taken it.
      unsent = stream.take_unsent();
      then = t_close_after_answer ? AfterAnswer::Drain : last ? AfterAnswer::End : AfterAnswer::NextRequest;
      waits_with = std::string(stream.buffered());
      break;
    }
    if (last) break;
    // A next head not yet whole waits with the other connections, not on this thread.
    std::string next(stream.buffered());
    const HeadProgress progress = read_head_within(connection.fd, next, kNextRequestLinger);
    if (progress == HeadProgress::Ended) break;
    if (progress == HeadProgress::Partial) {
      waits_with = std::move(next);
      break;
    }
    // The page's next request on a connection that everyone else's threads serve goes to the page's threads:
    // it may hold one for long (a waiting call, an event stream), and those threads are few.
    if (!connection.the_pages && carries_credential(next)) {
      moves = std::move(next);
      break;
    }
    stream.restart_with(std::move(next));
  }
  const bool refused = t_close_after_answer;
  t_connection_socket = -1;
  t_connection_stream = nullptr;
  t_close_after_answer = false;
  if (!unsent.empty()) {
    connections.send_rest(ReadyConnection{connection.fd, std::move(*waits_with), connection.requests_left},
                          std::move(unsent), then);
  } else if (refused) {
    ::shutdown(connection.fd, SHUT_WR);
    connections.drain(connection.fd);
  } else if (waits_with) {
    connections.wait_for_head(ReadyConnection{connection.fd, std::move(*waits_with), connection.requests_left});
  } else if (moves) {
    connections.serve(ReadyConnection{connection.fd, std::move(*moves), connection.requests_left});
  } else {
    end_connection(connection.fd);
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
