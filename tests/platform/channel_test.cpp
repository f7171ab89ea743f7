#include "platform/channel.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <thread>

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
  EXPECT_EQ(exchange->status, 303);
  const std::string set_cookie = exchange->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  const httplib::Headers cookie = {{"Cookie", set_cookie.substr(0, set_cookie.find(';'))}};

  auto res = client.Post("/ipc", cookie, R"({"cmd":"x_cmd","args":{"k":1}})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"echo":"x_cmd","args":{"k":1}})");
  // Answers are never compressed, whatever the page accepts (compression cost seconds on large answers).
  client.set_decompress(false);
  httplib::Headers accepting = cookie;
  accepting.emplace("Accept-Encoding", "gzip, deflate, br");
  auto plain = client.Post("/ipc", accepting, R"({"cmd":"z_cmd"})", "application/json");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body, R"({"echo":"z_cmd","args":null})");
  auto by_header = client.Post("/ipc", {{"X-Vz-Session", channel.session_secret()}}, R"({"cmd":"y"})", "application/json");
  ASSERT_TRUE(by_header);
  EXPECT_EQ(by_header->status, 200);

  std::mutex mutex;
  std::condition_variable cv;
  std::string stream;
  std::thread listener([&] {
    httplib::Client events("127.0.0.1", channel.port());
    events.Get("/events", cookie, [&](const char* data, size_t n) {
      std::lock_guard lock(mutex);
      stream.append(data, n);
      cv.notify_all();
      return stream.find("agent-stream-chunk") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return stream.find(": connected") != std::string::npos; }));
  }
  channel.emit("agent-stream-chunk", Json{{"requestId", "main-brain-1"}, {"delta", "中"}});
  listener.join();
  EXPECT_NE(stream.find(R"(data: {"event":"agent-stream-chunk","payload":{"requestId":"main-brain-1","delta":"中"}})"),
            std::string::npos)
      << stream;
  channel.stop();
}

}  // namespace
}  // namespace vz
