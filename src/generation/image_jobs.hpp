// Image generation jobs: submission through the provider of the request's
// model (a task on the service, or a generation in a background task of this
// process), and the refresh that brings a job's row up to date whenever the
// page polls it, which is also what resumes jobs after a restart.
#pragma once

#include <string>

#include "ai/registry.hpp"
#include "generation/jobs.hpp"

namespace vz {

inline constexpr std::string_view kJobInterruptedText = "job interrupted by app restart";
inline constexpr std::string_view kMissingExternalTaskIdText = "missing external task id";

[[nodiscard]] bool is_running_generation_job(const std::string& job_id);

// The provider for `model`: the registry's choice, else (model without "/") the default.
[[nodiscard]] Result<SharedProvider> choose_provider(const ProviderRegistry& registry, const std::string& model);

[[nodiscard]] Result<std::string> submit_generate_image_job(const ProviderRegistry& registry,
                                                            GenerateRequestDto request);

// Ends a running job that has no task on the service to poll.
[[nodiscard]] Result<GenerationJobSnapshot> fail_job_without_task_id(const GenerationJobRow& row);

[[nodiscard]] Result<GenerationJobSnapshot> refresh_generation_job(const ProviderRegistry& registry,
                                                                   const std::string& job_id);

}  // namespace vz
