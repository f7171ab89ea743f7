// The real host in --serve mode: address on the first line, the log's first
// line, the channel's answers and refusals.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "core/text.hpp"
#include "core/time.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

class ServeTest : public ::testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<test::HostProcess> host;
  std::string cookie;

  void SetUp() override {
    host = std::make_unique<test::HostProcess>(
        std::map<std::string, std::string>{{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}});
    cookie = host->session_cookie();
    ASSERT_FALSE(cookie.empty());
  }
};

TEST_F(ServeTest, PrintsItsAddressAndLogsItsStartFirst) {
  EXPECT_EQ(host->url().rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_NE(host->url().find("/?vz_token="), std::string::npos);
  EXPECT_EQ(host->invoke(cookie, "frontend_ready", Json::object()).value, Json(nullptr));
  host->terminate();
  const std::string log = test::read_file(home.path("tmp") + "/vellumora-zezaze/logs/storyboard.log." +
                                          utc_date_of_ms(now_millis()));
  const std::string first = log.substr(0, log.find('\n'));
  EXPECT_NE(first.find(" INFO"), std::string::npos) << first;
  EXPECT_NE(first.find("vellumora_zezaze_lib:"), std::string::npos) << first;
  EXPECT_NE(first.find("Vellumora Vurevo starting"), std::string::npos) << first;
  EXPECT_NE(log.find("frontend_ready received, revealing main window"), std::string::npos);
}

TEST_F(ServeTest, AnswersAndRefusesWithTheExactTexts) {
  struct Case {
    std::string cmd;
    Json args;
    int status;
    Json value;
  };
  const std::vector<Case> cases = {
      {"frontend_ready", Json::object(), 200, nullptr},
      {"frontend_ready", Json::array({1}), 200, nullptr},
      {"plugin:window|is_maximized", Json::object(), 200, false},
      {"plugin:app|version", Json::object(), 200, "2.0.0"},
      {"plugin:path|join", Json{{"paths", {"/a", "b", "c.png"}}}, 200, "/a/b/c.png"},
      {"get_asse", Json::object(), 400, "Command get_asse not found"},
      {"Get_asset", Json::object(), 400, "Command Get_asset not found"},
      {"frontend_ready ", Json::object(), 400, "Command frontend_ready  not found"},
      {"batch_register_legacy_paths", Json::object(), 400, "Command batch_register_legacy_paths not found"},
      {"plugin:window|show", Json::object(), 400, "Command plugin:window|show not allowed by ACL"},
      {"plugin:opener|open_path", Json{{"path", "/etc/hostname"}}, 400, "Not allowed to open path /etc/hostname"},
      {"plugin:opener|open_path", Json{{"path", "relative/folder"}}, 400, "Not allowed to open path relative/folder"},
      {"plugin:opener|open_path", Json{{"path", "/no/such/folder"}, {"with", "sh"}}, 400,
       "Not allowed to open path /no/such/folder with sh"},
      {"plugin:opener|open_url", Json{{"url", 5}}, 400,
       "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `5`, expected a string"},
      {"plugin:opener|open_url", Json{{"url", "ftp://example.com/x"}}, 400,
       "Not allowed to open url ftp://example.com/x"},
  };
  for (const auto& c : cases) {
    const auto answer = host->invoke(cookie, c.cmd, c.args);
    EXPECT_EQ(answer.status, c.status) << c.cmd;
    EXPECT_EQ(answer.value, c.value) << c.cmd;
  }
}

TEST_F(ServeTest, CallersWithoutTheSecretOrFromElsewhereAreRefused) {
  EXPECT_EQ(host->invoke("", "frontend_ready", Json::object()).value,
            Json("Command frontend_ready not allowed by ACL"));
  EXPECT_EQ(host->invoke("vz_session_" + std::to_string(host->port()) + "=wrong", "frontend_ready", Json::object()).value,
            Json("Command frontend_ready not allowed by ACL"));
  EXPECT_EQ(host->invoke(cookie, "frontend_ready", Json::object(), {{"Origin", "http://evil.example"}}).value,
            Json("Command frontend_ready not allowed by ACL"));
  EXPECT_EQ(host->invoke(cookie, "frontend_ready", Json::object(), {{"Host", "localhost:1"}}).value,
            Json("Command frontend_ready not allowed by ACL"));
  httplib::Client client("127.0.0.1", host->port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  // A used one-time token does not work twice.
  const std::string path = host->url().substr(host->url().find('/', 7));
  auto again = client.Get(path.c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  // It says so, in both languages, with the way to a new link.
  EXPECT_EQ(again->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(again->body.find("此链接已经使用过。以 <code>--serve</code> 重新启动会打印一个新链接。"), std::string::npos);
  EXPECT_NE(again->body.find("This link has already been used. Restarting with <code>--serve</code> prints a new one."),
            std::string::npos);
}

TEST_F(ServeTest, AssetRouteServesOnlyTheScopeWithRanges) {
  const std::string inside = home.path("tmp") + "/clip 片段.bin";
  const std::string outside = home.path("home") + "/private.txt";
  test::write_file(inside, "0123456789");
  test::write_file(outside, "secret");
  httplib::Client client("127.0.0.1", host->port());
  const httplib::Headers with_cookie = {{"Cookie", cookie}};
  auto encoded = [](const std::string& p) { return "/asset/" + percent_encode_component(p); };
  auto whole = client.Get(encoded(inside).c_str(), with_cookie);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  auto part = client.Get(encoded(inside).c_str(), {{"Cookie", cookie}, {"Range", "bytes=2-4"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "234");
  for (const std::string& refused : {outside, home.path("tmp") + "/../home/private.txt", std::string("/etc/passwd")}) {
    auto res = client.Get(encoded(refused).c_str(), with_cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << refused;
  }
  auto no_cookie = client.Get(encoded(inside).c_str());
  ASSERT_TRUE(no_cookie);
  EXPECT_EQ(no_cookie->status, 403);
}

}  // namespace
}  // namespace vz
