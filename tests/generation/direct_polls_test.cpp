// Video, music and speech polls against a loopback platform.
#include "generation/direct_polls.hpp"

#include <gtest/gtest.h>

#include "ai/providers/quorin/quorin_provider.hpp"
#include "generation/provider_key.hpp"
#include "ai/platform_api.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

constexpr const char* kTaskStatus = "/v1/skills/task-status";

// Registers a fresh quorin provider next to the kling one taken from provider_registry(), so a
// test can have rows of a provider that hands out an API key and of one that does not. The key set
// here is the one the requests must carry as their bearer token.
struct PollWorld : test::PlatformWorld {
  PollWorld() {
    registry.register_provider(std::make_shared<QuorinProvider>());
    registry.register_provider(provider_registry().provider_by_id("kling"));
    (void)set_api_key(registry, "quorin", "key-p");
  }
  // Inserts a resumable running row. The default task id matches the task_id in most of the
  // scripted answers, and std::nullopt makes a row that has no task to ask about. ASSERT_TRUE
  // leaves only this helper when it fails, so the calling test still runs on.
  void running(const std::string& id, std::string provider = "quorin", std::optional<std::string> task = "88") {
    ASSERT_TRUE(insert_generation_job(NewGenerationJob{id, std::move(provider), "running", true, std::move(task)}));
  }
  // Reads through a connection of its own, so it shows what is in the file and not what a snapshot
  // says. The row must exist, because the result is dereferenced unchecked.
  int64_t updated_at(const std::string& id) {
    auto db = Db::open(*generation_jobs_db_path());
    return *db->query_int64("SELECT updated_at FROM ai_generation_jobs WHERE job_id = ?1", id);
  }
  // Sets the time back to 1, so a later touch shows as a value above 1 without the test having to
  // sleep between two clock readings.
  void age(const std::string& id) {
    auto db = Db::open(*generation_jobs_db_path());
    ASSERT_TRUE(db->execute("UPDATE ai_generation_jobs SET updated_at = 1 WHERE job_id = ?1", id));
  }
  ProviderRegistry registry;
};

// Folds success and failure into one string, so a single comparison covers key order, nulls and
// number format, and a failure prints its message.
std::string text(const Result<GenerationJobSnapshot>& s) { return s ? write_json(encode_json(*s)) : "error: " + s.error(); }

TEST(DirectPolls, FinalAnswersAreStoredWithTheirSettlement) {
  PollWorld w;
  struct Case {
    DirectPollKind kind;
    std::string answer;
    std::string snapshot_tail;  // after "job_id":"j",
  };
  // The first case covers the clean-up of settlement values: cost -1 and refunded_amount -2 become
  // null, " g " is trimmed to "g" and 5 is written as 5.0. The music case shows that a cancelled
  // task counts as failed and that a missing error gets a default text naming the kind.
  const std::vector<Case> cases = {
      {DirectPollKind::Video,
       R"({"task_id":88,"state":"success","is_final":true,"result_url":"https://v","cost":-1,"channel_group":" g ","duration_seconds":5,"refunded":false,"refunded_amount":-2})",
       R"("status":"succeeded","result":"https://v","error":null,"cost":null,"channel_group":"g","duration_seconds":5.0,"refunded":false,"refunded_amount":null})"},
      {DirectPollKind::Video, R"({"task_id":88,"state":"failed","is_final":true,"error":"","cost":0.5})",
       R"("status":"failed","result":null,"error":"Video generation failed","cost":0.5,"channel_group":null,"duration_seconds":null,"refunded":null,"refunded_amount":null})"},
      {DirectPollKind::Music, R"({"task_id":88,"state":"cancelled","is_final":true})",
       R"("status":"failed","result":null,"error":"Music generation failed","cost":null,"channel_group":null,"duration_seconds":null,"refunded":null,"refunded_amount":null})"},
      {DirectPollKind::Tts, R"({"task_id":88,"state":"failed","is_final":true,"error":"voice gone","refunded":true,"refunded_amount":0.3})",
       R"("status":"failed","result":null,"error":"voice gone","cost":null,"channel_group":null,"duration_seconds":null,"refunded":true,"refunded_amount":0.3})"},
      // A success without a result address is stored as a failure with that reason.
      {DirectPollKind::Video, R"({"task_id":88,"state":"success","is_final":true,"cost":1})",
       R"("status":"failed","result":null,"error":"Missing result_url","cost":1.0,"channel_group":null,"duration_seconds":null,"refunded":null,"refunded_amount":null})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every case needs its own id: job_id is the primary key, and a row that has already ended
    // would be answered from the store and never see the new answer.
    const std::string id = "j" + std::to_string(n++);
    w.running(id);
    w.platform.answer(kTaskStatus, 200, c.answer);
    auto s = poll_platform_job(w.registry, c.kind, id);
    EXPECT_EQ(text(s), R"({"job_id":")" + id + R"(",)" + c.snapshot_tail) << c.answer;
    // The stored row gives the same snapshot.
    EXPECT_EQ(text(poll_platform_job(w.registry, c.kind, id)), text(s));
  }
  EXPECT_EQ(w.platform.requests(kTaskStatus).back().target, "/v1/skills/task-status?task_id=88");
  EXPECT_EQ(w.platform.requests(kTaskStatus).back().authorization, "Bearer key-p");
  // Five cases are polled twice each, ten polls in all, and only the first poll of each may reach
  // the platform.
  EXPECT_EQ(w.platform.count(kTaskStatus), cases.size());  // terminal rows are not asked again
}

TEST(DirectPolls, RunningAnswers) {
  PollWorld w;
  w.running("v");
  w.age("v");
  w.platform.answer(kTaskStatus, 200, R"({"task_id":88,"state":"running","is_final":false})");
  EXPECT_EQ(poll_platform_job(w.registry, DirectPollKind::Video, "v")->status, "running");
  // A poll that finds the task still running also touches the row, here from 1 to the present.
  EXPECT_GT(w.updated_at("v"), 1);

  // An error status keeps the job running but says why, instead of polling silently for ever.
  w.age("v");
  w.platform.answer(kTaskStatus, 401, "bad key");
  auto refused = poll_platform_job(w.registry, DirectPollKind::Video, "v");
  EXPECT_EQ(refused->status, "running");
  // The reason travels only in this snapshot. The stored status stays running, so the next poll
  // asks the platform again.
  EXPECT_EQ(refused->error, "Video status API error (401 Unauthorized): bad key");
  EXPECT_GT(w.updated_at("v"), 1);
  EXPECT_EQ(load_generation_job("v")->value().status, "running");

  // An unreadable answer fails the command and leaves the row alone.
  w.age("v");
  // The first character takes three bytes in UTF-8. The message keeps 100 characters, that one
  // plus 99 of the 150 x's; a cut by bytes would keep only 97 of them and could split a character.
  const std::string long_body = "前" + std::string(150, 'x');
  w.platform.answer(kTaskStatus, 200, long_body);
  // The row does not record a kind: the same job was polled as video above, and the kind passed
  // here only chooses the word "music" in the message.
  EXPECT_EQ(poll_platform_job(w.registry, DirectPollKind::Music, "v").error(),
            "Failed to parse music status response: expected value at line 1 column 1 (raw: 前" + std::string(99, 'x') + ")");
  // Still 1, so the failed read did not touch the row as the two running answers did.
  EXPECT_EQ(w.updated_at("v"), 1);
}

TEST(DirectPolls, RowsThatAreNotAsked) {
  PollWorld w;
  EXPECT_EQ(poll_platform_job(w.registry, DirectPollKind::Tts, "none")->status, "not_found");
  w.running("no-task", "quorin", std::nullopt);
  EXPECT_EQ(poll_platform_job(w.registry, DirectPollKind::Video, "no-task")->error, "missing external task id");
  // Video and music rows of another provider are refreshed through it; speech rows are not.
  // A row without task meta can never name its key: it ends failed instead of polling for ever.
  w.running("k", "kling");
  auto settled = poll_platform_job(w.registry, DirectPollKind::Video, "k");
  EXPECT_EQ(settled->status, "failed");
  EXPECT_EQ(settled->error, "Invalid request: Task credential metadata is missing");
  w.running("k2", "kling");
  // For speech the poll asks the row's own provider for an API key before anything else can
  // happen, and kling has none to give, so the command fails and no refresh is tried.
  EXPECT_EQ(poll_platform_job(w.registry, DirectPollKind::Tts, "k2").error(),
            "Provider error: Provider 'kling' does not support getting API key");
  // None of the four polls above, including the two on kling rows, got as far as the task status
  // address.
  EXPECT_EQ(w.platform.count(kTaskStatus), 0u);

  // A task id with reserved characters must be escaped in the query: "&" becomes %26 and the space
  // becomes "+". Left as it is, the "&" would end task_id after "a" and start another parameter.
  w.running("odd", "quorin", "a&b c");
  w.platform.answer(kTaskStatus, 200, R"({"task_id":1,"state":"running","is_final":false})");
  (void)poll_platform_job(w.registry, DirectPollKind::Video, "odd");
  EXPECT_EQ(w.platform.requests(kTaskStatus).back().target, "/v1/skills/task-status?task_id=a%26b+c");

  // Nothing is expected to listen at this origin, so the request itself fails. That is an error of
  // the command, unlike an HTTP error status, which gives a running snapshot. It comes last
  // because later polls here would no longer reach the loopback platform. rfind from position 0
  // tests only the start, since the rest depends on the transport.
  set_platform_api_origin("http://127.0.0.1:1");
  EXPECT_EQ(poll_platform_job(w.registry, DirectPollKind::Tts, "odd").error().rfind("Failed to poll TTS status: ", 0), 0u);
}

}  // namespace
}  // namespace vz
