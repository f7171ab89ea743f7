// Official media jobs through a served host: keys saved in a real keyring,
// vendors on loopback, the task finished by a later host process.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_platform.hpp"
#include "support/host_process.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// Kling's credential is two keys in one JSON text, saved whole as the secret. The log search at
// the end therefore looks for both halves.
constexpr const char* kKlingPair = R"({"accessKey":"ak-serve","secretKey":"sk-serve-secret"})";

TEST(OfficialJobsServe, KeyringKeysJobsAndARestart) {
  test::TempHome home;
  test::KeyringSession keyring;
  ASSERT_TRUE(keyring.running());
  test::FakePlatform vendor;
  // The port follows the last colon, as the scheme has a colon of its own: an origin ending in
  // ":4321" gives "4321".
  const std::string port = vendor.origin().substr(vendor.origin().rfind(':') + 1);
  // Both hosts get this same environment, so the later one finds the keyring, home and vendor
  // origins that the first one used.
  auto env = keyring.env();
  env["HOME"] = home.path("home");
  env["TMPDIR"] = home.path("tmp");
  env["VZ_KLING_ORIGIN"] = vendor.origin();
  // This origin has a host name rather than a bare address because the workspace id goes in front
  // of it as a further label, which the Host check near the end looks for.
  env["VZ_DASHSCOPE_CN_BEIJING_ORIGIN"] = "http://cn-beijing.localhost:" + port;

  // The two job ids are declared outside the block because they are all the test itself hands from
  // the first host to the later one.
  std::string kling_job;
  std::string wan_job;
  {
    test::HostProcess host(env);
    const std::string secret = host.session_secret();
    ASSERT_EQ(host.invoke(secret, "save_provider_credential",
                          {{"providerId", "kling"}, {"credentialId", "key-1"}, {"secret", kKlingPair}})
                  .status,
              200);
    ASSERT_EQ(host.invoke(secret, "save_provider_credential",
                          {{"providerId", "dashscope"}, {"credentialId", "key-1"}, {"secret", "ds-serve-secret"}})
                  .status,
              200);

    vendor.answer("/v1/videos/text2video", 200, R"({"code":0,"data":{"task_id":"k-77"}})");
    // The status path ends in the task id from the submit answer, so a poll reaches this answer
    // only if the host kept "k-77".
    vendor.answer("/v1/videos/text2video/k-77", 200, R"({"code":0,"data":{"task_status":"processing"}})");
    // The document's own duration is not the video length; only the extra parameter is.
    const Json kling_request = {{"prompt", "a fox"},         {"model", "kling/kling-v3"}, {"size", ""},
                                {"aspect_ratio", "9:16"},    {"duration", "12"},
                                {"extra_params", {{"__credential_id", "key-1"}}}};
    auto submitted = host.invoke(secret, "submit_generate_image_job", {{"request", kling_request}});
    ASSERT_EQ(submitted.status, 200) << submitted.value.dump();
    kling_job = submitted.value.get<std::string>();
    // The extra parameters name no duration, so the vendor is sent "5", as text, and not the "12"
    // of the request.
    EXPECT_EQ(parse_json(vendor.requests("/v1/videos/text2video").back().body)->at("duration"), "5");
    EXPECT_EQ(host.invoke(secret, "get_generate_image_job", {{"jobId", kling_job}}).value.at("status"), "running");

    vendor.answer("/api/v1/services/aigc/video-generation/video-synthesis", 200, R"({"output":{"task_id":"w-5"}})");
    vendor.answer("/api/v1/tasks/w-5", 200, R"({"output":{"task_status":"RUNNING"}})");
    // Here the duration does stand among the extra parameters, and the workspace id travels in the
    // provider settings beside it.
    const Json wan_request = {
        {"prompt", "a river"}, {"model", "dashscope/wan2.7-t2v"}, {"size", "720P"}, {"aspect_ratio", "16:9"},
        {"extra_params",
         {{"__credential_id", "key-1"}, {"duration", 3}, {"__provider_settings", {{"workspaceId", "llm-serve"}}}}}};
    auto wan = host.invoke(secret, "submit_generate_image_job", {{"request", wan_request}});
    ASSERT_EQ(wan.status, 200) << wan.value.dump();
    wan_job = wan.value.get<std::string>();
    EXPECT_EQ(host.invoke(secret, "get_generate_image_job", {{"jobId", wan_job}}).value.at("status"), "running");
  }

  // A new process finishes the older one's tasks from the stored id and meta alone.
  vendor.answer("/v1/videos/text2video/k-77", 200,
                R"({"code":0,"data":{"task_status":"succeed","task_result":{"videos":[{"url":"https://k/77.mp4"}]}}})");
  // The same path said RUNNING to the first host; from here on the task counts as finished and
  // carries its video address.
  vendor.answer("/api/v1/tasks/w-5", 200, R"({"output":{"task_status":"SUCCEEDED","video_url":"https://w/5.mp4"}})");
  test::HostProcess later(env);
  const std::string secret = later.session_secret();
  auto done = later.invoke(secret, "get_generate_image_job", {{"jobId", kling_job}});
  EXPECT_EQ(done.value.at("status"), "succeeded") << done.value.dump();
  EXPECT_EQ(done.value.at("result"), "https://k/77.mp4");
  auto wan_done = later.invoke(secret, "get_generate_image_job", {{"jobId", wan_job}});
  EXPECT_EQ(wan_done.value.at("result"), "https://w/5.mp4") << wan_done.value.dump();
  // The list holds the polls of both hosts, and its last entry is the later one's. That host was
  // given only a job id, so the right workspace and key in this poll must come from what was
  // stored.
  const auto polls = vendor.requests("/api/v1/tasks/w-5");
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls.back().headers.find("Host")->second, "llm-serve.cn-beijing.localhost:" + port);
  EXPECT_EQ(polls.back().authorization, "Bearer ds-serve-secret");
  // The host writes out its queued log lines when it is terminated, so this has to come before the
  // files are read.
  later.terminate();

  // Neither a secret nor a token reaches the log.
  std::string logs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path("tmp"))) {
    if (entry.is_regular_file() && entry.path().string().find("logs") != std::string::npos) {
      logs += test::read_file(entry.path().string());
    }
  }
  // Without this check the search below would pass on an empty text and prove nothing.
  EXPECT_FALSE(logs.empty());
  // The last entry is only a prefix, so a token is caught without its full text being known.
  for (const char* secret : {"sk-serve-secret", "ds-serve-secret", "ak-serve", "eyJ"}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace vz
