// The machine's floor for relaying streamed chunks: a bare relay thread that,
// per round, only waits in epoll, reads what loopback provider sockets hold and
// writes it once to a loopback page socket, with chunks arriving at the chat
// bench's pace (one every 10 ms per stream). Provider and page are processes of
// their own, as they are for the host (a wake-up from another process costs more
// than one from a thread of the same process). The relay's CPU per 1,000 chunks
// is what any host pays here for the wake-ups and system calls alone; the host's
// own figure (web/bench/chatStreamBench.mjs) reads against it.
//   build/bench/stream_floor_bench [--chunks 1000] [--interval-ms 10] [--stagger-ms 0]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// A connected pair of loopback TCP sockets: {writer's end, reader's end}.
std::pair<int, int> loopback_pair() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    die("listen");
  }
  const int out = socket(AF_INET, SOCK_STREAM, 0);
  if (out < 0 || connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
  const int in = accept(listener, nullptr, nullptr);
  if (in < 0) die("accept");
  close(listener);
  const int one = 1;
  setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {out, in};
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Result {
  double relay_cpu_ms = 0;
  long rounds = 0;
  long chunks = 0;
};

// `streams` providers write `chunks` SSE chunks each; one relay thread carries them to one page socket.
Result run(int streams, int chunks, std::chrono::microseconds interval, std::chrono::microseconds stagger) {
  std::vector<int> provider_ends;
  std::vector<int> relay_ins;
  for (int i = 0; i < streams; ++i) {
    auto [out, in] = loopback_pair();
    provider_ends.push_back(out);
    relay_ins.push_back(in);
  }
  auto [page_out, page_in] = loopback_pair();

  const std::string chunk = "data: {\"choices\":[{\"delta\":{\"content\":\"1765890000000.123\"}}]}\n\n";
  const long expected = static_cast<long>(chunk.size()) * streams * chunks;

  const pid_t page = fork();
  if (page < 0) die("fork");
  if (page == 0) {
    std::vector<char> buf(1 << 16);
    long seen = 0;
    while (seen < expected) {
      const ssize_t n = read(page_in, buf.data(), buf.size());
      if (n <= 0) die("page read");
      seen += n;
    }
    _exit(0);
  }

  // The provider: stream i writes at start + i * stagger + k * interval.
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  const pid_t provider = fork();
  if (provider < 0) die("fork");
  if (provider == 0) {
    std::vector<int> written(static_cast<size_t>(streams), 0);
    for (int total = 0; total < streams * chunks;) {
      auto next = Clock::time_point::max();
      for (int i = 0; i < streams; ++i) {
        if (written[i] < chunks) next = std::min(next, start + stagger * i + interval * written[i]);
      }
      std::this_thread::sleep_until(next);
      const auto now = Clock::now();
      for (int i = 0; i < streams; ++i) {
        if (written[i] < chunks && start + stagger * i + interval * written[i] <= now) {
          if (write(provider_ends[i], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            die("provider write");
          }
          ++written[i];
          ++total;
        }
      }
    }
    _exit(0);
  }

  Result result;
  const int ep = epoll_create1(0);
  for (int fd : relay_ins) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  }
  std::vector<char> buf(1 << 16);
  epoll_event events[16];
  long relayed = 0;
  const double cpu0 = thread_cpu_ms();
  while (relayed < expected) {
    const int ready = epoll_wait(ep, events, 16, -1);
    if (ready < 0) die("epoll_wait");
    size_t filled = 0;
    for (int i = 0; i < ready; ++i) {
      const ssize_t n = read(events[i].data.fd, buf.data() + filled, buf.size() - filled);
      if (n <= 0) die("relay read");
      filled += static_cast<size_t>(n);
    }
    if (write(page_out, buf.data(), filled) != static_cast<ssize_t>(filled)) die("relay write");
    relayed += static_cast<long>(filled);
    ++result.rounds;
  }
  result.relay_cpu_ms = thread_cpu_ms() - cpu0;
  close(ep);
  waitpid(provider, nullptr, 0);
  waitpid(page, nullptr, 0);
  for (int fd : provider_ends) close(fd);
  for (int fd : relay_ins) close(fd);
  close(page_out);
  close(page_in);
  result.chunks = static_cast<long>(streams) * chunks;
  return result;
}

int arg(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int chunks = arg(argc, argv, "--chunks", 1000);
  const auto interval = std::chrono::milliseconds(arg(argc, argv, "--interval-ms", 10));
  const auto stagger = std::chrono::milliseconds(arg(argc, argv, "--stagger-ms", 0));
  std::printf("relay thread CPU, %d chunks a stream, one every %lld ms, streams %lld ms apart\n", chunks,
              static_cast<long long>(interval.count()), static_cast<long long>(stagger.count()));
  for (int streams : {1, 4}) {
    const Result r = run(streams, chunks, interval, stagger);
    std::printf("%d stream%s: %.1f ms per 1,000 chunks, %.1f us per wake-up (%ld wake-ups)\n", streams,
                streams > 1 ? "s" : " ", r.relay_cpu_ms * 1000.0 / static_cast<double>(r.chunks),
                r.relay_cpu_ms * 1000.0 / static_cast<double>(r.rounds), r.rounds);
  }
  return 0;
}
