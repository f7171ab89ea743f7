// Cancellable streamed transfers share one network thread: streams at once
// each get their own body, a cancel ends only its own stream, work a callback
// puts off has run before the transfer is reported ended, and a stream started
// from inside another's callback fails instead of waiting for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http.hpp"
#include "support/loopback_chat_provider.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

using namespace std::chrono_literals;

HttpRequest get(const test::LoopbackChatProvider& provider, const std::string& path) {
  HttpRequest request;
  request.url = provider.origin() + path;
  return request;
}

test::ScriptedAnswer writes_of(std::vector<std::string> pieces, test::ScriptEnd end = test::ScriptEnd::Finish) {
  test::ScriptedAnswer answer;
  answer.content_type = "text/plain";
  for (auto& piece : pieces) answer.writes.push_back({std::move(piece), 20ms});
  // The last block and the end of the body arrive together.
  answer.writes.back().pause_after = 0ms;
  answer.end = end;
  return answer;
}

TEST(HttpStreamLoop, StreamsAtOnceGetTheirOwnBodiesAndACancelEndsOnlyItsStream) {
  test::LoopbackChatProvider provider;
  provider.script("/whole", writes_of({"a1.", "a2.", "a3.", "a4.", "a5."}));
  provider.script("/silent", writes_of({"b1."}, test::ScriptEnd::Silent));
  HttpClient client;

  std::mutex mutex;
  std::condition_variable changed;
  bool silent_started = false;
  HttpCancel silent_cancel;
  tl::expected<HttpResponse, HttpError> silent_result = tl::unexpected(HttpError{});
  std::thread silent([&] {
    HttpStream stream;
    stream.on_data = [&](std::string_view) {
      std::lock_guard lock(mutex);
      silent_started = true;
      changed.notify_all();
      return true;
    };
    silent_result = client.send_streaming(get(provider, "/silent"), stream, silent_cancel);
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, test::kTestWait, [&] { return silent_started; }));
  }

  // The silent stream stays open on the shared thread while this one runs to its end.
  std::string body;
  HttpStream whole;
  whole.on_data = [&](std::string_view block) {
    body += block;
    return true;
  };
  HttpCancel whole_cancel;
  auto whole_result = client.send_streaming(get(provider, "/whole"), whole, whole_cancel);
  ASSERT_TRUE(whole_result) << whole_result.error().message;
  EXPECT_EQ(body, "a1.a2.a3.a4.a5.");

  silent_cancel.cancel();
  silent.join();
  ASSERT_FALSE(silent_result);
  EXPECT_EQ(silent_result.error().kind, HttpFailure::Cancelled);
}

TEST(HttpStreamLoop, WorkPutOffByABlockHasRunWhenTheTransferReturns) {
  EXPECT_FALSE(defer_to_end_of_stream_round([] {})) << "only a stream's callbacks can put work off";
  test::LoopbackChatProvider provider;
  provider.script("/blocks", writes_of({"one.", "two.", "three."}));
  HttpClient client;
  std::vector<std::string> done_later;
  HttpStream stream;
  stream.on_data = [&](std::string_view block) {
    EXPECT_TRUE(defer_to_end_of_stream_round([&, text = std::string(block)] {
      // Slow work: a transfer reported ended before it ran would be seen here without it.
      std::this_thread::sleep_for(20ms);
      done_later.push_back(text);
    }));
    return true;
  };
  HttpCancel cancel;
  auto result = client.send_streaming(get(provider, "/blocks"), stream, cancel);
  ASSERT_TRUE(result) << result.error().message;
  std::string joined;
  for (const auto& text : done_later) joined += text;
  EXPECT_EQ(joined, "one.two.three.");
}

TEST(HttpStreamLoop, AStreamStartedInsideAnotherStreamsCallbackFails) {
  test::LoopbackChatProvider provider;
  provider.script("/outer", writes_of({"outer."}));
  provider.script("/inner", writes_of({"inner."}));
  HttpClient client;
  std::optional<bool> inner_succeeded;
  HttpStream inner;
  inner.on_data = [](std::string_view) { return true; };
  HttpStream outer;
  outer.on_data = [&](std::string_view) {
    HttpCancel inner_cancel;
    if (!inner_succeeded) inner_succeeded = client.send_streaming(get(provider, "/inner"), inner, inner_cancel).has_value();
    return true;
  };
  HttpCancel cancel;
  auto result = client.send_streaming(get(provider, "/outer"), outer, cancel);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(inner_succeeded.has_value());
  EXPECT_FALSE(*inner_succeeded);
}

}  // namespace
}  // namespace vz
