// A listening TCP socket on 127.0.0.1 at a free port, for test servers that
// need to misbehave below HTTP (stall, trickle, never answer).
#pragma once

namespace vz::test {

struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

[[nodiscard]] LoopbackListener listen_on_loopback(int backlog);

}  // namespace vz::test
