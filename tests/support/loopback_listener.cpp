/*
 * Opens a TCP socket on the loopback address with port 0, so the kernel picks a free port, then
 * reads that port back.
 */
#include "support/loopback_listener.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

namespace vz::test {

LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener out;
  out.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(out.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(out.fd, reinterpret_cast<sockaddr*>(&address), &length);
  out.port = ntohs(address.sin_port);
  ::listen(out.fd, backlog);
  // The descriptor is still open; closing it is up to the caller.
  return out;
}

}  // namespace vz::test
