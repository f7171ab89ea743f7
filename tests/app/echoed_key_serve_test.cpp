// A service that echoes the key it was sent in its 401 body (as several do)
// put that key word for word into the command's answer, the page's events,
// the log and the stored job rows. Through a served host with trace logging:
// generation submits and polls, the account queries, chat and the tool-calling
// gateway, an official media service and a credential check, each refused by
// an echoing loopback service; the key is then nowhere the host wrote.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/text.hpp"
#include "generation/jobs.hpp"
#include "support/host_process.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// With "/" and "+", so that its percent-encoded and JSON-escaped echoes differ
// from it; every form of it, even one with those two dropped, ends in its tail.
const std::string kKey = "sk-echo/Key+0123456789abcdef";
constexpr std::string_view kKeyTail = "0123456789abcdef";

std::string slash_escaped(std::string_view text) { return replace_all(std::string(text), "/", "\\/"); }

// Refuses every request it holds no answer for with a 401 that echoes the key
// it got: alone, with the header it came in, percent-encoded and JSON-escaped.
class EchoingService {
 public:
  EchoingService() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~EchoingService() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(body);
  }
  [[nodiscard]] size_t echoes() const {
    std::lock_guard lock(mutex_);
    return echoes_;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(req.path); it != answers_.end()) {
      res.set_content(it->second, "application/json");
      return;
    }
    ++echoes_;
    std::string sent = req.get_header_value("Authorization");
    if (sent.empty()) sent = req.get_header_value("x-api-key");
    const std::string key = starts_with(sent, "Bearer ") ? sent.substr(7) : sent;
    Json error = {{"message", "Incorrect API key provided: " + key + " (header: " + sent + ")"},
                  {"type", "invalid_request_error"},
                  {"code", key}};
    std::string body = Json{{"error", error}, {"sent", percent_encode_component(key)}}.dump();
    body.pop_back();
    body += R"(,"escaped":")" + slash_escaped(key) + "\"}";
    res.status = 401;
    res.set_content(body, "application/json");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  size_t echoes_ = 0;
};

// The page's event stream, read until the host ends.
class EventTap {
 public:
  EventTap(int port, const std::string& secret) {
    thread_ = std::thread([this, port, secret] {
      httplib::Client client("127.0.0.1", port);
      client.Get("/events", {{"X-Vz-Session", secret}}, [this](const char* data, size_t n) {
        std::lock_guard lock(mutex_);
        text_.append(data, n);
        changed_.notify_all();
        return true;
      });
    });
  }
  ~EventTap() { thread_.join(); }
  // Waits until the stream holds `needle` `times` times.
  void await(std::string_view needle, size_t times) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return occurrences(needle) >= times; });
  }
  [[nodiscard]] std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  size_t occurrences(std::string_view needle) const {
    size_t n = 0;
    for (size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++n;
    return n;
  }
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

// Whether `text` holds the key in any form.
bool leaks(const std::string& text) { return text.find(kKeyTail) != std::string::npos; }

TEST(EchoedKeyServe, TheKeyAServiceEchoesIsNowhereTheHostWrote) {
  test::TempHome home;
  test::KeyringSession keyring;
  ASSERT_TRUE(keyring.running());
  EchoingService service;
  // A failed task whose reason repeats the key, in a 200 answer.
  service.answer("/v1/skills/task-status", R"({"task_id":8,"is_final":true,"state":"failed","error":"refused for )" +
                                               kKey + R"("})");
  // DeepSeek takes the key for its balance and models; only its chat refuses.
  service.answer("/user/balance", R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"1",)"
                                  R"("granted_balance":"0","topped_up_balance":"1"}]})");
  service.answer("/models", R"({"data":[{"id":"deepseek-v4-flash"}]})");

  // Jobs an earlier run left running: one polled by its media status, one by the task status.
  ASSERT_TRUE(insert_generation_job(
      {"img-poll", "quorin", "running", true, std::string("7"), std::string(R"({"use_media_status":true})")}));
  ASSERT_TRUE(insert_generation_job({"img-failed", "quorin", "running", true, std::string("8")}));
  ASSERT_TRUE(insert_generation_job({"tts-8", "quorin", "running", true, std::string("8")}));

  auto env = keyring.env();
  env["HOME"] = home.path("home");
  env["TMPDIR"] = home.path("tmp");
  env["SPDLOG_LEVEL"] = "trace";
  env["VZ_PLATFORM_API_ORIGIN"] = service.origin();
  env["VZ_DEEPSEEK_API_ORIGIN"] = service.origin();
  env["VZ_VOLCENGINE_ARK_ORIGIN"] = service.origin();
  test::HostProcess host(env);
  const std::string secret = host.session_secret();
  auto events = std::make_unique<EventTap>(host.port(), secret);
  ASSERT_EQ(host.invoke(secret, "set_api_key", {{"provider", "quorin"}, {"apiKey", kKey}}).status, 200);
  for (const char* provider : {"deepseek", "volcengine"}) {
    ASSERT_EQ(host.invoke(secret, "save_provider_credential",
                          {{"providerId", provider}, {"credentialId", "key-1"}, {"secret", kKey}})
                  .status,
              200);
  }

  const Json message = Json::array({{{"role", "user"}, {"content", "hi"}}});
  const Json chat = {{"model", "gpt-5.6-luna"}, {"messages", message}};
  const Json tools = {
      {"model", "gpt-5.6-luna"}, {"messages", message}, {"tools", Json::array()}, {"protocol", "chat-completions"}};
  struct Case {
    std::string cmd;
    Json args;
    std::string shown;  // how the answer begins: the fixed text before the service's part
  };
  const std::vector<Case> cases = {
      {"submit_generate_image_job",
       {{"request", {{"prompt", "p"}, {"model", "quorin/nano-banana-2"}, {"size", "1K"}, {"aspect_ratio", "1:1"}}}},
       "Provider error: API failed 401 Unauthorized: "},
      {"submit_generate_video_job",
       {{"request",
         {{"prompt", "p"}, {"model", "grok-video-3"}, {"size", "720P"}, {"aspect_ratio", "16:9"}, {"duration", "5"}}}},
       "Video generate API error (401 Unauthorized): "},
      {"submit_generate_tts_job",
       {{"request", {{"prompt", "hi"}, {"model", "gemini-3.1-flash-tts-preview"}, {"voice_id", "Aoede"}}}},
       "TTS generate API error (401 Unauthorized): "},
      {"fetch_account_balance", {{"apiKey", kKey}}, "Balance API error (401 Unauthorized): "},
      {"list_platform_models", {{"apiKey", kKey}, {"modelType", nullptr}}, "Models API error (401 Unauthorized): "},
      {"submit_feedback",
       {{"apiKey", kKey}, {"request", {{"type", "bug"}, {"question", "q"}, {"endpoint", nullptr}, {"context", nullptr}}}},
       "Feedback API error (401 Unauthorized): "},
      {"fetch_chat_usage", {{"apiKey", kKey}, {"detail", nullptr}, {"limit", nullptr}, {"model", nullptr}},
       "Usage API error (401 Unauthorized): "},
      {"chat_completion", {{"apiKey", kKey}, {"request", chat}, {"providerId", nullptr}, {"credentialId", nullptr}},
       "API error (401 Unauthorized): "},
      {"chat_completion_stream",
       {{"apiKey", kKey}, {"request", chat}, {"providerId", nullptr}, {"credentialId", nullptr}},
       "API error (401 Unauthorized): "},
      {"chat_completion_stream",
       {{"apiKey", ""},
        {"request", {{"model", "deepseek-v4-flash"}, {"messages", message}}},
        {"providerId", "deepseek"},
        {"credentialId", "key-1"}},
       "API error (401 Unauthorized): "},
      {"native_tool_chat_completion", {{"apiKey", kKey}, {"request", tools}}, "API error (401 Unauthorized): "},
      {"agent_tool_chat_completion_stream", {{"apiKey", kKey}, {"request", tools}, {"requestId", nullptr}},
       "API error (401 Unauthorized): "},
      {"submit_generate_image_job",
       {{"request",
         {{"prompt", "p"},
          {"model", "volcengine/doubao-seedream-5-0-260128"},
          {"size", "2048x2048"},
          {"aspect_ratio", "1:1"},
          {"extra_params", {{"__credential_id", "key-1"}}}}}},
       "Provider error: Volcengine image generation failed with HTTP 401 Unauthorized: "},
  };
  for (const auto& c : cases) {
    const auto answer = host.invoke(secret, c.cmd, c.args);
    EXPECT_NE(answer.status, 200) << c.cmd;
    const std::string text = answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    EXPECT_EQ(text.rfind(c.shown, 0), 0u) << c.cmd << ": " << text;
    EXPECT_NE(text.find("Incorrect API key provided: *** (header: ***)"), std::string::npos) << c.cmd << ": " << text;
    EXPECT_FALSE(leaks(text)) << c.cmd << ": " << text;
  }

  // Polls: a refused poll says why, and a task that failed with the key in its reason keeps it out of the row.
  struct Poll {
    std::string cmd;
    std::string job;
    std::string status;
    std::string error;
  };
  const std::vector<Poll> polls = {
      {"get_generate_image_job", "img-poll", "running", "Provider error: Poll failed 401 Unauthorized: "},
      {"get_generate_image_job", "img-failed", "failed", "refused for ***"},
      {"get_generate_tts_job", "tts-8", "failed", "refused for ***"},
  };
  for (const auto& p : polls) {
    const auto answer = host.invoke(secret, p.cmd, {{"jobId", p.job}});
    ASSERT_EQ(answer.status, 200) << p.job << ": " << answer.value.dump();
    EXPECT_EQ(answer.value.at("status"), p.status) << p.job;
    EXPECT_EQ(answer.value.at("error").get<std::string>().rfind(p.error, 0), 0u) << p.job << ": " << answer.value.dump();
    EXPECT_FALSE(leaks(answer.value.dump())) << p.job;
  }

  // The credential check reads its tool probe's refusal, whose code was the key.
  const auto check = host.invoke(secret, "check_provider_credential",
                                 {{"providerId", "deepseek"}, {"credentialId", "key-1"}, {"providerSettings", nullptr}});
  ASSERT_EQ(check.status, 200) << check.value.dump();
  EXPECT_EQ(check.value.at("state"), "connected");
  EXPECT_EQ(check.value.at("agentToolProbes").at(0).at("reason"), "first-request-http-401");
  EXPECT_FALSE(leaks(check.value.dump())) << check.value.dump();

  // Both streams ended with an error chunk that the page saw.
  events->await("API error (401 Unauthorized)", 3);
  host.terminate();
  const std::string seen = events->text();
  events.reset();
  EXPECT_FALSE(leaks(seen)) << seen;
  EXPECT_GE(service.echoes(), cases.size());

  // Nothing the host wrote holds the key: the log (trace on), the job rows, every other file.
  bool log_seen = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = test::read_file(entry.path().string());
    if (entry.path().filename().string().find(".log") != std::string::npos) {
      log_seen = log_seen || bytes.find("Chat stream API rejected request") != std::string::npos;
    }
    EXPECT_FALSE(leaks(bytes)) << entry.path();
  }
  EXPECT_TRUE(log_seen);
  const auto row = load_generation_job("img-failed");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->error, "refused for ***");
}

}  // namespace
}  // namespace vz
