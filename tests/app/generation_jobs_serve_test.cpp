// Generation jobs across a real restart: rows left by an earlier process are
// answered by a new host process through its channel.
#include <gtest/gtest.h>

#include "generation/jobs.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

TEST(GenerationJobsServe, ANewProcessFinishesWhatTheOldOneLeft) {
  test::TempHome home;
  // What an earlier run left behind.
  ASSERT_TRUE(insert_generation_job(NewGenerationJob{"left-running", "quorin", "running", false}));
  ASSERT_TRUE(insert_generation_job(
      NewGenerationJob{"done", "quorin", "succeeded", true, std::nullopt, std::nullopt, std::string("https://img")}));

  test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}});
  const std::string secret = host.session_secret();
  auto interrupted = host.invoke(secret, "get_generate_image_job", Json{{"jobId", "left-running"}});
  ASSERT_EQ(interrupted.status, 200) << interrupted.value.dump();
  EXPECT_EQ(interrupted.value.at("status"), "failed");
  EXPECT_EQ(interrupted.value.at("error"), "job interrupted by app restart");
  EXPECT_EQ(host.invoke(secret, "get_generate_video_job", Json{{"jobId", "done"}}).value.at("result"), "https://img");
  EXPECT_EQ(host.invoke(secret, "get_generate_tts_job", Json{{"jobId", "nobody"}}).value.at("status"), "not_found");
  EXPECT_EQ(host.invoke(secret, "list_models", Json::object()).value.size(), 8u);
  EXPECT_EQ(host.invoke(secret, "cleanup_old_generation_jobs", Json{{"daysToKeep", nullptr}}).value, 0);

  // Argument errors come from the command layer before any body runs.
  const Json bad_request = {{"request", {{"prompt", "p"}, {"model", "m"}, {"size", ""}, {"aspect_ratio", nullptr}}}};
  auto refused = host.invoke(secret, "submit_generate_image_job", bad_request);
  EXPECT_EQ(refused.value,
            "invalid args `request` for command `submit_generate_image_job`: invalid type: null, expected a string");
  auto short_array = host.invoke(secret, "generate_image", Json{{"request", Json::array({"p", "m", "", ""})}});
  EXPECT_EQ(short_array.value, "invalid args `request` for command `generate_image`: invalid length 4, expected "
                               "struct GenerateRequestDto with 7 elements");
  EXPECT_EQ(host.invoke(secret, "set_api_key", Json{{"provider", "kling"}, {"apiKey", "k"}}).value,
            "Provider error: Provider 'kling' does not support API key configuration");
  EXPECT_EQ(host.invoke(secret, "set_api_key", Json{{"provider", "quorin"}, {"apiKey", "k"}}).value, nullptr);

  // The row stays failed for every later poll and the file holds it.
  EXPECT_EQ(load_generation_job("left-running")->value().error, "job interrupted by app restart");
}

}  // namespace
}  // namespace vz
