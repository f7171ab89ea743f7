// A round of the page's polls sent as one command, against a loopback platform.
#include "generation/job_polls.hpp"

#include <gtest/gtest.h>

#include "ai/providers/quorin/quorin_provider.hpp"
#include "generation/commands.hpp"
#include "generation/direct_polls.hpp"
#include "generation/image_jobs.hpp"
#include "generation/provider_key.hpp"
#include "platform/app_handle.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

constexpr const char* kTaskStatus = "/v1/skills/task-status";

// Holds one provider that can give its key and one that cannot, so a single batch can mix jobs
// that succeed with a job that fails.
struct BatchWorld : test::PlatformWorld {
  BatchWorld() {
    registry.register_provider(std::make_shared<QuorinProvider>());
    registry.register_provider(provider_registry().provider_by_id("kling"));
    (void)set_api_key(registry, "quorin", "key-p");
  }
  // Every row gets the same task id, so one scripted platform answer serves all of them. The
  // status and the provider decide how far a poll gets.
  void job(const std::string& id, std::string status = "running", std::string provider = "quorin") {
    ASSERT_TRUE(insert_generation_job(NewGenerationJob{id, std::move(provider), std::move(status), true, "88"}));
  }
  ProviderRegistry registry;
};

// What the job's own command answers, in the form of a batch answer.
std::string single_answer(const ProviderRegistry& registry, const GenerationJobPoll& poll) {
  // Starts as an error so that a kind none of the lines below knows still returns something
  // defined. The "sound" poll is compared with its own text and does not come through here.
  Result<GenerationJobSnapshot> s = fail("unknown kind");
  if (poll.kind == "image") s = refresh_generation_job(registry, poll.job_id);
  if (poll.kind == "video") s = poll_platform_job(registry, DirectPollKind::Video, poll.job_id);
  if (poll.kind == "music") s = poll_platform_job(registry, DirectPollKind::Music, poll.job_id);
  if (poll.kind == "tts") s = poll_platform_job(registry, DirectPollKind::Tts, poll.job_id);
  return s ? write_json(encode_json(*s)) : "error: " + s.error();
}

// An answer with neither a snapshot nor an error prints as "(none)", so the comparison fails
// readably instead of reading an empty optional.
std::string batch_answer(const GenerationJobPollAnswer& a) {
  return a.snapshot ? write_json(encode_json(*a.snapshot)) : "error: " + a.error.value_or("(none)");
}

TEST(JobPolls, EachJobAnswersWhatItsOwnCommandAnswersInOrder) {
  BatchWorld w;
  w.platform.answer(kTaskStatus, 200, R"({"task_id":88,"state":"running","is_final":false})");
  w.job("video-running");
  w.job("image-done", "succeeded");
  w.job("speech-other-provider", "running", "kling");
  // One of each: a job the platform is asked about, a finished row, a provider without a key, a
  // missing row and an unknown kind. The last entry repeats the first, because a batch may name a
  // job twice and must answer both places.
  const std::vector<GenerationJobPoll> polls = {
      {"video", "video-running"}, {"image", "image-done"},  {"tts", "speech-other-provider"},
      {"music", "no-such-job"},   {"sound", "video-running"}, {"video", "video-running"},
  };
  auto answers = poll_generation_jobs(w.registry, polls);
  ASSERT_TRUE(answers) << answers.error();
  ASSERT_EQ(answers->size(), polls.size());
  for (size_t i = 0; i < polls.size(); ++i) {
    EXPECT_EQ((*answers)[i].job_id, polls[i].job_id);
    // The single command can run after the batch and still be compared, because no poll here
    // changes an outcome: the platform keeps saying running, and the other jobs are finished,
    // missing or refused before they are asked.
    const std::string expected = polls[i].kind == "sound" ? "error: Unknown generation job kind: sound"
                                                          : single_answer(w.registry, polls[i]);
    EXPECT_EQ(batch_answer((*answers)[i]), expected) << polls[i].kind << " " << polls[i].job_id;
  }
  // The failure stays in the answer of its own job, and the batch as a whole still succeeds.
  EXPECT_EQ((*answers)[2].error, "Provider error: Provider 'kling' does not support getting API key");
  EXPECT_EQ((*answers)[3].snapshot->status, "not_found");
}

TEST(JobPolls, MoreJobsThanLanesAreAllPolledOnce) {
  BatchWorld w;
  w.platform.answer(kTaskStatus, 200, R"({"task_id":88,"state":"running","is_final":false})");
  std::vector<GenerationJobPoll> polls;
  // 23 jobs do not divide evenly among 4 lanes: five full rounds leave three over, so the uneven
  // end is covered too.
  for (int i = 0; i < 23; ++i) {
    w.job("v" + std::to_string(i));
    polls.push_back({"video", "v" + std::to_string(i)});
  }
  auto answers = poll_generation_jobs(w.registry, polls, /*lanes=*/4);
  ASSERT_TRUE(answers) << answers.error();
  ASSERT_EQ(answers->size(), polls.size());
  for (size_t i = 0; i < polls.size(); ++i) {
    // The lanes may finish in any order, but the answers must stand in the order of the polls.
    EXPECT_EQ((*answers)[i].job_id, polls[i].job_id);
    ASSERT_TRUE((*answers)[i].snapshot) << (*answers)[i].error.value_or("");
    EXPECT_EQ((*answers)[i].snapshot->status, "running");
  }
  // One request per job, 23 in all, so no job was skipped and none was taken by two lanes. This
  // has to come before the resize below, which changes polls.size().
  EXPECT_EQ(w.platform.count(kTaskStatus), polls.size());

  // Fills the list up to 501 with copies of the first poll. One above the limit refuses the whole
  // command; the list is not cut to fit.
  polls.resize(kMaxPollsPerCommand + 1, polls.front());
  EXPECT_EQ(poll_generation_jobs(w.registry, polls).error(),
            "Too many generation jobs in one poll: 501 (at most 500)");
}

TEST(JobPolls, TheCommandReadsThePageArgumentsAndAnswersSnapshotOrError) {
  BatchWorld w;
  w.job("image-done", "succeeded");
  const CommandRow* row = nullptr;
  // Kept in a named variable because row points into it; the pointer would dangle if the table
  // were a temporary of the loop.
  const auto rows = generation_commands();
  for (const auto& r : rows) {
    if (r.name == "get_generation_jobs") row = &r;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, CommandKind::Async);
  AppHandle app;
  // Neither poll needs the platform: the first row is already finished and the second kind is
  // unknown. So the test is about reading the arguments and writing the answer.
  const Json args = {{"polls", Json::array({{{"kind", "image"}, {"jobId", "image-done"}}, {{"kind", "x"}, {"jobId", "j"}}})}};
  Answer a = row->run(app, InvokeBody{args});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value[0]["jobId"], "image-done");
  EXPECT_EQ(a.value[0]["snapshot"]["status"], "succeeded");
  // An answer carries either a snapshot or an error, and the key that does not apply is left out
  // rather than written as null.
  EXPECT_FALSE(a.value[0].contains("error"));
  EXPECT_EQ(a.value[1], Json({{"jobId", "j"}, {"error", "Unknown generation job kind: x"}}));
  // A missing kind means the arguments cannot be read, which fails the whole command. An unknown
  // kind, as above, fails only its own entry.
  EXPECT_FALSE(row->run(app, InvokeBody{Json{{"polls", Json::array({{{"jobId", "j"}}})}}}).ok);
}

}  // namespace
}  // namespace vz
