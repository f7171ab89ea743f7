// The bare relay of web/bench/agentTurnBench.mjs --floor: one thread that only
// waits in epoll, and per read of a provider's SSE answer writes its frames,
// as one message (a list in order), once to every /events reader; none of the
// host's parsing, events or channel. Run by that bench, not by hand:
//   build/bench/bare_relay_bench <provider port> <bare page html file> [pad bytes]
// With pad bytes each frame carries a "pad" field of that many, to weigh what the
// size of a chunk's event costs the page.
// It prints its port, then serves GET / (the page), GET /events and
// POST /turn (body sent on to the provider, answered once its stream ends).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // a reader gone: its socket closes on its own
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void no_delay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct Relay {
  int ep = -1;
  int listener = -1;
  uint16_t provider_port = 0;
  std::string page;
  std::string pad;                       // ,"pad":"xxx" or empty
  std::map<int, std::string> requests;  // fd: bytes of a request still being read
  std::set<int> readers;                 // /events
  int provider = -1;                     // the turn's provider answer
  int turn = -1;                         // the /turn request waiting for it
  bool provider_headers_done = false;
  std::string provider_rest;             // an unfinished frame

  void watch(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  }
  void drop(int fd) {
    epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
  }

  void start_turn(int fd, std::string_view body) {
    provider = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(provider_port);
    if (connect(provider, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
    no_delay(provider);
    send_all(provider, "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
    turn = fd;
    provider_headers_done = false;
    provider_rest.clear();
    watch(provider);
  }

  void end_turn() {
    drop(provider);
    provider = -1;
    send_all(turn, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    drop(turn);
    turn = -1;
  }

  // One read of the provider's answer: its whole frames leave as one message.
  void on_provider() {
    char buf[1 << 16];
    const ssize_t n = read(provider, buf, sizeof buf);
    if (n <= 0) return end_turn();
    provider_rest.append(buf, static_cast<size_t>(n));
    if (!provider_headers_done) {
      const size_t end = provider_rest.find("\r\n\r\n");
      if (end == std::string::npos) return;
      provider_rest.erase(0, end + 4);
      provider_headers_done = true;
    }
    // Chunk size lines lie between frames (one frame a chunk); only "data: ...\n\n" is taken.
    std::string message = "data: [";
    size_t frames = 0;
    bool done = false;
    size_t at = 0;
    for (;;) {
      const size_t start = provider_rest.find("data: ", at);
      if (start == std::string::npos) break;
      const size_t end = provider_rest.find("\n\n", start);
      if (end == std::string::npos) {
        at = start;
        break;
      }
      const std::string_view payload = std::string_view(provider_rest).substr(start + 6, end - start - 6);
      at = end + 2;
      if (payload == "[DONE]") {
        done = true;
        continue;
      }
      if (frames++ > 0) message += ',';
      if (pad.empty() || payload.empty()) {
        message += payload;
      } else {
        message += payload.substr(0, payload.size() - 1);
        message += pad;
        message += '}';
      }
    }
    provider_rest.erase(0, at);
    if (frames > 0) {
      message += "]\n\n";
      for (int fd : readers) send_all(fd, message);
    }
    if (done) end_turn();
  }

  void on_request(int fd) {
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      requests.erase(fd);
      readers.erase(fd);
      return drop(fd);
    }
    if (readers.count(fd) != 0) return;  // a reader says nothing more
    std::string& request = requests[fd];
    request.append(buf, static_cast<size_t>(n));
    const size_t head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos) return;
    std::string lower = request.substr(0, head_end);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t length = 0;
    if (const size_t at = lower.find("content-length: "); at != std::string::npos) {
      length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
    }
    if (request.size() < head_end + 4 + length) return;
    const std::string head = request.substr(0, request.find("\r\n"));
    const std::string body = request.substr(head_end + 4, length);
    requests.erase(fd);
    if (head.rfind("GET /events ", 0) == 0) {
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
                   ": connected\n\n");
      readers.insert(fd);
    } else if (head.rfind("POST /turn ", 0) == 0 && provider < 0) {
      start_turn(fd, body);
    } else if (head.rfind("GET / ", 0) == 0) {
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(page.size()) + "\r\n\r\n" + page);
      drop(fd);
    } else {
      send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      drop(fd);
    }
  }

  void run() {
    epoll_event events[16];
    for (;;) {
      const int ready = epoll_wait(ep, events, 16, -1);
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener) {
          const int client = accept(listener, nullptr, nullptr);
          if (client < 0) continue;
          no_delay(client);
          watch(client);
        } else if (fd == provider) {
          on_provider();
        } else {
          on_request(fd);
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bare_relay_bench <provider port> <page html file> [pad bytes]\n");
    return 2;
  }
  Relay relay;
  relay.provider_port = static_cast<uint16_t>(std::atoi(argv[1]));
  std::ifstream file(argv[2], std::ios::binary);
  relay.page.assign(std::istreambuf_iterator<char>(file), {});
  if (argc == 4 && std::atoi(argv[3]) > 0) {
    relay.pad = ",\"pad\":\"" + std::string(static_cast<size_t>(std::atoi(argv[3])), 'x') + "\"";
  }
  relay.listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (relay.listener < 0 || bind(relay.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(relay.listener, 16) != 0 || getsockname(relay.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    die("listen");
  }
  relay.ep = epoll_create1(0);
  relay.watch(relay.listener);
  std::printf("%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  relay.run();
}
