// The channel's HTTP server: the library's request handling over connections
// of our own. The library's connection loop looks at an idle kept-alive
// connection every 10 ms and polls before each read and write; here an idle
// connection sleeps until its next request arrives (or the server stops), and
// reads and writes are plain blocking calls bounded by socket time-outs.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vz {

class ChannelServer final : public httplib::Server {
 public:
  ChannelServer();
  ~ChannelServer() override;
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Wakes every idle connection so it closes, then stops the server.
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

 private:
  bool process_and_close_socket(socket_t sock) override;
  // True when a request has started to arrive on `sock`; false on the
  // keep-alive time-out, a stop, or an error.
  bool wait_for_request(socket_t sock) const;
  // Lets a peer that sends its whole body before it reads see the answer: what
  // still arrives is dropped as it comes, never kept (a close with bytes left
  // unread would reset the connection and could take the answer with it).
  void close_after_refusal(socket_t sock) const;

  int stop_pipe_[2] = {-1, -1};  // readable once the server stops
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
