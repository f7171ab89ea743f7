/*
 * Checks how the release check reads an update manifest, and how the served host's updater treats
 * the download address in it. A loopback HTTP server runs on its own thread; a test sets its
 * status and body first, then either calls the check directly or invokes the updater's command in
 * a separate host process, which fetches that answer. The server also keeps request headers and
 * can hold an answer back, which is how the time limit is tested.
 */
#include "app/update.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// A loopback update host whose manifest answer each test sets.
class UpdateHost {
 public:
  UpdateHost() {
    server_.Get("/update-manifest.json", [this](const httplib::Request& req, httplib::Response& res) {
      accept_ = req.get_header_value("Accept");
      user_agent_ = req.get_header_value("User-Agent");
      if (delay_.count() > 0) {
        // Released early when the host stops, so a slow answer never holds the test up.
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, delay_, [this] { return stopping_; });
      }
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // Binding here, before the thread starts, means origin() has the real port as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~UpdateHost() {
    {
      // The flag is set under the mutex so a handler about to wait cannot miss the notification.
      // It must come before the join: the listening thread ends only after its running handlers
      // do, so a 30 s delay would otherwise be waited out.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url() const { return origin() + "/update-manifest.json"; }
  // Call this between requests, not during one: the handler reads both fields without taking the
  // mutex.
  void answer(int status, std::string body) {
    status_ = status;
    body_ = std::move(body);
  }
  std::chrono::milliseconds delay_{0};
  std::string accept_, user_agent_;

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  int port_ = 0;
  int status_ = 200;
  std::string body_;
  std::thread thread_;
};

// Surrounding blanks go first, then every leading v in either case, so "vv2.0.0" gives "2.0.0".
// Blanks are not trimmed again afterwards: "v 2.0.0" keeps its inner space. A version left empty
// by this, such as "v", counts as missing. An array is read by position, so its first element is
// the version.
TEST(ReleaseCheck, VersionNormalisationAndFailures) {
  UpdateHost host;
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string expected;  // the version, or the error text (a prefix for decode errors)
  };
  const std::vector<Case> cases = {
      {200, R"({"version":"  v2.0.0  "})", true, "2.0.0"},
      {200, R"({"version":"V2.0.0"})", true, "2.0.0"},
      {200, R"({"version":"vv2.0.0"})", true, "2.0.0"},
      {200, R"({"version":"2.0.0","notes":"x","platforms":{"linux-x86_64":{}}})", true, "2.0.0"},
      {200, R"({"version":"v 2.0.0"})", true, " 2.0.0"},
      {200, R"(["3.1.0"])", true, "3.1.0"},
      {200, R"({"version":"v"})", false, "update manifest is missing version"},
      {200, R"({"version":"   "})", false, "update manifest is missing version"},
      {200, R"({"version":""})", false, "update manifest is missing version"},
      {200, R"({"version":null})", false, "update manifest is missing version"},
      {200, R"({"notes":"no version"})", false, "update manifest is missing version"},
      {200, R"({"version":2})", false, "failed to decode update manifest: invalid type: integer `2`, expected a string"},
      {200, R"({"version":"2.0.0"} {})", false, "failed to decode update manifest: trailing characters"},
      {200, R"({"version":"1","version":"2"})", false, "failed to decode update manifest: duplicate field `version`"},
      {200, R"([])", false, "failed to decode update manifest: invalid length 0"},
      {404, "", false, "update manifest request failed: status 404 Not Found"},
      {304, "", false, "update manifest request failed: status 304 Not Modified"},
      {599, "", false, "update manifest request failed: status 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    host.answer(c.status, c.body);
    auto result = check_latest_release_tag(host.url());
    EXPECT_EQ(result.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(*result, c.expected) << c.body;
    } else {
      // Only the start is compared, so a decode error may go on with further detail; an error
      // shorter than the expected text still fails.
      EXPECT_EQ(result.error().substr(0, c.expected.size()), c.expected) << c.body;
    }
  }
  // These are the headers of the last case's request, since the handler overwrites them each time.
  EXPECT_EQ(host.accept_, "application/json");
  EXPECT_EQ(host.user_agent_, "Vellumora-Vurevo-Updater");
}

TEST(ReleaseCheck, UnreachableHostIsARequestFailure) {
  auto result = check_latest_release_tag("http://127.0.0.1:1/update-manifest.json");
  ASSERT_FALSE(result);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(result.error().rfind("update manifest request failed: ", 0), 0u) << result.error();
}

// The served host reads its update host from the environment override, so a
// test's loopback manifest reaches the updater; the download it names must
// still be https (any scheme used to be taken).
TEST(UpdaterServed, TheCheckTakesOnlyAnHttpsDownload) {
  test::TempHome home;
  UpdateHost host;
  const auto manifest = [](const std::string& url) {
    return Json{{"version", "99.0.0"}, {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", "c2ln"}}}}}}.dump();
  };
  // One host process serves all the checks below while the manifest changes under it, so each
  // check has to fetch the manifest anew.
  test::HostProcess served({{"VZ_UPDATE_HOST", host.origin()}});
  const std::string secret = served.session_secret();
  for (const std::string url : {"http://downloads.example/app", "file:///etc/passwd"}) {
    host.answer(200, manifest(url));
    auto refused = served.invoke(secret, "plugin:updater|check", Json::object());
    EXPECT_NE(refused.status, 200);
    EXPECT_EQ(refused.value, "the update manifest's download URL is refused: update URLs must use https: " + url);
  }
  host.answer(200, manifest("https://downloads.example/app"));
  auto found = served.invoke(secret, "plugin:updater|check", Json::object());
  ASSERT_EQ(found.status, 200) << found.value.dump();
  EXPECT_EQ(found.value["version"], "99.0.0");
}

}  // namespace
}  // namespace vz

namespace vz {
namespace {

TEST(ReleaseCheck, GivesUpAtItsTimeLimit) {
  // The default limit is pinned at compile time, so the test itself can pass 200 ms and stay
  // quick.
  static_assert(kReleaseCheckTimeout == std::chrono::seconds(8));
  UpdateHost host;
  // The manifest is a good one, so only its lateness can make the check fail.
  host.answer(200, R"({"version":"2.0.0"})");
  host.delay_ = std::chrono::seconds(30);
  const auto start = std::chrono::steady_clock::now();
  auto result = check_latest_release_tag(host.url(), std::chrono::milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("update manifest request failed: ", 0), 0u) << result.error();
  // The bound lies well above 200 ms to allow for a slow machine, yet it still fails if the
  // default limit was used in place of the argument.
  EXPECT_LT(waited, std::chrono::seconds(8));
}

}  // namespace
}  // namespace vz
