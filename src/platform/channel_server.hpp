// The channel's HTTP server: the library's request handling over connections
// of our own. The library's connection loop looks at an idle kept-alive
// connection every 10 ms and polls before each read and write; here an idle
// connection sleeps until its next request arrives (or the server stops), and
// reads and writes are plain blocking calls bounded by socket time-outs.
#pragma once

#include <httplib.h>

namespace vz {

class ChannelServer final : public httplib::Server {
 public:
  ChannelServer();
  ~ChannelServer() override;
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Wakes every idle connection so it closes, then stops the server.
  void stop_serving();

  // The socket of the connection this thread is serving (-1 elsewhere): an
  // event stream writes its events to it itself.
  [[nodiscard]] static int current_connection_socket();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // True when a request has started to arrive on `sock`; false on the
  // keep-alive time-out, a stop, or an error.
  bool wait_for_request(socket_t sock) const;

  int stop_pipe_[2] = {-1, -1};  // readable once the server stops
};

}  // namespace vz
