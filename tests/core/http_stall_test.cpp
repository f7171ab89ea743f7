// The HTTP client's stall limit: a response that stops sending ends the request
// as a timeout, while one that keeps sending slowly is received whole.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/http.hpp"
#include "support/loopback_listener.hpp"

namespace vz {
namespace {

// Answers one request with headers, then sends `body` one byte per `pause`
// and `stall_after` bytes before stalling (closing only when destroyed).
class TrickleServer {
 public:
  TrickleServer(std::string body, size_t stall_after, std::chrono::milliseconds pause) {
    const test::LoopbackListener listener = test::listen_on_loopback(4);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this, body, stall_after, pause] {
      connection_ = ::accept(listener_, nullptr, nullptr);
      if (connection_ < 0) return;
      char request[4096];
      (void)::recv(connection_, request, sizeof request, 0);
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      (void)::send(connection_, head.data(), head.size(), MSG_NOSIGNAL);
      for (size_t i = 0; i < body.size() && i < stall_after; ++i) {
        std::this_thread::sleep_for(pause);
        (void)::send(connection_, body.data() + i, 1, MSG_NOSIGNAL);
      }
    });
  }
  ~TrickleServer() {
    thread_.join();
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/a.png"; }

 private:
  int listener_ = -1;
  int connection_ = -1;
  int port_ = 0;
  std::thread thread_;
};

tl::expected<HttpResponse, HttpError> get_with_stall_limit(const TrickleServer& server, std::chrono::seconds limit) {
  HttpClient client;
  HttpRequest request;
  request.url = server.url();
  request.stall_timeout = limit;
  return client.send(request);
}

TEST(HttpStall, AResponseThatStopsSendingFailsAsATimeout) {
  TrickleServer server("abcdef", 2, std::chrono::milliseconds(0));
  auto response = get_with_stall_limit(server, std::chrono::seconds(1));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpFailure::Timeout) << response.error().message;
  EXPECT_TRUE(response.error().headers_received);
}

// The limit is measured by curl's own clock, which samples the speed once a
// second in whole bytes: bytes five times a second against a 3 s limit keep
// steady even when a busy machine holds either side back for over a second,
// and the whole body still takes longer than the limit.
TEST(HttpStall, ASlowButSteadyResponseIsReceived) {
  const std::string body = "abcdefghijklmnopqrst";
  TrickleServer server(body, body.size(), std::chrono::milliseconds(200));
  auto response = get_with_stall_limit(server, std::chrono::seconds(3));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, body);
}

// The cancellable transfer runs on curl's socket interface: its clocks are
// still looked at while nothing arrives.
TEST(HttpStall, AStreamedResponseThatStopsSendingFailsAsATimeout) {
  TrickleServer server("abcdef", 2, std::chrono::milliseconds(0));
  HttpClient client;
  HttpRequest request;
  request.url = server.url();
  request.stall_timeout = std::chrono::seconds(1);
  std::string received;
  HttpStream stream;
  stream.on_data = [&](std::string_view block) {
    received += block;
    return true;
  };
  HttpCancel cancel;
  auto response = client.send_streaming(request, stream, cancel);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpFailure::Timeout) << response.error().message;
  EXPECT_EQ(received, "ab");
}

}  // namespace
}  // namespace vz
