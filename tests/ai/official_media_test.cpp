// The official media providers against loopback servers that speak the
// vendors' formats, with keys in a real keyring on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/providers/official_media/official_media_provider.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "core/hash.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"
#include "support/fake_platform.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// Drives the Volcengine, DashScope and Kling providers through submit and poll against one
// loopback server, then compares both the results and the requests that arrived. A submit looks up
// the secret under the credential id in the extra parameters, sends the vendor's body and gives
// back either a finished result or a task id with a meta. That meta is handed to the poll, which
// needs it to find the secret again and, for DashScope, the workspace host. The keyring is shared
// by the whole suite, so its environment must be set before the first credential is saved.
constexpr const char* kKlingPair = R"({"accessKey":"ak-test","secretKey":"sk-test-secret"})";

// The keyring lives as long as the suite, while the server and the three providers are made anew
// for each test. Canned answers and recorded requests therefore do not carry over, but saved
// credentials do.
class OfficialMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held through a raw static pointer because it is made and destroyed by the suite hooks, not
    // by a single fixture object.
    keyring_ = new test::KeyringSession();
    ASSERT_TRUE(keyring_->running());
    // libsecret reads the bus address once per process, before its first call.
    for (const auto& [k, v] : keyring_->env()) setenv(k.c_str(), v.c_str(), 1);
    // The same id serves all three providers, since a secret is saved under provider and id
    // together. Kling's secret is a JSON text that holds two keys.
    ASSERT_TRUE(save_provider_credential("volcengine", "key-1", "ark-secret-key"));
    ASSERT_TRUE(save_provider_credential("dashscope", "key-1", "ds-secret-key"));
    ASSERT_TRUE(save_provider_credential("kling", "key-1", kKlingPair));
  }
  static void TearDownTestSuite() { delete keyring_; }

  void SetUp() override {
    const std::string port = server.origin().substr(server.origin().rfind(':') + 1);
    set_official_media_origins({server.origin(), "http://cn-beijing.localhost:" + port,
                                "http://ap-southeast-1.localhost:" + port, server.origin()});
  }

  // Builds a request that already names the saved credential. Members of `extra` are written after
  // that default, so a test can replace the id, as the one with `nope` does.
  static GenerateRequestDto request(std::string model, Json extra = Json::object()) {
    GenerateRequestDto r;
    r.prompt = "a cat";
    r.model = std::move(model);
    ExtraParams params = {{"__credential_id", "key-1"}};
    for (auto& [k, v] : extra.items()) params[k] = v;
    r.extra_params = params;
    return r;
  }
  // Reads the newest request on the path. It needs at least one recorded request and a body that
  // parses, so call it only after a submit that was really sent.
  Json last_body(const std::string& path) { return *parse_json(server.requests(path).back().body); }

  static inline test::KeyringSession* keyring_ = nullptr;
  test::FakePlatform server;
  OfficialMediaProvider ark{OfficialMediaKind::Volcengine, build_http_client()};
  OfficialMediaProvider dashscope{OfficialMediaKind::Dashscope, build_http_client()};
  OfficialMediaProvider kling{OfficialMediaKind::Kling, build_http_client()};
};

// Used in both directions: submit must return exactly this meta, and the polls are given it. A
// change to the meta's shape therefore shows up on both sides.
const Json kArkMeta = {{"credentialId", "key-1"}, {"kind", "video"}, {"providerSettings", Json::object()}};
const Json kDashscopeSettings = {{"workspaceId", "llm-ws1"}};

// Flattens a poll outcome into one string for the tables. The prefix keeps two things apart:
// `error:` means the call itself gave no status, while `failed:` means the task has settled and
// needs no further poll. Any alternative not tested for comes out as `running`.
std::string failed_text(const AiResult<TaskStatus>& status) {
  // `text()` puts the kind in front, such as `Provider error: `, while `message` is the bare
  // sentence; that is why expected strings in these tests differ in their start.
  if (!status) return "error: " + status.error().text();
  if (auto* f = std::get_if<task_status::Failed>(&*status)) return "failed: " + f->error;
  if (auto* s = std::get_if<task_status::Succeeded>(&*status)) return "succeeded: " + s->result;
  return "running";
}

TEST_F(OfficialMedia, SharedFrame) {
  // No credential, or a blank one: refused before anything is sent.
  for (Json id : {Json("  "), Json(7)}) {
    // Two blanks and the number 7 are treated like a missing id: the value must be a string with
    // something other than spaces in it.
    auto r = request("volcengine/doubao-seedream-5-0-260128", {{"__credential_id", id}});
    EXPECT_EQ(ark.submit_task(r).error().message, "Official provider credential is required");
  }
  // This request has no extra parameters at all, not merely an empty set, so the lookup must cope
  // with the absent optional.
  GenerateRequestDto bare;
  bare.model = "kling/kling-v3";
  EXPECT_EQ(kling.submit_task(bare).error().message, "Official provider credential is required");
  EXPECT_EQ(ark.submit_task(request("volcengine/x", {{"__credential_id", "nope"}})).error().text(),
            "Invalid request: credential-not-found");
  // A meta that names no credential can never be polled: the job settles as failed.
  EXPECT_EQ(failed_text(ark.get_task_status("t", std::nullopt)),
            "failed: Invalid request: Task credential metadata is missing");
  // An id of the wrong type gives the same settled failure as no meta at all.
  EXPECT_EQ(failed_text(kling.get_task_status("t", Json{{"credentialId", 3}})),
            "failed: Invalid request: Task credential metadata is missing");
  // Counts requests on all paths, so it covers every submit and poll above: each must have ended
  // before any HTTP call.
  EXPECT_EQ(server.requests().size(), 0u);

  // HTTP failures name the call; a redirect is not followed with the key.
  server.answer("/api/v3/contents/generations/tasks/t1", 401, "bad key", "text/plain");
  EXPECT_EQ(ark.get_task_status("t1", kArkMeta).error().message,
            "Volcengine video polling failed with HTTP 401 Unauthorized: bad key");
  // Only the start is compared because the rest of the message is the JSON parser's own wording.
  server.answer("/api/v3/contents/generations/tasks/t2", 200, "\xEF\xBB\xBFnot json");
  EXPECT_EQ(ark.get_task_status("t2", kArkMeta).error().message.rfind("Volcengine video polling returned invalid JSON: ", 0),
            0u);
  server.answer("/api/v3/contents/generations/tasks/t3", 302, "");
  EXPECT_EQ(ark.get_task_status("t3", kArkMeta).error().message.rfind("Volcengine video polling failed with HTTP 302", 0),
            0u);
  // Volcengine's saved secret is sent unchanged as the bearer token, unlike Kling's, which is
  // turned into a signed token first.
  EXPECT_EQ(server.requests("/api/v3/contents/generations/tasks/t1").back().authorization, "Bearer ark-secret-key");

  // Failed-task texts: the first string member found, in order.
  const std::pair<std::string, std::string> texts[] = {
      {R"({"status":"failed","output":{"message":"a"},"message":"b"})", "a"},
      {R"({"status":"failed","error":{"message":"e"},"task_status_msg":"t"})", "e"},
      {R"({"status":"failed","task_status_msg":"t"})", "t"},
      {R"({"status":"failed","message":""})", ""},
      {R"({"status":"failed"})", "Provider task failed"},
  };
  // The rows fix the order of preference: with both present, `output.message` beats `message` and
  // `error.message` beats `task_status_msg`. An empty string counts as found, so the default text
  // appears only when no such member exists.
  for (const auto& [body, text] : texts) {
    server.answer("/api/v3/contents/generations/tasks/f", 200, body);
    EXPECT_EQ(failed_text(ark.get_task_status("f", kArkMeta)), "failed: " + text) << body;
  }
}

TEST_F(OfficialMedia, VolcengineImagesAndVideos) {
  // Images are finished within the submit call, so the result is a `SubmitCompleted` with the URL
  // and there is nothing to poll.
  server.answer("/api/v3/images/generations", 200, R"({"data":[{"url":"https://img/1.png"}]})");
  auto r = request("volcengine/doubao-seedream-5-0-260128");
  r.size = "2048x2048";
  auto done = ark.submit_task(r);
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<SubmitCompleted>(*done).result, "https://img/1.png");
  // Comparing the whole body also proves what is absent: the `volcengine/` prefix is gone from the
  // model, and there is no `image` member without references.
  EXPECT_EQ(last_body("/api/v3/images/generations"),
            (Json{{"model", "doubao-seedream-5-0-260128"}, {"prompt", "a cat"}, {"size", "2048x2048"},
                  {"response_format", "url"}, {"watermark", false}}));
  r.reference_images = std::vector<std::string>{"https://r/1", "https://r/2"};
  (void)ark.submit_task(r);
  EXPECT_EQ(last_body("/api/v3/images/generations").at("image"), Json::array({"https://r/1", "https://r/2"}));
  // A 200 answer is not enough; an empty list must become an error and not an empty result.
  server.answer("/api/v3/images/generations", 200, R"({"data":[]})");
  EXPECT_EQ(ark.submit_task(r).error().message, "Volcengine returned no image URL");

  const std::string tasks = "/api/v3/contents/generations/tasks";
  server.answer(tasks, 200, R"({"id":"task-9"})");
  // Each row gives a duration and size with the prompt text they must lead to. Whole durations are
  // held to 4 to 15, so 2 becomes 4 and 30 becomes 15, and the text `+10` reads as 10. A missing
  // or fractional one gives 4, so 7.5 is not rounded. `1080P` is lowered to `1080p`, while an
  // empty size and `4K` fall back to `720p`.
  struct Case {
    Json duration;
    std::string size, text;
  };
  const Case cases[] = {
      {nullptr, "", "a cat --ratio  --dur 4 --resolution 720p"},  // suffix kept with an empty ratio
      {2, "1080P", "a cat --ratio  --dur 4 --resolution 1080p"},
      {"+10", "4K", "a cat --ratio  --dur 10 --resolution 720p"},
      {30, "480p", "a cat --ratio  --dur 15 --resolution 480p"},
      {7.5, "", "a cat --ratio  --dur 4 --resolution 720p"},
  };
  for (const auto& c : cases) {
    // A null in the table means the duration is left out of the request, not sent as null.
    auto v = request("volcengine/doubao-seedance-2-0-260128",
                     c.duration.is_null() ? Json::object() : Json{{"duration", c.duration}});
    v.size = c.size;
    auto task = ark.submit_task(v);
    ASSERT_TRUE(task) << task.error().text();
    EXPECT_EQ(std::get<SubmitTask>(*task).task_id, "task-9");
    EXPECT_EQ(std::get<SubmitTask>(*task).meta, kArkMeta);
    const Json body = last_body(tasks);
    EXPECT_EQ(body.at("content").at(0).at("text"), c.text);
    // No row sets the audio option, so this pins its default of true.
    EXPECT_EQ(body.at("generate_audio"), true);
  }
  // The audio flag arrives as the text `false` and must leave as a JSON boolean; a text in the
  // body would fail the comparison below.
  auto v = request("volcengine/doubao-seedance-2-0-260128", {{"generate_audio", "false"}, {"duration", 5}});
  v.aspect_ratio = "16:9";
  v.reference_images = std::vector<std::string>{"https://r/1"};
  (void)ark.submit_task(v);
  // Ratio, duration and resolution go out twice, once as the suffix of the prompt text and once as
  // members, so both places must change together. The reference image follows the text in the
  // content list.
  EXPECT_EQ(last_body(tasks),
            (Json{{"model", "doubao-seedance-2-0-260128"},
                  {"content", Json::array({Json{{"type", "text"}, {"text", "a cat --ratio 16:9 --dur 5 --resolution 720p"}},
                                           Json{{"type", "image_url"}, {"image_url", {{"url", "https://r/1"}}}}})},
                  {"resolution", "720p"}, {"ratio", "16:9"}, {"duration", 5}, {"generate_audio", false},
                  {"watermark", false}}));
  // A numeric id is not converted to text; it counts as no id.
  server.answer(tasks, 200, R"({"id":12})");
  EXPECT_EQ(ark.submit_task(v).error().message, "Volcengine returned no task id");

  // Spelling matters: `cancelled` settles the task, while `canceled` is an unexpected status and
  // comes back as an error. A status that is not a string is reported as an empty one.
  const std::pair<std::string, std::string> polls[] = {
      {R"({"status":"queued"})", "running"},
      {R"({"status":"running"})", "running"},
      {R"({"status":"succeeded","content":{"video_url":"https://v/1.mp4"}})", "succeeded: https://v/1.mp4"},
      {R"({"status":"cancelled","message":"stopped"})", "failed: stopped"},
      {R"({"status":"canceled"})", "error: Provider error: Unexpected Volcengine task status: canceled"},
      {R"({"status":5})", "error: Provider error: Unexpected Volcengine task status: "},
      // Success without a URL never changes: settled, not polled for ever.
      {R"({"status":"succeeded"})", "failed: Provider error: Volcengine returned no video URL"},
  };
  for (const auto& [body, outcome] : polls) {
    server.answer(tasks + "/task-9", 200, body);
    EXPECT_EQ(failed_text(ark.get_task_status("task-9", kArkMeta)), outcome) << body;
  }
}

TEST_F(OfficialMedia, DashscopeEndpoint) {
  const std::string port = server.origin().substr(server.origin().rfind(':') + 1);
  // Each row pairs provider settings with the base address or the error text. The workspace id is
  // trimmed and becomes the first host label, which may have at most 63 characters: `llm-` plus 59
  // letters makes 63 and passes, plus 60 makes 64 and is refused. A region of the wrong type falls
  // back to `cn-beijing`, but an unknown text, even one that differs only in case, is an error.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "DashScope WorkspaceId is required"},
      {{{"workspaceId", "   "}}, "DashScope WorkspaceId is required"},
      {{{"workspaceId", 5}}, "DashScope WorkspaceId is required"},
      {{{"workspaceId", "ws-1"}}, "DashScope WorkspaceId must start with llm-"},
      {{{"workspaceId", " llm-abc "}}, "http://llm-abc.cn-beijing.localhost:" + port + "/api/v1"},
      {{{"workspaceId", "llm-"}}, "http://llm-.cn-beijing.localhost:" + port + "/api/v1"},
      {{{"workspaceId", "llm-a"}, {"region", "ap-southeast-1"}}, "http://llm-a.ap-southeast-1.localhost:" + port + "/api/v1"},
      {{{"workspaceId", "llm-a"}, {"region", 3}}, "http://llm-a.cn-beijing.localhost:" + port + "/api/v1"},
      {{{"workspaceId", "llm-a"}, {"region", "Cn-Beijing"}}, "Unsupported DashScope region"},
      // Host-shaped ids would send the key elsewhere.
      {{{"workspaceId", "llm-a.evil.example"}}, "DashScope WorkspaceId is invalid"},
      {{{"workspaceId", "llm-a@evil.example"}}, "DashScope WorkspaceId is invalid"},
      {{{"workspaceId", "llm-a/x"}}, "DashScope WorkspaceId is invalid"},
      {{{"workspaceId", "llm-" + std::string(60, 'a')}}, "DashScope WorkspaceId is invalid"},
      {{{"workspaceId", "llm-" + std::string(59, 'a')}}, "http://llm-" + std::string(59, 'a') + ".cn-beijing.localhost:" + port + "/api/v1"},
  };
  for (const auto& [settings, expected] : cases) {
    auto base = dashscope_endpoint(settings);
    EXPECT_EQ(base ? *base : base.error().message, expected) << settings.dump();
    if (!base) {
      // The kind matters beyond its text: it marks the settings as the cause, not the provider's
      // answer.
      EXPECT_EQ(base.error().kind, AiErrorKind::InvalidRequest);
    }
  }
}

TEST_F(OfficialMedia, DashscopeImagesAndVideos) {
  const std::string image_path = "/api/v1/services/aigc/multimodal-generation/generation";
  server.answer(image_path, 200, R"({"output":{"results":[{"url":"https://q/1.png"}]}})");
  // A size already in pixels is sent as it is. Otherwise the ratio decides: `1K` with `16:9` gives
  // `2688*1536`, and an empty size with `3:4` gives `1728*2368`. The ratio `21:9` has no size of
  // its own here and gets `2048*2048`.
  struct SizeCase {
    std::string size, ratio, sent;
  };
  for (const auto& c : {SizeCase{"1024*1024", "", "1024*1024"}, SizeCase{"1K", "16:9", "2688*1536"},
                        SizeCase{"", "21:9", "2048*2048"}, SizeCase{"", "3:4", "1728*2368"}}) {
    // The settings travel inside the request's extra parameters, so each submit must carry them;
    // the provider object does not hold them.
    auto r = request("dashscope/qwen-image-2.0-pro", {{"__provider_settings", kDashscopeSettings}});
    r.size = c.size;
    r.aspect_ratio = c.ratio;
    r.reference_images = std::vector<std::string>{"https://r/1"};
    auto done = dashscope.submit_task(r);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(std::get<SubmitCompleted>(*done).result, "https://q/1.png");
    const Json body = last_body(image_path);
    EXPECT_EQ(body.at("parameters"),
              (Json{{"size", c.sent}, {"n", 1}, {"prompt_extend", true}, {"watermark", false}}));
    // References come before the prompt in the content list, the reverse of the order Volcengine
    // gets.
    EXPECT_EQ(body.at("input").at("messages").at(0).at("content"),
              Json::array({Json{{"image", "https://r/1"}}, Json{{"text", "a cat"}}}));
  }
  // Shows that the workspace id really became part of the host the request was sent to, although
  // the server is the loopback one.
  EXPECT_EQ(server.requests(image_path).back().headers.find("Host")->second.rfind("llm-ws1.cn-beijing.localhost:", 0), 0u);
  auto r = request("dashscope/qwen-image-2.0-pro", {{"__provider_settings", kDashscopeSettings}});
  // The only URL sits in a list the provider does not read, and the image entry it does look at
  // holds a number, so the result is an error and not a guess.
  server.answer(image_path, 200,
                R"({"output":{"choices":[{"message":{"content":[{"image":5}]}}],"images":[{"url":"https://q/2"}]}})");
  EXPECT_EQ(dashscope.submit_task(r).error().message, "Qwen returned no image URL");
  EXPECT_EQ(dashscope.submit_task(request("dashscope/qwen-image-2.0-pro")).error().message,
            "DashScope WorkspaceId is required");

  const std::string video_path = "/api/v1/services/aigc/video-generation/video-synthesis";
  // The text-to-video model refuses references outright instead of dropping them. The count after
  // it proves that nothing was sent.
  auto with_refs = request("dashscope/wan2.7-t2v", {{"__provider_settings", kDashscopeSettings}});
  with_refs.reference_images = std::vector<std::string>{"https://r/1"};
  EXPECT_EQ(dashscope.submit_task(with_refs).error().message,
            "Wan 2.7 text-to-video does not accept image references; choose text mode");
  EXPECT_EQ(server.count(video_path), 0u);
  server.answer(video_path, 200, R"({"output":{"task_id":"wan-1"}})");
  // Durations are held to 2 to 15, so 1 becomes 2 and 20 becomes 15, and a missing one gives 5.
  // `720p` is sent in capitals, while `480P` and an empty size both become `1080P`.
  struct VideoCase {
    Json duration;
    std::string size, resolution;
    int seconds;
  };
  for (const auto& c : {VideoCase{1, "720p", "720P", 2}, VideoCase{20, "480P", "1080P", 15},
                        VideoCase{nullptr, "", "1080P", 5}}) {
    Json extra = {{"__provider_settings", kDashscopeSettings}};
    if (!c.duration.is_null()) extra["duration"] = c.duration;
    auto v = request("dashscope/wan2.7-t2v", extra);
    v.size = c.size;
    auto task = dashscope.submit_task(v);
    ASSERT_TRUE(task) << task.error().text();
    // The meta keeps the provider settings because the poll must build the same workspace host,
    // and it gets nothing but the task id and this meta.
    EXPECT_EQ(std::get<SubmitTask>(*task).meta,
              (Json{{"credentialId", "key-1"}, {"kind", "video"}, {"providerSettings", kDashscopeSettings}}));
    EXPECT_EQ(last_body(video_path).at("parameters").at("resolution"), c.resolution);
    EXPECT_EQ(last_body(video_path).at("parameters").at("duration"), c.seconds);
  }
  // Video submits ask for asynchronous handling through this header; the answer then carries a
  // task id instead of a finished result.
  EXPECT_EQ(server.requests(video_path).back().headers.find("X-DashScope-Async")->second, "enable");
  server.answer(video_path, 200, R"({"output":{}})");
  EXPECT_EQ(dashscope.submit_task(request("dashscope/wan2.7-t2v", {{"__provider_settings", kDashscopeSettings}}))
                .error()
                .message,
            "Wan returned no task id");

  const Json meta = {{"credentialId", "key-1"}, {"kind", "video"}, {"providerSettings", kDashscopeSettings}};
  // The accepted spelling is the opposite of Volcengine's: `CANCELED` settles the task and
  // `CANCELLED` is unexpected. `UNKNOWN` also settles it, with the default text because the body
  // has no message.
  const std::pair<std::string, std::string> polls[] = {
      {R"({"output":{"task_status":"PENDING"}})", "running"},
      {R"({"output":{"task_status":"SUCCEEDED","video_url":"https://w/1.mp4"}})", "succeeded: https://w/1.mp4"},
      {R"({"output":{"task_status":"CANCELED","message":"m"}})", "failed: m"},
      {R"({"output":{"task_status":"UNKNOWN"}})", "failed: Provider task failed"},
      {R"({"output":{"task_status":"CANCELLED"}})", "error: Provider error: Unexpected DashScope task status: CANCELLED"},
      {R"({"output":{"task_status":"SUCCEEDED"}})", "failed: Provider error: DashScope returned no result URL"},
  };
  for (const auto& [body, outcome] : polls) {
    server.answer("/api/v1/tasks/wan-1", 200, body);
    EXPECT_EQ(failed_text(dashscope.get_task_status("wan-1", meta)), outcome) << body;
  }
  // An HTTP failure while polling is an error of the call, not a failed task.
  server.answer("/api/v1/tasks/wan-1", 401, "bad key", "text/plain");
  EXPECT_EQ(dashscope.get_task_status("wan-1", meta).error().message,
            "DashScope task polling failed with HTTP 401 Unauthorized: bad key");
  // Settings in the meta that are refused now are refused for ever: settled, nothing sent.
  server.clear_requests();
  // Works on a copy, so that only the workspace id differs from the meta that was polled with
  // success above.
  Json refused = meta;
  refused["providerSettings"] = {{"workspaceId", "llm-x.evil.example"}};
  EXPECT_EQ(failed_text(dashscope.get_task_status("wan-1", refused)),
            "failed: Invalid request: DashScope WorkspaceId is invalid");
  EXPECT_EQ(server.requests().size(), 0u);
}

// The time is passed in, so the claims inside the token are fixed numbers that can be compared
// whole.
TEST_F(OfficialMedia, KlingToken) {
  constexpr int64_t kNow = 1'700'000'000;
  auto token = kling_auth_token_at(kKlingPair, kNow);
  ASSERT_TRUE(token);
  // The token is header, payload and signature joined by dots; the two positions found here cut
  // out all three parts.
  const auto first_dot = token->find('.');
  const auto second_dot = token->find('.', first_dot + 1);
  // Turns the URL-safe alphabet back into the plain one and adds padding until the length is a
  // multiple of four, because the token leaves the padding out.
  auto decode = [](std::string part) {
    for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (part.size() % 4 != 0) part += '=';
    return base64_decode(part).value_or("?");
  };
  EXPECT_EQ(decode(token->substr(0, first_dot)), R"({"alg":"HS256","typ":"JWT"})");
  // The token expires 1800 seconds after the given time and becomes valid 5 seconds before it:
  // 1700000000 gives 1700001800 and 1699999995.
  EXPECT_EQ(decode(token->substr(first_dot + 1, second_dot - first_dot - 1)),
            R"({"exp":1700001800,"iss":"ak-test","nbf":1699999995})");
  // A 32-byte signature takes 43 characters and one `=` in plain base64, so a token that kept its
  // padding would be caught here.
  EXPECT_EQ(token->find_first_of("=+/"), std::string::npos);
  // An independent signer agrees: the openssl command line over the same input.
  test::TempHome home;
  // What gets signed is the text up to the second dot, with the first dot included.
  test::write_file(home.path("input"), token->substr(0, second_dot));
  // The key on the command line must stay equal to `secretKey` in `kKlingPair`, and the `tr` steps
  // give the output the same alphabet as the token, without padding.
  auto signed_by_openssl = run_process("sh", {"-c", "openssl dgst -sha256 -hmac sk-test-secret -binary '" +
                                                         home.path("input") + "' | base64 -w0 | tr '+/' '-_' | tr -d '='"});
  ASSERT_TRUE(signed_by_openssl);
  EXPECT_EQ(signed_by_openssl->stdout_text, token->substr(second_dot + 1));

  // The access key is checked first, so a pair that lacks both names that one. An array is valid
  // JSON but has no members, and a secret key that is a number counts as missing.
  const std::pair<std::string, std::string> refused[] = {
      {"not json", "Kling credential pair is invalid"},
      {R"({"accessKey":""})", "Kling Access Key is missing"},
      {R"(["a","b"])", "Kling Access Key is missing"},
      {R"({"accessKey":"a","secretKey":5})", "Kling Secret Key is missing"},
  };
  for (const auto& [secret, text] : refused) {
    auto failed = kling_auth_token_at(secret, kNow);
    ASSERT_FALSE(failed) << secret;
    EXPECT_EQ(failed.error().message, text);
    EXPECT_EQ(failed.error().kind, AiErrorKind::InvalidRequest);
  }
}

TEST_F(OfficialMedia, KlingTasks) {
  server.answer("/v1/videos/text2video", 200, R"({"code":0,"data":{"task_id":"k-1"}})");
  server.answer("/v1/videos/image2video", 200, R"({"code":0,"data":{"task_id":"k-2"}})");
  // Each row holds the references, the duration, the path the request must go to and the complete
  // body.
  struct Case {
    std::vector<std::string> refs;
    Json duration;
    std::string path;
    Json body;
  };
  // References choose the endpoint: without any it is the text one, which gets the aspect ratio;
  // with some it is the image one, which does not. The first two references become `image` and
  // `image_tail`, and a third is dropped. The duration is sent as text and not clamped, so 99
  // stays `99`, with `5` as the default.
  const Case cases[] = {
      {{}, nullptr, "/v1/videos/text2video",
       {{"model_name", "kling-v3"}, {"prompt", "a cat"}, {"duration", "5"}, {"aspect_ratio", "16:9"}}},
      {{}, 99, "/v1/videos/text2video",
       {{"model_name", "kling-v3"}, {"prompt", "a cat"}, {"duration", "99"}, {"aspect_ratio", "16:9"}}},
      {{"https://r/1"}, 10, "/v1/videos/image2video",
       {{"model_name", "kling-v3"}, {"prompt", "a cat"}, {"duration", "10"}, {"image", "https://r/1"}}},
      {{"https://r/1", "https://r/2", "https://r/3"}, nullptr, "/v1/videos/image2video",
       {{"model_name", "kling-v3"}, {"prompt", "a cat"}, {"duration", "5"}, {"image", "https://r/1"},
        {"image_tail", "https://r/2"}}},
  };
  for (const auto& c : cases) {
    // The part before the slash is removed whatever it says; the body must still name `kling-v3`.
    auto r = request("other/kling-v3", c.duration.is_null() ? Json::object() : Json{{"duration", c.duration}});
    r.aspect_ratio = "16:9";
    if (!c.refs.empty()) r.reference_images = c.refs;
    auto task = kling.submit_task(r);
    ASSERT_TRUE(task) << task.error().text();
    // `/v1/videos/` is 11 characters long, so what remains is the kind, `text2video` or
    // `image2video`. The meta must record it because the poll builds its path from it.
    EXPECT_EQ(std::get<SubmitTask>(*task).meta.value().at("kind"), c.path.substr(11));
    EXPECT_EQ(last_body(c.path), c.body);
    const std::string auth = server.requests(c.path).back().authorization;
    // `eyJ` is how base64 text begins when the encoded JSON starts with a brace and a quote, as a
    // token header does.
    EXPECT_EQ(auth.rfind("Bearer eyJ", 0), 0u);  // a token, never the stored pair
    EXPECT_EQ(auth.find("sk-test"), std::string::npos);
  }
  // Kling reports refusals inside a 200 answer, so the `code` member must be checked as well as
  // the HTTP status.
  server.answer("/v1/videos/text2video", 200, R"({"code":1001,"message":"m"})");
  EXPECT_EQ(kling.submit_task(request("kling/kling-v3")).error().message, "m");
  server.answer("/v1/videos/text2video", 200, R"({"code":0,"data":{}})");
  EXPECT_EQ(kling.submit_task(request("kling/kling-v3")).error().message, "Kling returned no task id");

  // The success word is `succeed`; `succeeded` is unexpected and gives an error. A nonzero code,
  // which makes a submit return an error, settles the task as failed when it comes from a poll.
  const std::pair<std::string, std::string> polls[] = {
      {R"({"code":0,"data":{"task_status":"processing"}})", "running"},
      {R"({"code":0,"data":{"task_status":"succeed","task_result":{"videos":[{"url":"https://k/1.mp4"}]}}})",
       "succeeded: https://k/1.mp4"},
      {R"({"code":0,"data":{"task_status":"succeeded"}})", "error: Provider error: Unexpected Kling task status: succeeded"},
      {R"({"code":1200,"message":"quota"})", "failed: quota"},
      {R"({"code":0,"data":{"task_status":"failed"},"task_status_msg":"nsfw"})", "failed: nsfw"},
      {R"({"code":0,"data":{"task_status":"succeed"}})", "failed: Provider error: Kling returned no video URL"},
  };
  // A meta without a kind polls the text task.
  const Json meta = {{"credentialId", "key-1"}};
  for (const auto& [body, outcome] : polls) {
    server.answer("/v1/videos/text2video/k-1", 200, body);
    EXPECT_EQ(failed_text(kling.get_task_status("k-1", meta)), outcome) << body;
  }
  // The kind is a path segment: nothing but the two kinds gets there.
  server.clear_requests();
  for (Json kind : {Json("../../admin"), Json("image2video/x")}) {
    EXPECT_EQ(failed_text(kling.get_task_status("k-1", Json{{"credentialId", "key-1"}, {"kind", kind}})),
              "failed: Invalid request: Unsupported Kling task kind");
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(OfficialMedia, ASecretChangedBetweenPollsIsUsedNext) {
  const std::string path = "/api/v3/contents/generations/tasks/t";
  server.answer(path, 200, R"({"status":"running"})");
  // A separate id keeps the `key-1` secrets, which the other tests rely on, unchanged in the
  // shared keyring.
  ASSERT_TRUE(save_provider_credential("volcengine", "key-2", "first-secret"));
  const Json meta = {{"credentialId", "key-2"}, {"kind", "video"}, {"providerSettings", Json::object()}};
  (void)ark.get_task_status("t", meta);
  // The provider object stays the same between the two polls, so a secret cached in it at the
  // first poll would show up in the second request.
  ASSERT_TRUE(save_provider_credential("volcengine", "key-2", "second-secret"));
  (void)ark.get_task_status("t", meta);
  const auto requests = server.requests(path);
  // Stops here if the number is wrong, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].authorization, "Bearer first-secret");
  EXPECT_EQ(requests[1].authorization, "Bearer second-secret");
}

}  // namespace
}  // namespace vz
