/*
 * Submits generation jobs and refreshes them on one of two roads, chosen by whether the provider
 * supports resumable tasks. On the resumable road the provider's task id is stored in the row, and
 * each refresh asks the provider and writes what it learns. On the other road the generation runs
 * inside this process while its job id sits in a shared in-memory set, and a running row whose id
 * is not in that set is ended as interrupted. That road depends on its order: insert the row, add
 * the id, start the work, finish the row, remove the id.
 */
#include "generation/image_jobs.hpp"

#include "storage/root_lease.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "generation/media_task_documents.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";

struct RunningJobs {
  // Guards ids: membership tests share the lock, while adding and removing take it alone.
  std::shared_mutex mutex;
  std::unordered_set<std::string> ids;
};

RunningJobs& running_jobs() {
  // Allocated once and never deleted, so a background generation that outlives the destruction of
  // static objects at exit can still lock the mutex and erase its id.
  static auto* jobs = new RunningJobs();
  return *jobs;
}

// Builds the answer from its arguments instead of the loaded row, whose status is out of date once
// the job has been updated. Cost and settlement stay unset unless the caller fills them in.
// Despite its name it also carries the running status after a transient error.
GenerationJobSnapshot terminal_answer(const std::string& job_id, std::string_view status,
                                      std::optional<std::string> result, std::optional<std::string> error) {
  GenerationJobSnapshot s;
  s.job_id = job_id;
  s.status = std::string(status);
  s.result = std::move(result);
  s.error = std::move(error);
  return s;
}

// Only the cost is filtered here; the other values come from a settlement that settlement_of has
// already normalized.
void apply_settlement(GenerationJobSnapshot& s, std::optional<double> cost, const Settlement& settlement) {
  s.cost = billing_number(cost);
  s.channel_group = settlement.channel_group;
  s.duration_seconds = settlement.duration_seconds;
  s.refunded = settlement.refunded;
  s.refunded_amount = settlement.refunded_amount;
}

// The cost is not part of the settlement, so callers pass it along separately.
Settlement settlement_of(const SettlementFacts& f) {
  return normalize_settlement(f.channel_group, f.duration_seconds, f.refunded, f.refunded_amount);
}

}  // namespace

// The failure is stored first and answered only if the write succeeded. The snapshot is built from
// the row as loaded, so its status and error are replaced by hand.
Result<GenerationJobSnapshot> fail_job_without_task_id(const GenerationJobRow& row) {
  if (auto s = update_generation_job(row.job_id, kJobFailed, std::nullopt, std::string(kMissingExternalTaskIdText),
                                     std::nullopt);
      !s) {
    return fail(s.error());
  }
  GenerationJobSnapshot s = snapshot_from_job_row(row);
  s.status = std::string(kJobFailed);
  s.error = std::string(kMissingExternalTaskIdText);
  return s;
}

namespace {

// Finishes a job whose generation can no longer end it, unless the row has
// ended meanwhile (its background task may finish between our load and the
// membership test): a finished outcome is never replaced.
Result<GenerationJobSnapshot> fail_if_still_running(const GenerationJobRow& row, const std::string& error) {
  // Changes the row only if it is still running at the moment of the write, and tells whether it
  // did.
  auto changed = fail_running_generation_job(row.job_id, error);
  if (!changed) return fail(changed.error());
  if (*changed) {
    GenerationJobSnapshot s = snapshot_from_job_row(row);
    s.status = std::string(kJobFailed);
    s.error = error;
    return s;
  }
  // Nothing changed, so the row has ended or gone since it was loaded. For example, it was loaded
  // as running, the background task stored "succeeded", and the update then matched no row:
  // reloading answers that success.
  auto reloaded = load_generation_job(row.job_id);
  if (!reloaded) return fail(reloaded.error());
  if (!*reloaded) return not_found_snapshot(row.job_id);
  return snapshot_from_job_row(**reloaded);
}

// Turns the provider's status answer into a row update and a snapshot. Each final outcome is
// written before it is answered, so a failed write is reported and the row, still running, is
// asked about again at the next poll.
Result<GenerationJobSnapshot> act_on_status(const GenerationJobRow& row, AiResult<TaskStatus> outcome) {
  const std::string& id = row.job_id;
  if (!outcome) {
    // This is the only error kind that ends the job; the others say that the question failed, not
    // the task.
    if (outcome.error().kind == AiErrorKind::TaskFailed) {
      if (auto s = update_generation_job(id, kJobFailed, std::nullopt, outcome.error().message, std::nullopt); !s) {
        return fail(s.error());
      }
      return terminal_answer(id, kJobFailed, std::nullopt, outcome.error().message);
    }
    // Transient: the row stays as it is and the next poll asks again.
    return terminal_answer(id, kJobRunning, std::nullopt, outcome.error().text());
  }
  return std::visit(
      [&](auto&& st) -> Result<GenerationJobSnapshot> {
        using T = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<T, task_status::Running>) {
          // A failed touch only loses the liveness mark.
          log::warn_if_failed(kTarget, "Failed to touch generation job", touch_generation_job(id));
          return snapshot_from_job_row(row);
        } else if constexpr (std::is_same_v<T, task_status::Succeeded>) {
          if (auto s = update_generation_job(id, kJobSucceeded, st.result, std::nullopt, std::nullopt); !s) {
            return fail(s.error());
          }
          return terminal_answer(id, kJobSucceeded, st.result, std::nullopt);
        } else if constexpr (std::is_same_v<T, task_status::SucceededWithCost>) {
          if (auto s = update_generation_job(id, kJobSucceeded, st.result, std::nullopt, st.cost); !s) {
            return fail(s.error());
          }
          GenerationJobSnapshot answer = terminal_answer(id, kJobSucceeded, st.result, std::nullopt);
          answer.cost = st.cost;
          return answer;
        } else if constexpr (std::is_same_v<T, task_status::SucceededWithSettlement>) {
          // Normalized once and used for both the row and the answer, so the two cannot differ.
          const Settlement settlement = settlement_of(st.facts);
          if (auto s = update_generation_job_settlement(id, kJobSucceeded, st.result, std::nullopt, st.facts.cost,
                                                        settlement);
              !s) {
            return fail(s.error());
          }
          GenerationJobSnapshot answer = terminal_answer(id, kJobSucceeded, st.result, std::nullopt);
          apply_settlement(answer, st.facts.cost, settlement);
          return answer;
        } else if constexpr (std::is_same_v<T, task_status::Failed>) {
          if (auto s = update_generation_job(id, kJobFailed, std::nullopt, st.error, std::nullopt); !s) {
            return fail(s.error());
          }
          return terminal_answer(id, kJobFailed, std::nullopt, st.error);
        } else {
          // This branch takes whatever alternative is not named above and treats it as a failure
          // with facts. A new kind of status needs its own branch before it: one that has error
          // and facts members would compile here and be stored as failed.
          const Settlement settlement = settlement_of(st.facts);
          if (auto s = update_generation_job_settlement(id, kJobFailed, std::nullopt, st.error, st.facts.cost,
                                                        settlement);
              !s) {
            return fail(s.error());
          }
          GenerationJobSnapshot answer = terminal_answer(id, kJobFailed, std::nullopt, st.error);
          apply_settlement(answer, st.facts.cost, settlement);
          return answer;
        }
      },
      *outcome);
}

// Job ids whose non-resumable generation runs in this process (empty after a restart).
void add_running_generation_job(const std::string& job_id) {
  std::unique_lock lock(running_jobs().mutex);
  running_jobs().ids.insert(job_id);
}

// Called when the work ends and when it could not start. Erasing an id that is not in the set does
// nothing.
void remove_running_generation_job(const std::string& job_id) {
  std::unique_lock lock(running_jobs().mutex);
  running_jobs().ids.erase(job_id);
}

}  // namespace

// The answer can be outdated as soon as the lock is released, which is why fail_if_still_running
// checks the row's status again within its update.
bool is_running_generation_job(const std::string& job_id) {
  std::shared_lock lock(running_jobs().mutex);
  return running_jobs().ids.count(job_id) != 0;
}

Result<SharedProvider> choose_provider(const ProviderRegistry& registry, const std::string& model) {
  if (auto provider = registry.provider_for_model(model)) return provider;
  // A name with a slash asks for a particular provider, so it does not fall back: an unmatched
  // "family/model" fails, while an unmatched "model" goes to the default provider.
  if (model.find('/') == std::string::npos) {
    if (auto provider = registry.default_provider()) return provider;
  }
  return fail("Provider not found");
}

namespace {

// The background task of the non-resumable road; leaves its outcome in the row.
void run_non_resumable_generation(std::string job_id, SharedProvider provider, GenerateRequestDto request) {
  // Runs before the lease is taken, so a long generation does not hold the lease while it waits on
  // the provider.
  auto generated = provider->generate(std::move(request));
  // The row is written under the root lease like a command's write (a migration waits for it).
  CommandLeaseScope lease_scope;
  Status stored = generated ? update_generation_job(job_id, kJobSucceeded, *generated, std::nullopt, std::nullopt)
                            : update_generation_job(job_id, kJobFailed, std::nullopt, generated.error().text(),
                                                    std::nullopt);
  // A lost write has no caller to report to. The id still leaves the set below, so the next
  // refresh of the running row ends it as interrupted.
  if (!stored) {
    log::warn(kTarget, "Failed to update non-resumable generation job", {log::text("error", stored.error())});
  }
  // The row is finished before the id leaves the set.
  remove_running_generation_job(job_id);
}

}  // namespace

// Answers the id to poll with. An error means no row was stored; once a non-resumable row exists,
// later trouble is written into it and the id is answered all the same.
Result<std::string> submit_generate_image_job(const ProviderRegistry& registry, GenerateRequestDto request) {
  log::info(kTarget, "Submitting generation job", {log::text("model", request.model)});
  auto provider = choose_provider(registry, request.model);
  if (!provider) return fail(provider.error());
  const std::string job_id = new_uuid_v4();
  const std::string provider_id = (*provider)->id();

  if ((*provider)->supports_resumable()) {
    // The task is submitted before the row is inserted because the row needs the task id. A
    // refused submission therefore leaves no row behind.
    auto outcome = (*provider)->submit_task(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    NewGenerationJob job;
    job.job_id = job_id;
    job.provider_id = provider_id;
    job.resumable = true;
    // A provider may finish at once. The row then starts as succeeded without a task id, which
    // refreshes accept because they answer ended rows before looking for one.
    if (auto* done = std::get_if<SubmitCompleted>(&*outcome)) {
      job.status = std::string(kJobSucceeded);
      job.result = done->result;
      if (auto s = insert_generation_job(job); !s) return fail(s.error());
    } else {
      auto& task = std::get<SubmitTask>(*outcome);
      job.status = std::string(kJobRunning);
      job.external_task_id = task.task_id;
      // Kept as JSON text so that a refresh, even after a restart, can hand it back to the
      // provider with the task id.
      if (task.meta) job.external_task_meta_json = write_json(*task.meta);
      // The service is already working on the task, so a failed insert reports the task id, which
      // would otherwise be lost.
      if (auto s = insert_job_for_accepted_task(job, task.task_id); !s) return fail(s.error());
    }
    return job_id;
  }

  NewGenerationJob job;
  job.job_id = job_id;
  job.provider_id = provider_id;
  job.status = std::string(kJobRunning);
  if (auto s = insert_generation_job(job); !s) return fail(s.error());
  // The row exists before the id enters the set, so a poll with the answered id finds both.
  add_running_generation_job(job_id);
  // Held by pointer because captures are const inside a lambda that is not mutable: a request
  // captured by value would be copied by the move below. The lambda may run only once, since it
  // empties the request.
  auto shared_request = std::make_shared<GenerateRequestDto>(std::move(request));
  Status started = spawn([job_id, provider = *provider, shared_request] {
    run_non_resumable_generation(job_id, provider, std::move(*shared_request));
  });
  if (!started) {
    // No thread can run it: the job ends failed with the reason, as a provider's failure would.
    log::warn_if_failed(kTarget, "Failed to update non-resumable generation job",
                        update_generation_job(job_id, kJobFailed, std::nullopt,
                                              "Failed to start generation: " + started.error(), std::nullopt));
    remove_running_generation_job(job_id);
  }
  return job_id;
}

// Ended rows are answered as stored. Of the running ones, a non-resumable job is judged by the
// in-memory set and a resumable one by its provider.
Result<GenerationJobSnapshot> refresh_generation_job(const ProviderRegistry& registry, const std::string& job_id) {
  auto loaded = load_generation_job(job_id);
  if (!loaded) return fail(loaded.error());
  if (!*loaded) return not_found_snapshot(job_id);
  const GenerationJobRow& row = **loaded;
  if (row.status == kJobSucceeded || row.status == kJobFailed) return snapshot_from_job_row(row);

  if (!row.resumable) {
    if (is_running_generation_job(row.job_id)) {
      log::warn_if_failed(kTarget, "Failed to touch generation job", touch_generation_job(row.job_id));
      return snapshot_from_job_row(row);
    }
    // After a restart the set is empty, so a row left running by the earlier process ends here at
    // its first poll.
    return fail_if_still_running(row, std::string(kJobInterruptedText));
  }

  auto provider = registry.provider_by_id(row.provider_id);
  // The row is left as it is, so the job can be followed again once its provider is registered.
  if (!provider) return fail("Provider not found for job: " + row.provider_id);
  if (!row.external_task_id) return fail_job_without_task_id(row);
  // Metadata that cannot be parsed becomes none, and the provider is still asked with the task id
  // alone.
  const std::optional<Json> meta = parse_task_meta(row.external_task_meta_json);
  return act_on_status(row, provider->get_task_status(*row.external_task_id, meta));
}

}  // namespace vz
