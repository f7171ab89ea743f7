// The page's calls and its event stream while another local program asks the
// served host for large answers and never reads them: each of its connections
// has a 2 KB receive buffer and sends four requests at once for the largest
// file of the web interface (no credential needed). Two rounds of 15 s, one
// without those connections and one with them; in each the page makes a call
// every 100 ms on its kept-alive connection, opens /events three times, and
// loads the interface's page once, all with a 10 s time-out. Prints what was
// answered and how long it took, and the host's threads and memory.
//   build/bench/unread_answers_bench [connections] [static path]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/json.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRound = std::chrono::seconds(15);
constexpr auto kCallEvery = std::chrono::milliseconds(100);
constexpr int kTimeoutSeconds = 10;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

int connect_to(int port, int receive_buffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The largest file the web interface serves, as its address.
std::string largest_static_file() {
  std::string best;
  uintmax_t best_size = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VZ_WEB_DIST) + "/assets", ec)) {
    if (entry.is_regular_file() && entry.file_size() > best_size) {
      best_size = entry.file_size();
      best = "/assets/" + entry.path().filename().string();
    }
  }
  return best;
}

// Connections that ask and never read, held open until the round ends.
std::vector<int> open_unread(int port, int connections, const std::string& path) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::string four;
  for (int i = 0; i < 4; ++i) four += request;
  std::vector<int> fds;
  for (int i = 0; i < connections; ++i) {
    const int fd = connect_to(port, 2048);
    if (fd < 0) continue;
    (void)::send(fd, four.data(), four.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  return fds;
}

// Time until /events greets, or -1 when it does not within the time-out.
double open_events(int port, const std::string& read_token) {
  const auto start = Clock::now();
  const int fd = connect_to(port, 0);
  if (fd < 0) return -1;
  const std::string request = "GET /events?vz_read=" + read_token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buffer[4096];
  double took = -1;
  while (ms_since(start) < kTimeoutSeconds * 1000.0) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    if (got.find(": connected") != std::string::npos) {
      took = ms_since(start);
      break;
    }
  }
  ::close(fd);
  return took;
}

struct Calls {
  std::vector<double> answered_ms;
  int failed = 0;
};

Calls paced_calls(int port, const std::string& secret) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_connection_timeout(kTimeoutSeconds, 0);
  client.set_read_timeout(kTimeoutSeconds, 0);
  client.set_write_timeout(kTimeoutSeconds, 0);
  const std::string body = vz::write_json(vz::Json{{"cmd", "frontend_ready"}, {"args", vz::Json::object()}});
  Calls calls;
  const auto round_start = Clock::now();
  for (auto next = round_start; Clock::now() - round_start < kRound; next += kCallEvery) {
    std::this_thread::sleep_until(next);
    const auto start = Clock::now();
    auto res = client.Post("/ipc?cmd=frontend_ready", {{"X-Vz-Session", secret}}, body, "application/json");
    if (res && res->status == 200) {
      calls.answered_ms.push_back(ms_since(start));
    } else {
      ++calls.failed;
    }
  }
  return calls;
}

double load_page(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_tcp_nodelay(true);
  client.set_connection_timeout(kTimeoutSeconds, 0);
  client.set_read_timeout(kTimeoutSeconds, 0);
  const auto start = Clock::now();
  auto res = client.Get("/");
  return res && res->status == 200 ? ms_since(start) : -1;
}

int host_threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

std::string shown(double ms) { return ms < 0 ? std::string("no answer") : std::to_string(static_cast<int>(ms + 0.5)) + " ms"; }

void round(vz::test::HostProcess& host, int unread, const std::string& path) {
  const int port = host.port();
  std::printf("%d unread connections asking for %s\n", unread, path.c_str());
  std::printf("  before: threads %d, resident %.0f MiB\n", host_threads(host.pid()), host.memory_mib("VmRSS"));
  const std::vector<int> held = open_unread(port, unread, path);
  Calls calls;
  std::thread caller([&] { calls = paced_calls(port, host.session().secret); });
  std::vector<double> events;
  double page = -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  events.push_back(open_events(port, host.session().read));
  page = load_page(port);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("  during: threads %d, resident %.0f MiB\n", host_threads(host.pid()), host.memory_mib("VmRSS"));
  events.push_back(open_events(port, host.session().read));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  events.push_back(open_events(port, host.session().read));
  caller.join();
  std::sort(calls.answered_ms.begin(), calls.answered_ms.end());
  auto at = [&](double q) {
    return calls.answered_ms.empty() ? -1.0 : calls.answered_ms[static_cast<size_t>(q * (calls.answered_ms.size() - 1))];
  };
  std::printf("  calls: %zu answered, %d failed; p50 %.1f ms, p99 %.1f ms, longest %.1f ms\n",
              calls.answered_ms.size(), calls.failed, at(0.5), at(0.99), at(1.0));
  std::printf("  /events opened after %s, %s, %s; the page loaded in %s\n", shown(events[0]).c_str(),
              shown(events[1]).c_str(), shown(events[2]).c_str(), shown(page).c_str());
  for (int fd : held) ::close(fd);
  std::printf("  after: threads %d, resident %.0f MiB, peak %.0f MiB\n", host_threads(host.pid()),
              host.memory_mib("VmRSS"), host.memory_mib("VmHWM"));
}

}  // namespace

int main(int argc, char** argv) {
  const int unread = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string path = argc > 2 ? std::string(argv[2]) : largest_static_file();
  vz::test::TempHome home;
  vz::test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}, {"SPDLOG_LEVEL", "warn"}});
  (void)host.session();
  round(host, 0, path);
  round(host, unread, path);
  return 0;
}
