// The official media services of outside vendors behind the provider
// abstraction. This file fixes their ids, model sets and key behaviour; their
// task submission and status queries are still to come and refuse for now.
#pragma once

#include "ai/provider.hpp"

namespace vz {

enum class OfficialMediaKind { Volcengine = 0, Dashscope = 1, Kling = 2 };

class OfficialMediaProvider : public AiProvider {
 public:
  OfficialMediaProvider(OfficialMediaKind kind, TimedHttpClient client);

  [[nodiscard]] std::string id() const override;
  [[nodiscard]] bool supports_model(std::string_view model) const override;
  [[nodiscard]] std::vector<std::string> available_models() const override;
  [[nodiscard]] bool supports_resumable() const override { return true; }
  [[nodiscard]] AiResult<SubmitOutcome> submit_task(GenerateRequestDto request) override;
  [[nodiscard]] AiResult<TaskStatus> get_task_status(const std::string& task_id,
                                                     const std::optional<Json>& meta) override;
  [[nodiscard]] AiResult<std::string> generate(GenerateRequestDto request) override;

  [[nodiscard]] OfficialMediaKind kind() const { return kind_; }

 private:
  OfficialMediaKind kind_;
  TimedHttpClient client_;
};

// The model names of a kind, in table order.
[[nodiscard]] const std::vector<std::string>& official_media_models(OfficialMediaKind kind);

}  // namespace vz
