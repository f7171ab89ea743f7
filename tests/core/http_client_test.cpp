// The HTTP client's kept transfer handle: each request starts from nothing the
// thread's previous request set, a client may go away while the thread keeps
// its handle, and a request sent from inside another's callback gets its own.
#include <gtest/gtest.h>

#include <string>

#include "core/http.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

// An absent header comes back as an empty string, the same as one sent with no value. The check on
// X-Only-First can still tell a leak, because the first request sends it with the value "1".
std::string header_of(const test::RecordedRequest& request, const std::string& name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? "" : it->second;
}

TEST(HttpClientHandle, ARequestCarriesNothingFromTheOneBefore) {
  test::FakePlatform platform;
  platform.answer("/a", 200, "first");
  platform.answer("/b", 200, "second");
  HttpClient client;
  HttpRequest post;
  post.method = "POST";
  post.url = platform.origin() + "/a";
  // Method, headers and body are all set here and left at their defaults in the later GET, so
  // anything that carried over would show up in what the platform recorded for "/b".
  post.headers = {{"X-Only-First", "1"}, {"Content-Type", "text/plain"}};
  post.body = "payload";
  ASSERT_TRUE(client.send(post));
  // A refused connection in between leaves the handle usable.
  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/never";
  EXPECT_FALSE(client.send(refused));
  HttpRequest get;
  get.url = platform.origin() + "/b";
  auto second = client.send(get);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->body, "second");
  auto recorded = platform.requests("/b");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "GET");
  EXPECT_EQ(recorded[0].body, "");
  EXPECT_EQ(header_of(recorded[0], "X-Only-First"), "");
}

TEST(HttpClientHandle, AClientCanGoAwayWhileTheThreadKeepsItsHandle) {
  test::FakePlatform platform;
  platform.answer("/a", 200, "ok");
  HttpRequest get;
  get.url = platform.origin() + "/a";
  {
    // The block destroys this client before the second one is built. Both send on the same thread,
    // so the second meets whatever the first left behind.
    HttpClient first;
    ASSERT_TRUE(first.send(get));
  }
  HttpClient second;
  auto answer = second.send(get);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "ok");
}

TEST(HttpClientHandle, ARequestFromInsideAStreamedOneGetsItsOwnHandle) {
  test::FakePlatform platform;
  platform.answer("/outer", 200, "outer body");
  platform.answer("/inner", 200, "inner body");
  HttpClient client;
  HttpRequest inner;
  inner.url = platform.origin() + "/inner";
  std::string outer_body;
  std::string inner_body;
  HttpStream stream;
  stream.on_data = [&](std::string_view block) {
    // The body may arrive in several blocks, but the nested request must go out once. A failure
    // also leaves text in inner_body, starting with "failed: ", so the guard closes either way.
    if (inner_body.empty()) {
      auto answer = client.send(inner);
      inner_body = answer ? answer->body : "failed: " + answer.error().message;
    }
    // The block is read only after the nested send has returned, so a nested request that
    // disturbed the outer transfer would spoil outer_body too.
    outer_body += block;
    return true;
  };
  HttpRequest outer;
  outer.url = platform.origin() + "/outer";
  HttpCancel cancel;
  auto answer = client.send_streaming(outer, stream, cancel);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(outer_body, "outer body");
  EXPECT_EQ(inner_body, "inner body");
}

}  // namespace
}  // namespace vz
