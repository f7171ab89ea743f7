// The real host in --serve mode: address on the first line, the log's first
// line, the channel's answers and refusals.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/process.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

class ServeTest : public ::testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<test::HostProcess> host;
  std::string secret;

  void SetUp() override {
    host = std::make_unique<test::HostProcess>(
        std::map<std::string, std::string>{{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}});
    secret = host->session_secret();
    ASSERT_FALSE(secret.empty());
  }
};

TEST_F(ServeTest, PrintsItsAddressAndLogsItsStartFirst) {
  EXPECT_EQ(host->url().rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_NE(host->url().find("/?vz_token="), std::string::npos);
  EXPECT_EQ(host->invoke(secret, "frontend_ready", Json::object()).value, Json(nullptr));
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
    const auto answer = host->invoke(secret, c.cmd, c.args);
    EXPECT_EQ(answer.status, c.status) << c.cmd;
    EXPECT_EQ(answer.value, c.value) << c.cmd;
  }
}

// One request as a browser or another local program could send it.
httplib::Result send_request(int port, const std::string& method, const std::string& path, const httplib::Headers& headers,
                     const std::string& body = "") {
  httplib::Client client("127.0.0.1", port);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  req.body = body;
  if (!body.empty()) req.set_header("Content-Type", "application/json");
  return client.send(req);
}

TEST_F(ServeTest, CallersWithoutTheSecretOrFromElsewhereAreRefused) {
  const std::string ours = "127.0.0.1:" + std::to_string(host->port());
  const std::string read = host->session().read;
  const std::string call = R"({"cmd":"frontend_ready","args":{}})";
  const std::string refusal = R"("Command frontend_ready not allowed by ACL")";
  struct Case {
    std::string what, method, path;
    httplib::Headers headers;
    std::string body;
    int status;
    std::string answer;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {"no secret", "POST", "/ipc?cmd=frontend_ready", {}, call, 403, refusal},
      {"a wrong secret", "POST", "/ipc?cmd=frontend_ready", {{"X-Vz-Session", "wrong"}}, call, 403, refusal},
      {"the read token", "POST", "/ipc?cmd=frontend_ready", {{"X-Vz-Session", read}}, call, 403, refusal},
      {"a cookie named after the port", "POST", "/ipc?cmd=frontend_ready",
       {{"Cookie", "vz_session_" + std::to_string(host->port()) + "=" + secret}}, call, 403, refusal},
      {"another origin", "POST", "/ipc?cmd=frontend_ready",
       {{"X-Vz-Session", secret}, {"Origin", "http://127.0.0.1:1"}}, call, 403, refusal},
      {"another host name", "POST", "/ipc?cmd=frontend_ready", {{"X-Vz-Session", secret}, {"Host", "localhost:1"}},
       call, 403, refusal},
      {"no name in the query", "POST", "/ipc", {}, call, 403, R"("Command  not allowed by ACL")"},
      {"GET /ipc", "GET", "/ipc", {}, "", 405, ""},
      {"HEAD /ipc", "HEAD", "/ipc", {}, "", 405, ""},
      {"GET /ipc with the secret", "GET", "/ipc", {{"X-Vz-Session", secret}}, "", 405, ""},
      {"GET /ipc from a rebound name", "GET", "/ipc", {{"Host", "rebound.example:" + std::to_string(host->port())}}, "",
       403, "Forbidden"},
      {"the page for a rebound name", "GET", "/", {{"Host", "rebound.example:" + std::to_string(host->port())}}, "", 403,
       "Forbidden"},
      {"the page for localhost", "GET", "/", {{"Host", "localhost:" + std::to_string(host->port())}}, "", 403,
       "Forbidden"},
      {"events without a token", "GET", "/events", {}, "", 403, "Forbidden"},
      {"events with a wrong token", "GET", "/events?vz_read=" + secret, {}, "", 403, "Forbidden"},
      {"a body for the page", "POST", "/", {{"X-Vz-Session", secret}}, call, 405, ""},
  };
  for (const auto& c : cases) {
    auto res = send_request(host->port(), c.method, c.path, c.headers, c.body);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (!c.answer.empty()) {
      EXPECT_EQ(res->body, c.answer) << c.what;
    }
    EXPECT_EQ(res->body.find("<script"), std::string::npos) << c.what << ": " << res->body;
  }

  // The page itself holds nothing of the user's and may not be framed.
  auto page = send_request(host->port(), "GET", "/", {{"Host", ours}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none';"), std::string::npos);
  EXPECT_EQ(page->body.find(secret), std::string::npos);

  // A used one-time token does not work twice.
  const std::string path = host->url().substr(host->url().find('/', 7));
  auto again = send_request(host->port(), "GET", path, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  EXPECT_TRUE(test::session_of_handoff_page(again->body).secret.empty());
  // It says so, in both languages, with the way to a new link.
  EXPECT_EQ(again->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(again->body.find("此链接已经使用过。以 <code>--serve</code> 重新启动会打印一个新链接。"), std::string::npos);
  EXPECT_NE(again->body.find("This link has already been used. Restarting with <code>--serve</code> prints a new one."),
            std::string::npos);
}

TEST_F(ServeTest, TheOneTimeLinkHandsTheSessionToTheTabAndSetsNoCookie) {
  test::HostProcess fresh({{"HOME", home.path("home2")}, {"TMPDIR", home.path("tmp2")}});
  const std::string path = fresh.url().substr(fresh.url().find('/', 7));
  auto handoff = send_request(fresh.port(), "GET", path, {});
  ASSERT_TRUE(handoff);
  EXPECT_EQ(handoff->status, 200);
  EXPECT_FALSE(handoff->has_header("Set-Cookie"));
  EXPECT_EQ(handoff->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(handoff->get_header_value("Referrer-Policy"), "no-referrer");
  const std::string policy = handoff->get_header_value("Content-Security-Policy");
  EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'nonce-", 0), 0u) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_NE(handoff->body.find(R"(sessionStorage.setItem("vz.session",)"), std::string::npos) << handoff->body;
  EXPECT_NE(handoff->body.find(R"(location.replace("/"))"), std::string::npos) << handoff->body;
  const test::PageSession session = test::session_of_handoff_page(handoff->body);
  ASSERT_EQ(session.secret.size(), 64u);
  ASSERT_EQ(session.read.size(), 64u);
  EXPECT_NE(session.secret, session.read);
  EXPECT_EQ(fresh.invoke(session.secret, "frontend_ready", Json::object()).value, Json(nullptr));
}

TEST_F(ServeTest, AssetRouteServesOnlyTheScopeWithRanges) {
  const std::string inside = home.path("tmp") + "/clip 片段.bin";
  const std::string outside = home.path("home") + "/private.txt";
  test::write_file(inside, "0123456789");
  test::write_file(outside, "secret");
  httplib::Client client("127.0.0.1", host->port());
  const httplib::Headers with_secret = {{"X-Vz-Session", secret}};
  auto encoded = [](const std::string& p) { return "/asset/" + percent_encode_component(p); };
  auto whole = client.Get(encoded(inside).c_str(), with_secret);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  auto part = client.Get(encoded(inside).c_str(), {{"X-Vz-Session", secret}, {"Range", "bytes=2-4"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "234");
  // What an element of the page loads carries the read token instead.
  auto by_token = client.Get((encoded(inside) + "?vz_read=" + host->session().read).c_str(), {{"Range", "bytes=8-"}});
  ASSERT_TRUE(by_token);
  EXPECT_EQ(by_token->status, 206);
  EXPECT_EQ(by_token->body, "89");
  // A NUL ("%00") would open the name before it and type the answer by the name after it.
  for (const std::string& refused : {outside, home.path("tmp") + "/../home/private.txt", std::string("/etc/passwd"),
                                     inside + std::string("\0.png", 5)}) {
    auto res = client.Get(encoded(refused).c_str(), with_secret);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << refused;
  }
  for (const std::string& query : {std::string(), "?vz_read=" + secret.substr(1), "?vz_token=" + host->session().read}) {
    auto res = client.Get((encoded(inside) + query).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << query;
  }
}

// A fixed port another host already listens on is refused, naming the port, and the first host keeps
// every call: the HTTP library's own socket options once let both listen and share the calls.
TEST_F(ServeTest, ASecondHostOnAFixedPortInUseRefusesToStartAndTheFirstKeepsAnswering) {
  const std::string port = std::to_string(host->port());
  const ProcessOptions capture{.capture_stderr = true, .timeout = std::chrono::seconds(60)};
  auto second = run_process(VZ_HOST_BINARY, {"--serve", "--port", port}, capture);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->exit_code, 0);
  EXPECT_EQ(second->stdout_text, "");
  EXPECT_NE(second->stderr_text.find("127.0.0.1:" + port + ": the port is already in use"), std::string::npos)
      << second->stderr_text;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(host->invoke(secret, "frontend_ready", Json::object()).status, 200);

  // A fixed port that is free is taken, and given back when the host ends, for the next start on it.
  host->terminate();
  for (int run = 0; run < 2; ++run) {
    test::HostProcess fixed({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}}, {"--port", port});
    EXPECT_EQ(fixed.port(), host->port()) << "run " << run;
    EXPECT_EQ(fixed.invoke(fixed.session_secret(), "frontend_ready", Json::object()).status, 200);
  }
}

// What a page kept for later (a save it could not see answered as it went away) runs on the next start
// only when this run sealed it and it is a project save: another program that once served pages on the
// same port could have planted anything in that origin's storage.
TEST_F(ServeTest, LeftRequestsRunOnlyWhenThisRunSealedThemAndTheyAreProjectSaves) {
  auto kept = [](const std::string& key, const Json& request, const std::string& tampered = "") {
    const std::string text = write_json(request);
    return Json{{"request", tampered.empty() ? text : tampered}, {"seal", hex_encode(hmac_sha256_bytes(key, text))}};
  };
  const Json planted_category = {{"cmd", "create_asset_category"},
                                 {"args", {{"name", "Planted"}, {"icon", "star"}, {"color", "#FF6B6B"}}}};
  const Json planted_move = {{"cmd", "migrate_storage_root"},
                             {"args", {{"options", {{"newRoot", home.path("home/taken")}, {"cleanOld", false}}}}}};
  auto save = [](const std::string& name) {
    return Json{{"cmd", "upsert_project_record_v2"},
                {"args", {{"projectId", "p"}, {"name", name}, {"createdAt", 1}, {"updatedAt", 2}, {"nodeCount", 0},
                          {"viewportJson", "{}"}, {"historyJson", "{}"}, {"designerJson", ""}, {"color", ""},
                          {"decisionRecordsJson", "[]"}, {"operationReceiptsJson", "[]"}, {"nodes", Json::array()},
                          {"edges", Json::array()},
                          // Its page is gone: the saves numbered before it never come.
                          {"saveOrder", {{"session", "gone"}, {"sequence", 4}}}}}};
  };
  const std::string other_run = std::string(64, 'a');
  const std::string not_this_run = "Left request refused: it was not made by this run";
  const std::string not_a_save = "Left request refused: only project saves are kept for later";
  const struct {
    const char* what;
    Json args;
    std::string refusal;
  } refused[] = {
      {"a planted call, sealed by no run", kept(other_run, planted_category), not_this_run},
      {"a planted call without a seal", {{"request", write_json(planted_category)}, {"seal", ""}}, not_this_run},
      {"a save left by another run", kept(other_run, save("other run")), not_this_run},
      {"a save changed after it was sealed", kept(secret, save("sealed"), write_json(save("changed"))), not_this_run},
      {"a call of this run that is no save", kept(secret, planted_move), not_a_save},
  };
  for (const auto& c : refused) {
    const auto answer = host->invoke(secret, "resend_left_request", c.args);
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(answer.value, Json(c.refusal)) << c.what;
  }
  const auto categories = host->invoke(secret, "list_asset_categories", Json::object()).value;
  for (const auto& category : categories) EXPECT_NE(category["name"], "Planted");
  EXPECT_EQ(host->invoke(secret, "get_effective_storage_root", Json::object()).value,
            Json(home.path("home/Documents/Vellumora Vurevo")));
  EXPECT_EQ(host->invoke(secret, "list_project_summaries", Json::object()).value, Json::array());

  // This run's own left save arrives, at once.
  const auto resent = host->invoke(secret, "resend_left_request", kept(secret, save("left when the page went")));
  EXPECT_EQ(resent.status, 200) << resent.value;
  const auto projects = host->invoke(secret, "list_project_summaries", Json::object()).value;
  ASSERT_EQ(projects.size(), 1u) << projects;
  EXPECT_EQ(projects[0]["name"], "left when the page went");
}

// The route serves the storage root in force: a root the user left is out of reach again.
TEST_F(ServeTest, AssetRouteFollowsTheStorageRootInForce) {
  const std::string work = home.path("home/Videos/work");
  const std::string picture = work + "/images/still.png";
  test::write_file(picture, "\x89PNG");
  httplib::Client client("127.0.0.1", host->port());
  auto status = [&] {
    auto res = client.Get(("/asset/" + percent_encode_component(picture) + "?vz_read=" + host->session().read).c_str());
    return res ? res->status : -1;
  };
  EXPECT_EQ(status(), 403);
  ASSERT_EQ(host->invoke(secret, "set_storage_root", Json{{"root", work}}).status, 200);
  EXPECT_EQ(status(), 200);
  const std::string default_root = home.path("home/Documents/Vellumora Vurevo");
  ASSERT_EQ(host->invoke(secret, "set_storage_root", Json{{"root", default_root}}).status, 200);
  EXPECT_EQ(status(), 403);
}

// A file in a served folder (the temp folder is shared by every account) opens as a page of
// nobody: only media play inline, everything else is a download of bytes of no kind (so no page of
// another origin can include it as its script or style), and nothing runs script.
TEST_F(ServeTest, AssetRouteOpensOnlyMediaInlineAndNothingAsAPageOfTheApp) {
  const std::string script = "<script>fetch('/ipc',{method:'POST'})</script>";
  struct Case {
    std::string name, content, type;
    bool inline_media;
  };
  const std::vector<Case> cases = {
      {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">" + script + "</svg>", "image/svg+xml", false},
      {"page.html", script, "application/octet-stream", false},
      {"notes.txt", script, "application/octet-stream", false},
      {"code.js", "fetch('/ipc')", "application/octet-stream", false},
      {"style.css", "body{}", "application/octet-stream", false},
      {"report.pdf", "%PDF-1.4", "application/octet-stream", false},
      {"no-extension", script, "application/octet-stream", false},
      {"still.png", "\x89PNG", "image/png", true},
      {"clip.mp4", "0123456789", "video/mp4", true},
      {"song.mp3", "ID3", "audio/mpeg", true},
  };
  httplib::Client client("127.0.0.1", host->port());
  for (const auto& c : cases) {
    const std::string path = home.path("tmp") + "/" + c.name;
    test::write_file(path, c.content);
    auto res = client.Get(("/asset/" + percent_encode_component(path) + "?vz_read=" + host->session().read).c_str());
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 200) << c.name;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.name;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.name;
    // No script in either; media keep the origin only for the browser's own player.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              c.inline_media ? "sandbox allow-same-origin; default-src 'none'; img-src 'self'; media-src 'self'"
                             : "sandbox; default-src 'none'")
        << c.name;
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              c.inline_media ? "" : "attachment; filename*=UTF-8''" + c.name)
        << c.name;
  }
  // Video still seeks.
  auto seek = client.Get(("/asset/" + percent_encode_component(home.path("tmp") + "/clip.mp4") + "?vz_read=" +
                          host->session().read)
                             .c_str(),
                         {{"Range", "bytes=4-5"}});
  ASSERT_TRUE(seek);
  EXPECT_EQ(seek->status, 206);
  EXPECT_EQ(seek->body, "45");
}

}  // namespace
}  // namespace vz
