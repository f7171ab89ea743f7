#include "platform/channel.hpp"

#include "core/json.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/http.hpp"
#include "support/host_process.hpp"
#include "support/loopback_chat_provider.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

TEST(Responder, AnswersOnceAndNeverLeavesACallerWaiting) {
  std::vector<Answer> answers;
  {
    Responder r([&](Answer a) { answers.push_back(std::move(a)); });
    r.ok(1);
    r.error("second answer is ignored");
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  { Responder dropped([&](Answer a) { answers.push_back(std::move(a)); }); }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].ok);
}

TEST(Channel, DeliversInvocationsAndEventsToAuthorisedPages) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) {
    // Answer from another thread, as asynchronous commands do.
    std::thread([inv = std::move(inv)]() mutable { inv.responder.ok(Json{{"echo", inv.name}, {"args", inv.body.json}}); })
        .detach();
  };
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  httplib::Client client("127.0.0.1", channel.port());
  const std::string url = channel.issue_one_time_url("/");
  auto exchange = client.Get(url.substr(url.find('/', 7)).c_str());
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->status, 200);
  EXPECT_FALSE(exchange->has_header("Set-Cookie"));
  const test::PageSession session = test::session_of_handoff_page(exchange->body);
  EXPECT_EQ(session.secret, channel.session_secret());
  const httplib::Headers secret = {{"X-Vz-Session", session.secret}};

  auto res = client.Post("/ipc?cmd=x_cmd", secret, R"({"cmd":"x_cmd","args":{"k":1}})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"echo":"x_cmd","args":{"k":1}})");
  // Answers are never compressed, whatever the page accepts (compression cost seconds on large answers).
  client.set_decompress(false);
  httplib::Headers accepting = secret;
  accepting.emplace("Accept-Encoding", "gzip, deflate, br");
  auto plain = client.Post("/ipc", accepting, R"({"cmd":"z_cmd"})", "application/json");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body, R"({"echo":"z_cmd","args":null})");

  std::mutex mutex;
  std::condition_variable cv;
  std::string stream;
  std::thread listener([&] {
    httplib::Client events("127.0.0.1", channel.port());
    // An event source sends no headers of its own: the read token comes in the query.
    events.Get(("/events?vz_read=" + session.read).c_str(), [&](const char* data, size_t n) {
      std::lock_guard lock(mutex);
      stream.append(data, n);
      cv.notify_all();
      return stream.find("agent-stream-chunk") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, test::kTestWait, [&] { return stream.find(": connected") != std::string::npos; }));
  }
  channel.emit("agent-stream-chunk", Json{{"requestId", "main-brain-1"}, {"delta", "中"}});
  listener.join();
  EXPECT_NE(stream.find(R"(data: {"event":"agent-stream-chunk","payload":{"requestId":"main-brain-1","delta":"中"}})"),
            std::string::npos)
      << stream;
  channel.stop();
}

// A failed command answered with an error status made the browser log a console error for every expected
// failure (the offline update check, a missing policy file): the page asks for failures as values instead.
TEST(Channel, AnswersAFailureWithItsStatusOrAsAValueWhenThePageAsks) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) {
    if (inv.name == "fails") inv.responder.error("update endpoint answered 404 Not Found");
    else inv.responder.ok(Json(true));
  };
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  httplib::Client client("127.0.0.1", channel.port());
  const httplib::Headers plain = {{"X-Vz-Session", channel.session_secret()}};
  httplib::Headers as_value = plain;
  as_value.emplace("X-Vz-Failures", "as-value");
  struct Case {
    const char* body;
    const httplib::Headers* headers;
    int status;
    const char* outcome;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"cmd":"fails"})", &plain, 400, "failed", R"("update endpoint answered 404 Not Found")"},
      {R"({"cmd":"fails"})", &as_value, 200, "failed", R"("update endpoint answered 404 Not Found")"},
      {R"({"cmd":"works"})", &as_value, 200, "", "true"},
  };
  for (const Case& c : cases) {
    auto res = client.Post("/ipc", *c.headers, c.body, "application/json");
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_EQ(res->get_header_value("X-Vz-Outcome"), c.outcome) << c.body;
    EXPECT_EQ(res->body, c.answer) << c.body;
  }
  channel.stop();
}

// The channel reads /ipc bodies itself: large JSON and raw bodies arrive whole, and a
// caller without the session's secret is refused by the command's name (from the query).
TEST(Channel, ReadsLargeBodiesWholeAndNamesTheRefusedCommand) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) {
    inv.responder.ok(Json{{"name", inv.name}, {"json", inv.body.json}, {"bytes", inv.body.bytes.size()}});
  };
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  httplib::Client client("127.0.0.1", channel.port());
  const httplib::Headers secret = {{"X-Vz-Session", channel.session_secret()}};

  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += "{\"雨\":\"a\\\\b\"}\n";
  const std::string body = write_json(Json{{"cmd", "big"}, {"args", {{"sessionJson", text}}}});
  auto large = client.Post("/ipc", secret, body, "application/json");
  ASSERT_TRUE(large);
  ASSERT_EQ(large->status, 200);
  auto answer = parse_json(large->body);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["json"]["sessionJson"].get<std::string>(), text);

  auto raw = client.Post("/ipc?cmd=upload", secret, std::string(1024 * 1024 + 7, '\xff'), "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, R"({"name":"upload","json":null,"bytes":1048583})");

  auto refused = client.Post("/ipc?cmd=big", body, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, R"("Command big not allowed by ACL")");
  channel.stop();
}

// A raw loopback connection, so the test sees exactly one TCP connection.
class RawConnection {
 public:
  // `receive_buffer` > 0: the size of this end's receive buffer, as a peer that reads little sets it.
  explicit RawConnection(uint16_t port, int receive_buffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0) (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  [[nodiscard]] bool connected() const { return connected_; }
  // Whether the server ended the connection (an orderly close, not a reset).
  [[nodiscard]] bool closed_by_server() const { return closed_; }
  void send_text(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), 0), ssize_t(text.size())); }
  // A send that may fail (the server may have ended the connection).
  void try_send(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Reads until the server closes the connection or ends a chunked answer, or 20 seconds pass.
  std::string read_until_closed() {
    return read_until_done(std::chrono::seconds(20), [&] {
      return received_.size() > 5 && received_.compare(received_.size() - 5, 5, "0\r\n\r\n") == 0;
    });
  }
  // Whether the server has reset the connection, without reading what it sent.
  [[nodiscard]] bool reset_by_server() const {
    pollfd entry{fd_, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLERR) != 0;
  }
  // Reads until `needle` has been seen `times` times, or the tests' wait bound passes.
  std::string read_until(const std::string& needle, int times) {
    return read_until_done(test::kTestWait, [&] { return count(needle) >= times; });
  }

 private:
  template <class Done>
  std::string read_until_done(std::chrono::seconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        closed_ = n == 0;
        break;
      }
      received_.append(buffer, static_cast<size_t>(n));
    }
    return received_;
  }
  int count(const std::string& needle) const {
    int n = 0;
    for (size_t at = received_.find(needle); at != std::string::npos; at = received_.find(needle, at + 1)) ++n;
    return n;
  }
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

TEST(Channel, AKeptAliveConnectionServesAfterAPauseAndAStopEndsItAtOnce) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) { inv.responder.ok(Json(inv.name)); };
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  auto request = [&](const std::string& cmd) {
    const std::string body = R"({"cmd":")" + cmd + R"("})";
    return "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(channel.port()) +
           "\r\nX-Vz-Session: " + channel.session_secret() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  RawConnection connection(channel.port());
  ASSERT_TRUE(connection.connected());
  connection.send_text(request("first"));
  EXPECT_NE(connection.read_until("\"first\"", 1).find("\"first\""), std::string::npos);
  // Idle, then two requests in one write: the second is already read when the first is answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  connection.send_text(request("second") + request("third"));
  const std::string received = connection.read_until("\"third\"", 1);
  EXPECT_NE(received.find("\"second\""), std::string::npos) << received;
  EXPECT_NE(received.find("\"third\""), std::string::npos) << received;
  // The connection now waits for a next request; stopping does not wait for its 5 s keep-alive time-out.
  const auto start = std::chrono::steady_clock::now();
  channel.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}


// Connections that never finish a request head hold no thread of the channel: with hundreds open, some
// idle and some sending a header line now and then, the page's command is answered while they go on,
// and the server ends each of them once its head has taken too long.
TEST(Channel, ConnectionsThatNeverFinishTheirHeadLeaveThePageAnswered) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) { inv.responder.ok(Json(inv.name)); };
  options.request_head_timeout = std::chrono::seconds(2);
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  constexpr int kEach = 150;  // each kind alone outnumbers the channel's threads
  std::vector<std::unique_ptr<RawConnection>> idle;
  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < kEach; ++i) {
    idle.push_back(std::make_unique<RawConnection>(channel.port()));
    trickling.push_back(std::make_unique<RawConnection>(channel.port()));
    ASSERT_TRUE(idle.back()->connected() && trickling.back()->connected());
    trickling.back()->try_send("GET / HTTP/1.1\r\n");
  }
  std::atomic<bool> answered{false};
  std::atomic<bool> trickle_done{false};
  std::jthread trickle([&] {
    for (int line = 0; line < 120 && !answered; ++line) {  // half a minute at most
      for (auto& c : trickling) c->try_send("X-Line: " + std::to_string(line) + "\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    trickle_done = true;
  });
  const std::string body = R"({"cmd":"page"})";
  RawConnection page(channel.port());
  page.send_text("POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(channel.port()) +
                 "\r\nX-Vz-Session: " + channel.session_secret() +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body);
  EXPECT_NE(page.read_until("\"page\"", 1).find("\"page\""), std::string::npos);
  EXPECT_FALSE(trickle_done) << "the page was answered only once the trickling connections stopped";
  answered = true;
  trickle.join();
  for (auto* unfinished : {idle.front().get(), trickling.front().get()}) {
    EXPECT_EQ(unfinished->read_until_closed(), "");
    EXPECT_TRUE(unfinished->closed_by_server());
  }
  channel.stop();
}

// A refused caller is answered on its headers: callers each announce a 300 MiB body and send
// none of it; each is answered at once and its connection ends, with no thread of the channel
// waiting for the body. A caller with the secret and a body over the cap fares the same.
TEST(Channel, RefusesOnTheHeadersWithoutReadingTheBody) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) { inv.responder.ok(Json(inv.name)); };
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  const std::string ours = "127.0.0.1:" + std::to_string(channel.port());
  constexpr unsigned long long kAnnounced = 300ull * 1024 * 1024;
  auto announce = [&](const std::string& host, const std::string& extra, unsigned long long length) {
    return "POST /ipc?cmd=big HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  const std::string secret = "X-Vz-Session: " + channel.session_secret() + "\r\n";
  struct Case {
    std::string what, request, status_line;
  };
  const std::vector<Case> cases = {
      {"no secret", announce(ours, "", kAnnounced), "HTTP/1.1 403"},
      {"no secret, waiting to continue", announce(ours, "Expect: 100-continue\r\n", kAnnounced), "HTTP/1.1 403"},
      {"a wrong secret", announce(ours, "X-Vz-Session: 00\r\n", kAnnounced), "HTTP/1.1 403"},
      {"another host name", announce("localhost:" + std::to_string(channel.port()), secret, kAnnounced),
       "HTTP/1.1 403"},
      {"another origin", announce(ours, secret + "Origin: http://127.0.0.1:1\r\n", kAnnounced), "HTTP/1.1 403"},
      {"another path", "POST /upload HTTP/1.1\r\nHost: " + ours + "\r\n" + secret + "Content-Length: " +
                           std::to_string(kAnnounced) + "\r\n\r\n",
       "HTTP/1.1 405"},
      {"the secret, over the cap", announce(ours, secret, 600ull * 1024 * 1024), "HTTP/1.1 413"},
  };
  std::vector<std::unique_ptr<RawConnection>> callers;
  for (const auto& c : cases) {
    callers.push_back(std::make_unique<RawConnection>(channel.port()));
    ASSERT_TRUE(callers.back()->connected());
    callers.back()->send_text(c.request);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string answer = callers[i]->read_until_closed();
    EXPECT_EQ(answer.rfind(cases[i].status_line, 0), 0u) << cases[i].what << ": " << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << cases[i].what;
    EXPECT_TRUE(callers[i]->closed_by_server()) << cases[i].what;
  }
  EXPECT_NE(callers[0]->read_until_closed().find(R"("Command big not allowed by ACL")"), std::string::npos);
  // A head is read only up to its bound: a longer one is no request, and is not kept whole to find out.
  RawConnection long_head(channel.port());
  long_head.send_text("GET /" + std::string(128 * 1024, 'a') + " HTTP/1.1\r\nHost: " + ours + "\r\n\r\n");
  EXPECT_EQ(long_head.read_until_closed(), "");
  EXPECT_TRUE(long_head.closed_by_server());
  // Still serving.
  RawConnection page(channel.port());
  const std::string body = R"({"cmd":"after"})";
  page.send_text(announce(ours, secret, body.size()) + body);
  EXPECT_NE(page.read_until("\"after\"", 1).find("\"after\""), std::string::npos);
  channel.stop();
}


// Anyone on the machine may ask for the interface's files without a credential and never read the
// answer. Such answers must hold no thread: with 200 connections that each ask four times for a
// 1 MiB file and read nothing (and a write time-out far longer than the wait here), the page opens
// its event streams, keeps its waiting calls, and is answered at once; a reader gets the file whole,
// twice on one connection; and past the bound on what is kept for peers, those that took nothing
// are given up.
TEST(Channel, AnswersThatAreNeverReadHoldNoThreadThePageNeeds) {
  const std::string file = std::string(1024 * 1024, '~') + "END-OF-FILE";
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  ChannelOptions options;
  options.on_invoke = [&](Invocation inv) {
    if (inv.name == "waits") {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    inv.responder.ok(Json(inv.name));
  };
  options.serve_static = [&](std::string_view) { return StaticResponse{200, "text/plain", file, ""}; };
  options.write_timeout = std::chrono::minutes(10);
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  const std::string ours = "127.0.0.1:" + std::to_string(channel.port());
  httplib::Client client("127.0.0.1", channel.port());
  const std::string url = channel.issue_one_time_url("/");
  auto exchange = client.Get(url.substr(url.find('/', 7)).c_str());
  ASSERT_TRUE(exchange);
  const test::PageSession session = test::session_of_handoff_page(exchange->body);

  const std::string ask = "GET /big.js HTTP/1.1\r\nHost: " + ours + "\r\n\r\n";
  constexpr int kUnread = 200;
  std::vector<std::unique_ptr<RawConnection>> unread;
  for (int i = 0; i < kUnread; ++i) {
    unread.push_back(std::make_unique<RawConnection>(channel.port(), 2048));
    ASSERT_TRUE(unread.back()->connected());
    unread.back()->send_text(ask + ask + ask + ask);
  }

  // The page: event streams with the read token in the query, and calls that wait, each holding a
  // thread; the header's name in any case.
  std::vector<std::unique_ptr<RawConnection>> page;
  auto open = [&](const std::string& request) {
    page.push_back(std::make_unique<RawConnection>(channel.port()));
    page.back()->send_text(request);
    return page.back().get();
  };
  auto call = [&](const std::string& cmd, const std::string& header) {
    const std::string body = R"({"cmd":")" + cmd + R"("})";
    return open("POST /ipc HTTP/1.1\r\nHost: " + ours + "\r\n" + header + ": " + session.secret +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
  };
  for (int i = 0; i < 6; ++i) {
    RawConnection* events = open("GET /events?vz_read=" + session.read + " HTTP/1.1\r\nHost: " + ours + "\r\n\r\n");
    EXPECT_NE(events->read_until(": connected", 1).find(": connected"), std::string::npos) << "stream " << i;
  }
  for (int i = 0; i < 6; ++i) (void)call("waits", i % 2 == 0 ? "X-Vz-Session" : "x-vz-session");
  RawConnection* now = call("now", "X-VZ-SESSION");
  EXPECT_NE(now->read_until("\"now\"", 1).find("\"now\""), std::string::npos);

  RawConnection reader(channel.port());
  reader.send_text(ask + ask);
  const std::string both = reader.read_until("END-OF-FILE", 2);
  EXPECT_EQ(std::count(both.begin(), both.end(), '~'), 2 * 1024 * 1024) << "the file came whole, twice";

  const auto given_up = [&] {
    return std::count_if(unread.begin(), unread.end(), [](const auto& c) { return c->reset_by_server(); });
  };
  EXPECT_TRUE(test::eventually("the peers that read nothing to be given up", [&] { return given_up() >= kUnread - 60; }));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  channel.stop();
}

// The page's call that follows a file on one kept-alive connection (a browser reuses its connections) is
// served by the page's threads: held there (a call that waits), it leaves the few threads that serve
// everyone's files free.
TEST(Channel, ThePagesCallsAfterAFileOnOneConnectionLeaveTheFilesThreadsFree) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  ChannelOptions options;
  options.on_invoke = [&](Invocation inv) {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    inv.responder.ok(Json(inv.name));
  };
  options.serve_static = [](std::string_view) { return StaticResponse{200, "text/plain", "END-OF-FILE", ""}; };
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  const std::string ours = "127.0.0.1:" + std::to_string(channel.port());
  const std::string file = "GET /app.js HTTP/1.1\r\nHost: " + ours + "\r\n\r\n";
  const std::string body = R"({"cmd":"waits"})";
  const std::string call = "POST /ipc HTTP/1.1\r\nHost: " + ours + "\r\nX-Vz-Session: " + channel.session_secret() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body;
  std::vector<std::unique_ptr<RawConnection>> pages;
  for (int i = 0; i < 8; ++i) {  // more than the threads that serve files
    pages.push_back(std::make_unique<RawConnection>(channel.port()));
    pages.back()->send_text(file + call);
    EXPECT_NE(pages.back()->read_until("END-OF-FILE", 1).find("END-OF-FILE"), std::string::npos) << "page " << i;
  }
  RawConnection later(channel.port());
  later.send_text(file);
  EXPECT_NE(later.read_until("END-OF-FILE", 1).find("END-OF-FILE"), std::string::npos);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  for (auto& page : pages) EXPECT_NE(page->read_until("\"waits\"", 1).find("\"waits\""), std::string::npos);
  channel.stop();
}

// A peer that takes nothing of its answer for the write time-out is given up, its answer with it.
TEST(Channel, APeerThatTakesNothingOfItsAnswerIsGivenUpAfterTheWriteTimeout) {
  ChannelOptions options;
  options.on_invoke = [](Invocation inv) { inv.responder.ok(Json(nullptr)); };
  options.serve_static = [](std::string_view) { return StaticResponse{200, "text/plain", std::string(4 << 20, 'a'), ""}; };
  options.write_timeout = std::chrono::milliseconds(300);
  Channel channel(std::move(options));
  ASSERT_TRUE(channel.start());
  RawConnection unread(channel.port(), 2048);
  unread.send_text("GET /big.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(channel.port()) + "\r\n\r\n");
  EXPECT_TRUE(test::eventually("the peer to be given up", [&] { return unread.reset_by_server(); }));
  channel.stop();
}

// A started channel and a page reading its events over a raw connection.
class ChannelEvents : public ::testing::Test {
 protected:
  void SetUp() override { start_channel(ChannelOptions{}.max_event_hold); }
  void start_channel(std::chrono::microseconds max_event_hold,
                     std::chrono::milliseconds write_timeout = ChannelOptions{}.write_timeout) {
    if (channel_) channel_->stop();
    ChannelOptions options;
    options.on_invoke = [](Invocation inv) { inv.responder.ok(Json(nullptr)); };
    options.max_event_hold = max_event_hold;
    options.write_timeout = write_timeout;
    channel_ = std::make_unique<Channel>(std::move(options));
    ASSERT_TRUE(channel_->start());
    page_ = std::make_unique<RawConnection>(channel_->port());
    ASSERT_TRUE(page_->connected());
    page_->send_text("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(channel_->port()) +
                     "\r\nX-Vz-Session: " + channel_->session_secret() + "\r\n\r\n");
    ASSERT_NE(page_->read_until(": connected", 1).find(": connected"), std::string::npos);
  }
  void TearDown() override { channel_->stop(); }
  void expect_every_event_then_the_notice(std::chrono::milliseconds stall, size_t padding_bytes, int events,
                                          bool more_than_the_count);
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<RawConnection> page_;
};

// Events are written straight from the emitting thread when the socket takes
// them. A page that stops reading fills its socket, then the queue (10,000
// events or 4 MiB of them, whichever comes first); it must get every event up
// to that point, in order and without a hole, then the overflow notice and the
// end of the stream, however long it stops: also longer than the time-out of a
// blocked write (shortened here), which once cut the stream in the middle of a
// chunk. Small events meet the count first; 2 KB events meet the bytes first,
// so fewer than 10,000 of them are kept.
TEST_F(ChannelEvents, APageThatStopsReadingGetsEveryEventInOrderThenTheOverflowNotice) {
  const struct {
    size_t padding;
    int events;  // more than the socket and the queue hold together
    bool more_than_the_count;
  } sizes[] = {{100, 100'000, true}, {2'000, 20'000, false}};
  for (const auto& size : sizes) {
    for (const auto stall : {std::chrono::milliseconds(0), std::chrono::milliseconds(1500)}) {
      SCOPED_TRACE(std::to_string(size.padding) + " bytes an event, stopped reading for " +
                   std::to_string(stall.count()) + " ms");
      start_channel(ChannelOptions{}.max_event_hold, std::chrono::milliseconds(300));
      expect_every_event_then_the_notice(stall, size.padding, size.events, size.more_than_the_count);
    }
  }
}

void ChannelEvents::expect_every_event_then_the_notice(std::chrono::milliseconds stall, size_t padding_bytes,
                                                       int events, bool more_than_the_count) {
  Channel& channel = *channel_;
  RawConnection& page = *page_;

  const std::string padding(padding_bytes, 'x');
  for (int n = 0; n < events; ++n) channel.emit("agent-stream-chunk", Json{{"n", n}, {"pad", padding}});
  std::this_thread::sleep_for(stall);  // the page reads nothing meanwhile
  const std::string stream = page.read_until_closed();

  int expected = 0;
  for (size_t at = stream.find("{\"n\":"); at != std::string::npos; at = stream.find("{\"n\":", at + 1)) {
    ASSERT_EQ(std::stoi(stream.substr(at + 5, 8)), expected) << "an event went missing or out of order";
    ++expected;
  }
  EXPECT_GT(expected, 0);
  if (more_than_the_count) {
    EXPECT_GT(expected, 10'000);
  } else {
    EXPECT_LT(expected, 10'000) << "the queue was not bounded by its bytes";
  }
  EXPECT_LT(expected, events);
  const size_t notice = stream.find("vz://events-overflow");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_GT(notice, stream.rfind("{\"n\":"));
  EXPECT_NE(stream.find("\r\n0\r\n\r\n", notice), std::string::npos) << "the chunked answer ends";
}

// The data of each chunk of a chunked answer, read strictly: a size line that
// does not match its data leaves the rest unread.
std::vector<std::string> chunk_data(const std::string& answer) {
  std::vector<std::string> chunks;
  size_t at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return chunks;
  at += 4;
  for (;;) {
    const size_t line_end = answer.find("\r\n", at);
    if (line_end == std::string::npos) return chunks;
    const size_t size = std::stoul(answer.substr(at, line_end - at), nullptr, 16);
    const size_t data = line_end + 2;
    if (size == 0 || answer.compare(data + size, 2, "\r\n") != 0) return chunks;
    chunks.push_back(answer.substr(data, size));
    at = data + size + 2;
  }
}

// A payload written in place arrives as the frame its value would have made,
// each in a chunk whose size line (one to four hex digits here) matches it.
TEST_F(ChannelEvents, AWrittenPayloadArrivesAsTheFrameItsValueMakes) {
  Channel& channel = *channel_;
  std::vector<std::string> expected_frames;
  for (const size_t length : {0, 300, 5000}) {
    const Json payload = Json{{"text", std::string(length, 'x') + "中\""}};
    channel.emit("agent-stream-chunk", payload);
    channel.emit_written("agent-stream-chunk", [&](std::string& out) { out += write_json(payload); });
    const std::string frame = "data: {\"event\":\"agent-stream-chunk\",\"payload\":" + write_json(payload) + "}\n\n";
    expected_frames.insert(expected_frames.end(), {frame, frame});
  }
  const std::vector<std::string> chunks = chunk_data(page_->read_until("agent-stream-chunk", 6));
  ASSERT_EQ(chunks.size(), expected_frames.size() + 1);
  EXPECT_EQ(chunks[0], ": connected\n\n");
  for (size_t i = 0; i < expected_frames.size(); ++i) EXPECT_EQ(chunks[i + 1], expected_frames[i]) << i;
}

// A stream's callbacks emit on the shared network thread: the events of blocks
// read together reach the page in one write as one message (a list, or the
// lone event as it is), and an event emitted once the transfer has returned
// (its end) comes after all of them.
TEST_F(ChannelEvents, EventsOfAStreamsBlocksGoOutTogetherAsOneMessageAndBeforeItsEnd) {
  // No bound on holding: a loaded machine may pause this thread between two of the round's emits.
  start_channel(std::chrono::hours(1));
  Channel& channel = *channel_;
  RawConnection& page = *page_;

  test::LoopbackChatProvider provider;
  test::ScriptedAnswer answer;
  answer.content_type = "text/plain";
  // Far enough apart that the two blocks are read in rounds of their own.
  answer.writes = {{"x", std::chrono::milliseconds(100)}, {"y", std::chrono::milliseconds(0)}};
  provider.script("/blocks", answer);
  HttpClient client;
  HttpRequest request;
  request.url = provider.origin() + "/blocks";
  HttpStream stream;
  stream.on_data = [&](std::string_view block) {
    const int events = block == "x" ? 3 : 1;
    for (int k = 0; k < events; ++k) channel.emit("agent-stream-chunk", Json{{"part", std::string(block) + std::to_string(k)}});
    return true;
  };
  HttpCancel cancel;
  ASSERT_TRUE(client.send_streaming(request, stream, cancel));
  channel.emit("agent-stream-chunk", Json{{"part", "end"}});

  const std::string received = page.read_until("\"end\"", 1);
  auto event = [](const char* part) { return std::string(R"({"event":"agent-stream-chunk","payload":{"part":")") + part + "\"}}"; };
  const size_t listed = received.find("data: [" + event("x0") + "," + event("x1") + "," + event("x2") + "]\n\n");
  const size_t lone = received.find("data: " + event("y0") + "\n\n");
  const size_t end = received.find("data: " + event("end") + "\n\n");
  ASSERT_NE(listed, std::string::npos) << received;
  ASSERT_NE(lone, std::string::npos) << received;
  ASSERT_NE(end, std::string::npos) << received;
  EXPECT_LT(listed, lone);
  EXPECT_LT(lone, end);
}

// A round goes on while a provider keeps writing (block after block read in
// one go): an event held as long as the bound leaves then, before the events
// after it, instead of waiting for the round's end.
TEST_F(ChannelEvents, AnEventHeldPastTheBoundLeavesBeforeItsRoundEnds) {
  Channel& channel = *channel_;
  test::LoopbackChatProvider provider;
  test::ScriptedAnswer answer;
  answer.content_type = "text/plain";
  answer.writes = {{"x", std::chrono::milliseconds(0)}};
  provider.script("/long-round", answer);
  HttpClient client;
  HttpRequest request;
  request.url = provider.origin() + "/long-round";
  HttpStream stream;
  stream.on_data = [&](std::string_view) {
    channel.emit("agent-stream-chunk", Json{{"part", "first"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the rest of a long round
    channel.emit("agent-stream-chunk", Json{{"part", "second"}});
    channel.emit("agent-stream-chunk", Json{{"part", "third"}});
    return true;
  };
  HttpCancel cancel;
  ASSERT_TRUE(client.send_streaming(request, stream, cancel));

  const std::string received = page_->read_until("\"third\"", 1);
  auto event = [](const char* part) { return std::string(R"({"event":"agent-stream-chunk","payload":{"part":")") + part + "\"}}"; };
  const size_t first = received.find("data: " + event("first") + "\n\n");
  ASSERT_NE(first, std::string::npos) << "the first event is a message of its own: " << received;
  const size_t second = received.find(event("second"));
  ASSERT_NE(second, std::string::npos) << received;
  EXPECT_LT(first, second);
  EXPECT_LT(second, received.find(event("third")));
}

}  // namespace
}  // namespace vz
