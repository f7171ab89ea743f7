// The channel's HTTP server: the library's request handling over connections
// of our own. A connection holds a server thread only while it has a whole
// request head to serve: until its head has arrived (and between two requests
// of a kept-alive connection) it waits, with every other such connection, on
// one thread of its own, which also drains refused callers' bodies and sends
// the rest of answers their peers do not read at once. Anyone on the machine
// may connect, so one that never finishes its head, or never reads its answer,
// costs a descriptor until a time-out, never a thread the page needs. Reads of
// a request being served, and writes of answers to the page's own requests,
// are plain blocking calls bounded by socket time-outs.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vz {

class ChannelServer final : public httplib::Server {
 public:
  // Whether a request head, as its bytes arrived, carries the run's credential.
  using CredentialCheck = std::function<bool(std::string_view head)>;

  // `threads`: how many of the page's requests (those whose head passes
  // `carries_credential`) are served at once; each event stream and each
  // waiting invocation holds one. `threads_for_anyone`: how many other
  // requests (the web interface's files, refusals) are served at once, apart,
  // so that whatever asks without the credential never keeps the page waiting.
  // The check only picks the threads: the request's own handling decides what
  // it may do.
  ChannelServer(size_t threads, size_t threads_for_anyone, CredentialCheck carries_credential);
  ~ChannelServer() override;
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // The longest a connection may take to bring a whole request head, from
  // when it connects or its last answer ends. Set before listening.
  void set_request_head_timeout(std::chrono::milliseconds timeout);

  // Ends every waiting connection, then stops the server.
  void stop_serving();

  // After binding: lets connections that arrive together wait to be accepted. The library listens with a
  // queue of 5, and on a busy machine the connections past it were dropped unanswered.
  void widen_accept_queue();

  // The socket of the connection this thread is serving (-1 elsewhere): an
  // event stream writes its events to it itself.
  [[nodiscard]] static int current_connection_socket();
  // Ends this thread's connection once the answer being made is written: the
  // request's body, if any, is never read.
  static void close_after_answer();
  // Called once a request's head has been read and checked: only then may this
  // thread's connection read past the bound on a request's head.
  static void end_of_request_head();
  // Called when a request's head shows the run's credential: its answer may
  // hold this thread while the reader takes it, each write up to the write
  // time-out. Any other answer waits for no reader: what the peer does not take
  // at once is sent from the waiting thread as it reads, and a peer that takes
  // nothing for the write time-out (or keeps the most unsent when too much is
  // kept) is given up.
  static void let_answer_wait_for_reader();

 private:
  class Connections;
  // A connection on its way to a server thread: the bytes read so far (a
  // whole request head, perhaps with more after it) and how many more
  // requests it may make.
  struct ReadyConnection {
    int fd = -1;
    std::string received;
    size_t requests_left = 0;
    bool the_pages = false;  // served by the page's threads
  };
  // What a connection does once the rest of an answer is sent.
  enum class AfterAnswer { NextRequest, Drain, End };

  // Called by the library, on its accepting thread, for each new connection.
  bool process_and_close_socket(socket_t sock) override;
  // On a server thread: serves requests while whole heads are at hand, then
  // hands the connection back to wait, or ends it.
  void serve(Connections& connections, ReadyConnection connection);
  [[nodiscard]] bool carries_credential(std::string_view head) const;

  size_t threads_;
  size_t threads_for_anyone_;
  CredentialCheck carries_credential_;
  std::chrono::milliseconds request_head_timeout_{std::chrono::seconds(5)};
  Connections* connections_ = nullptr;  // while listening
};

// The connections' threads: started one at a time, so one that cannot start
// leaves the pool to those that did (a missing one is tried again as
// connections arrive); with none running, a connection is served on the
// listening thread. What a connection's work throws is logged, never left to
// end the host.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t threads);
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void start_missing_threads();
  void run();

  const size_t wanted_;
  std::vector<std::thread> threads_;  // touched only by the listening thread
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
};

}  // namespace vz
