// The served host's memory while callers without the session's secret send it
// large requests, six at once: bodies of 300 MiB for /ipc, and request heads
// of 300 MiB without a line end. Prints the host's resident and peak memory
// before and after each round and what each caller was answered.
//   build/bench/refused_callers_bench [MiB per caller]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr int kCallers = 6;

// Sends `head`, then `mib` MiB of filler, until the host stops taking it; the first line it answered, if any.
std::string send_and_read(int port, const std::string& head, int mib) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return "no connection";
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string filler(1024 * 1024, 'a');
  int sent = 0;
  while (sent < mib && ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(filler.size())) ++sent;
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  const std::string line = answer.substr(0, answer.find('\r'));
  return (line.empty() ? std::string("closed without an answer") : line) + " after " + std::to_string(sent) + " MiB sent";
}

void round(vz::test::HostProcess& host, const char* what, const std::string& head, int mib) {
  std::printf("%s, %d callers of %d MiB each\n", what, kCallers, mib);
  std::printf("  before: resident %.0f MiB, peak %.0f MiB\n", host.memory_mib("VmRSS"), host.memory_mib("VmHWM"));
  std::vector<std::string> answers(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) callers.emplace_back([&, i] { answers[i] = send_and_read(host.port(), head, mib); });
  for (auto& caller : callers) caller.join();
  for (const auto& answer : answers) std::printf("  %s\n", answer.c_str());
  std::printf("  after: resident %.0f MiB, peak %.0f MiB\n", host.memory_mib("VmRSS"), host.memory_mib("VmHWM"));
}

}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::atoi(argv[1]) : 300;
  vz::test::TempHome home;
  vz::test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}, {"SPDLOG_LEVEL", "warn"}});
  const std::string ours = "127.0.0.1:" + std::to_string(host.port());
  round(host, "POST /ipc without the secret",
        "POST /ipc?cmd=frontend_ready HTTP/1.1\r\nHost: " + ours + "\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(static_cast<unsigned long long>(mib) * 1024 * 1024) + "\r\n\r\n",
        mib);
  round(host, "a request head without a line end", "GET /", mib);
  return 0;
}
