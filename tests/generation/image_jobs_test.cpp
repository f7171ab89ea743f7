// Image jobs and the refresh, on a real projects.db and a loopback platform;
// a "restart" is a fresh store on the same file with an empty running set.
#include "generation/image_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ai/providers/quorin/quorin_provider.hpp"
#include "generation/provider_key.hpp"
#include "support/fake_platform.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

constexpr const char* kGenerate = "/v1/media/generate";
constexpr const char* kMediaStatus = "/v1/media/status";
constexpr const char* kTaskStatus = "/v1/skills/task-status";

// Only the prompt and the model are set. The model name is what steers the choice of provider in
// these tests.
GenerateRequestDto request(std::string model) {
  GenerateRequestDto r;
  r.prompt = "p";
  r.model = std::move(model);
  return r;
}

std::string snapshot_text(const Result<GenerationJobSnapshot>& s) {
  return s ? write_json(encode_json(*s)) : "error: " + s.error();
}

// A provider whose answers the test scripts.
class ScriptedProvider : public AiProvider {
 public:
  std::string provider_id = "scripted";
  // Chooses the path of a job: true goes through submit_task() and later get_task_status() calls,
  // false runs generate() in the background.
  bool resumable = true;
  // By default a submission is already complete. Tests that need a running row replace this with a
  // SubmitTask that carries a task id.
  AiResult<SubmitOutcome> submit = SubmitOutcome{SubmitCompleted{"https://done"}};
  AiResult<TaskStatus> status = TaskStatus{task_status::Running{}};
  AiResult<std::string> generated = std::string("https://generated");
  // Lets a test prove that a refresh was answered from the row, by finding this still at 0. It is
  // atomic because the provider can be called from another thread.
  std::atomic<int> status_calls{0};
  // generate() waits until released.
  std::mutex mutex;
  std::condition_variable cv;
  // Starts true, so generate() returns at once unless a test lowers it first. It is read and
  // written under the mutex.
  bool released = true;

  std::string id() const override { return provider_id; }
  bool supports_model(std::string_view model) const override { return model == "scripted/m"; }
  std::vector<std::string> available_models() const override { return {"scripted/m"}; }
  bool supports_resumable() const override { return resumable; }
  AiResult<SubmitOutcome> submit_task(GenerateRequestDto) override { return submit; }
  AiResult<TaskStatus> get_task_status(const std::string&, const std::optional<Json>&) override {
    ++status_calls;
    return status;
  }
  AiResult<std::string> generate(GenerateRequestDto) override {
    std::unique_lock lock(mutex);
    // The predicate is checked before the first sleep as well, so a release that comes before this
    // thread waits is not lost. The answer is copied only afterwards, which lets a test change it
    // while generate() is held here.
    cv.wait(lock, [this] { return released; });
    return generated;
  }
};

// The registry and the scripted member share one provider object, so a test can change its answers
// after it has been registered. Platform submissions are answered with task 77 unless a test says
// otherwise.
struct JobsWorld : test::PlatformWorld {
  JobsWorld() {
    scripted = std::make_shared<ScriptedProvider>();
    registry.register_provider(std::make_shared<QuorinProvider>());
    registry.register_provider(scripted);
    (void)set_api_key(registry, "quorin", "key-1");
    platform.answer(kGenerate, 200, R"({"code":200,"data":{"task_id":77}})");
  }
  ProviderRegistry registry;
  std::shared_ptr<ScriptedProvider> scripted;
};

TEST(ImageJobs, PlatformJobFromSubmitToSettlement) {
  JobsWorld w;
  auto job_id = submit_generate_image_job(w.registry, request("quorin/gpt-image-2"));
  ASSERT_TRUE(job_id) << job_id.error();
  // Thirty-six characters is the length of a UUID in text form: 32 hex digits and four hyphens.
  EXPECT_EQ(job_id->size(), 36u);
  auto row = load_generation_job(*job_id)->value();
  EXPECT_EQ(row.status, "running");
  EXPECT_EQ(row.provider_id, "quorin");
  EXPECT_TRUE(row.resumable);
  // The platform sends the task id as a number, and the row keeps it as text.
  EXPECT_EQ(row.external_task_id, "77");
  // This flag decides where the job is asked about later: with it the refresh goes to the media
  // status address, while a row without it, as in InterruptedByRestart, goes to the task status
  // address.
  EXPECT_EQ(row.external_task_meta_json, R"({"use_media_status":true})");

  w.platform.answer(kMediaStatus, 200, R"({"is_final":false})");
  EXPECT_EQ(refresh_generation_job(w.registry, *job_id)->status, "running");

  // The same file opened afresh, as after a restart: the row alone lets the job go on.
  w.platform.answer(kMediaStatus, 200,
                    R"({"is_final":true,"state":"success","result_url":"https://img","cost":-1,)"
                    R"("duration_seconds":-0.0,"channel_group":"  vip ","refunded":false,"refunded_amount":0.5})");
  // The negative cost is dropped and the channel group is trimmed. The duration -0.0 stays,
  // because it does not compare as less than zero, and it keeps its sign in the JSON.
  EXPECT_EQ(snapshot_text(refresh_generation_job(w.registry, *job_id)),
            R"({"job_id":")" + *job_id +
                R"(","status":"succeeded","result":"https://img","error":null,"cost":null,"channel_group":"vip",)"
                R"("duration_seconds":-0.0,"refunded":false,"refunded_amount":0.5})");
  EXPECT_EQ(w.platform.requests(kMediaStatus).back().target, "/v1/media/status?task_id=77");
  // Terminal: answered from the row without asking the platform.
  const size_t asked = w.platform.count(kMediaStatus);
  // The count taken just before must not move: the result now comes from the stored row.
  EXPECT_EQ(refresh_generation_job(w.registry, *job_id)->result, "https://img");
  EXPECT_EQ(w.platform.count(kMediaStatus), asked);

  // Not every model of the same provider needs the media status flag; this one stores no task meta
  // at all.
  auto plain = submit_generate_image_job(w.registry, request("quorin/nano-banana-2"));
  EXPECT_FALSE(load_generation_job(*plain)->value().external_task_meta_json.has_value());
  // The platform gave both submissions the same task 77, so the job id cannot be derived from the
  // task id alone.
  EXPECT_NE(*plain, *job_id);
}

TEST(ImageJobs, ProviderChoice) {
  JobsWorld w;
  // A prefix before the slash must name a registered provider, or the submission fails. A model
  // name without a slash falls back to quorin, as the next submission shows.
  EXPECT_EQ(submit_generate_image_job(w.registry, request("unknown/model")).error(), "Provider not found");
  auto fallback = submit_generate_image_job(w.registry, request("unknown-model"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(load_generation_job(*fallback)->value().provider_id, "quorin");
  EXPECT_EQ(generate_image(w.registry, request("unknown/model")).error(), "Provider not found");
  // Uses provider_registry() because the registry of this fixture has no kling provider. The
  // direct path refuses the model, since a job of this sort has to leave a row that can be
  // resumed.
  EXPECT_EQ(generate_image(provider_registry(), request("kling/kling-v3")).error(),
            "Invalid request: Official media tasks must use resumable submission");
  // The HTTP status is 200 and the refusal is in the body, so the submission must look at the code
  // there and not only at the status.
  w.platform.answer(kGenerate, 200, R"({"code":401,"msg":"invalid key"})");
  EXPECT_EQ(submit_generate_image_job(w.registry, request("gpt-image-2")).error(), "Provider error: invalid key");
}

TEST(ImageJobs, CompletedAtOnce) {
  JobsWorld w;
  // The scripted submission returns its result at once, so the row is inserted already finished
  // and the refresh below has nothing to ask the provider.
  auto id = submit_generate_image_job(w.registry, request("scripted/m"));
  auto row = load_generation_job(*id)->value();
  EXPECT_EQ(row.status, "succeeded");
  EXPECT_EQ(row.result, "https://done");
  EXPECT_TRUE(row.resumable);
  EXPECT_EQ(refresh_generation_job(w.registry, *id)->status, "succeeded");
  EXPECT_EQ(w.scripted->status_calls, 0);
}

TEST(ImageJobs, RefreshOutcomes) {
  JobsWorld w;
  // Each job now starts with a task id and no result, so its row is running and the refresh has to
  // ask for the status.
  w.scripted->submit = SubmitOutcome{SubmitTask{"t1", std::nullopt}};
  struct Case {
    AiResult<TaskStatus> status;
    std::string stored_status;
    std::string answer;  // status|error|cost
  };
  // The negative cost must be dropped on the failure path too: the case that uses these facts
  // expects "-" in the cost field.
  SettlementFacts facts;
  facts.cost = -2;
  facts.refunded = true;
  // An error of the task itself ends the job and stores the bare message. A network error says
  // nothing about the task, so it is only reported in the snapshot and the row stays running for
  // another try.
  const std::vector<Case> cases = {
      {TaskStatus{task_status::Succeeded{"r"}}, "succeeded", "succeeded|-|-"},
      {TaskStatus{task_status::SucceededWithCost{"r", 3}}, "succeeded", "succeeded|-|3.0"},
      {TaskStatus{task_status::Failed{"bad"}}, "failed", "failed|bad|-"},
      {TaskStatus{task_status::FailedWithSettlement{"bad", facts}}, "failed", "failed|bad|-"},
      {tl::unexpected(AiError::task_failed("gone")), "failed", "failed|gone|-"},
      {tl::unexpected(AiError::network("connection refused")), "running", "running|Network error: connection refused|-"},
  };
  for (const auto& c : cases) {
    w.scripted->status = c.status;
    // A new job for each case, since a row that ended in an earlier case would no longer ask for
    // the scripted status.
    auto id = *submit_generate_image_job(w.registry, request("scripted/m"));
    auto s = refresh_generation_job(w.registry, id);
    ASSERT_TRUE(s) << s.error();
    // Packs three fields into one string with "-" for an absent value, so a success with cost 3
    // reads "succeeded|-|3.0".
    EXPECT_EQ(s->status + "|" + s->error.value_or("-") + "|" + (s->cost ? format_json_float(*s->cost) : "-"), c.answer);
    EXPECT_EQ(load_generation_job(id)->value().status, c.stored_status);
  }
}

TEST(ImageJobs, RowsThatCannotGoOn) {
  JobsWorld w;
  // An unknown id is a normal answer with the status not_found, not an error of the command.
  EXPECT_EQ(snapshot_text(refresh_generation_job(w.registry, "nope")),
            R"({"job_id":"nope","status":"not_found","result":null,"error":"job not found","cost":null,)"
            R"("channel_group":null,"duration_seconds":null,"refunded":null,"refunded_amount":null})");
  NewGenerationJob orphan{"orphan", "gone-provider", "running", true, std::string("1")};
  ASSERT_TRUE(insert_generation_job(orphan));
  // Here the command fails but the row is left running, so a registry that does know the provider
  // can still take the job up.
  EXPECT_EQ(refresh_generation_job(w.registry, "orphan").error(), "Provider not found for job: gone-provider");
  EXPECT_EQ(load_generation_job("orphan")->value().status, "running");

  // The task id is left out. Without one there is nothing to ask the provider, so unlike the
  // orphan above this row is stored as failed.
  NewGenerationJob no_task{"no-task", "scripted", "running", true};
  ASSERT_TRUE(insert_generation_job(no_task));
  EXPECT_EQ(refresh_generation_job(w.registry, "no-task")->error, "missing external task id");
  EXPECT_EQ(w.scripted->status_calls, 0);
  EXPECT_EQ(load_generation_job("no-task")->value().status, "failed");
}

TEST(ImageJobs, NonResumableGenerationInTheBackground) {
  JobsWorld w;
  w.scripted->resumable = false;
  {
    // The gate must be closed before the job is submitted. Otherwise generate() could finish
    // first, and the checks that the job is still running would depend on timing.
    std::lock_guard lock(w.scripted->mutex);
    w.scripted->released = false;
  }
  auto id = *submit_generate_image_job(w.registry, request("scripted/m"));
  EXPECT_TRUE(is_running_generation_job(id));
  // The row is running and not resumable, as in InterruptedByRestart. Only the id in the running
  // set keeps this refresh from declaring the job interrupted.
  EXPECT_EQ(refresh_generation_job(w.registry, id)->status, "running");
  // Set while generate() is still held back. The thread reads it after it has seen released under
  // the mutex, so it gets this error and not the default result.
  w.scripted->generated = tl::unexpected(AiError::task_failed("no luck"));
  {
    std::lock_guard lock(w.scripted->mutex);
    w.scripted->released = true;
  }
  w.scripted->cv.notify_all();
  // The row is read straight after this wait, so the outcome has to be stored before the id leaves
  // the running set. The other order would let a refresh in between take the job for an
  // interrupted one.
  ASSERT_TRUE(test::eventually("the job to stop running", [&] { return !is_running_generation_job(id); }));
  auto row = load_generation_job(id)->value();
  EXPECT_EQ(row.status, "failed");
  // The background path stores the whole error text with its "Task failed: " prefix, whereas a
  // refresh in RefreshOutcomes stores only the bare message.
  EXPECT_EQ(row.error, "Task failed: no luck");
}

TEST(ImageJobs, InterruptedByRestart) {
  JobsWorld w;
  // Left "running" by a process that has ended: its id is in no running set.
  ASSERT_TRUE(insert_generation_job(NewGenerationJob{"left", "scripted", "running", false}));
  auto first = refresh_generation_job(w.registry, "left");
  EXPECT_EQ(first->status, "failed");
  EXPECT_EQ(first->error, "job interrupted by app restart");
  // The first refresh stored the failure, so the second reads the same outcome from the row.
  EXPECT_EQ(snapshot_text(refresh_generation_job(w.registry, "left")), snapshot_text(first));

  // A resumable platform job stored by the earlier process is simply asked again.
  ASSERT_TRUE(insert_generation_job(NewGenerationJob{"resumed", "quorin", "running", true, std::string("55")}));
  w.platform.answer(kTaskStatus, 200, R"({"is_final":true,"state":"success","result_url":"https://again"})");
  // This row has no task meta, so the question goes to the task status address with the stored
  // task id 55.
  EXPECT_EQ(refresh_generation_job(w.registry, "resumed")->result, "https://again");
  EXPECT_EQ(w.platform.requests(kTaskStatus).back().target, "/v1/skills/task-status?task_id=55");
}

TEST(ImageJobs, KeyCommands) {
  JobsWorld w;
  // The key commands take a provider id. A full model name is not split at its slash, so it is
  // simply unknown.
  EXPECT_EQ(set_api_key(w.registry, "quorin/gpt-image-2", "k").error(), "Unknown provider: quorin/gpt-image-2");
  EXPECT_EQ(set_api_key(provider_registry(), "kling", "k").error(),
            "Provider error: Provider 'kling' does not support API key configuration");
  EXPECT_EQ(provider_api_key(w.registry, "nobody").error(), "Unknown provider: nobody");
  ASSERT_TRUE(set_api_key(w.registry, "quorin", ""));
  EXPECT_EQ(provider_api_key(w.registry, "quorin").error(), "API key not configured for provider: quorin");
  // This provider was never given a key. The wording depends on the caller: reading the key
  // reports a provider error, and generating an image reports an invalid request.
  ProviderRegistry fresh;
  fresh.register_provider(std::make_shared<QuorinProvider>());
  EXPECT_EQ(provider_api_key(fresh, "quorin").error(), "Provider error: API key not set");
  EXPECT_EQ(generate_image(fresh, request("gpt-image-2")).error(), "Invalid request: API key not set");
}

}  // namespace
}  // namespace vz
