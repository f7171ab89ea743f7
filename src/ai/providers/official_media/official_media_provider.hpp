// The official media services of outside vendors (Volcengine Ark, DashScope,
// Kling) behind the provider abstraction: one type, a kind chosen at
// construction. Keys come from the keyring at every call; everything a poll
// needs travels in the task id and the task meta, so polls survive restarts.
#pragma once

#include <cstdint>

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

// "{origin with the workspace label}/api/v1" from the DashScope settings
// {workspaceId, region}; the workspace id must be a single host label.
[[nodiscard]] AiResult<std::string> dashscope_endpoint(const Json& settings);

// Lifetime of a Kling access token, and how far back its validity reaches.
inline constexpr int64_t kKlingTokenLifetimeSeconds = 1800;
inline constexpr int64_t kKlingTokenLeewaySeconds = 5;
// The HS256 token built from a stored Kling pair {accessKey, secretKey}.
[[nodiscard]] AiResult<std::string> kling_auth_token(std::string_view secret);
// The same at a given time (whole Unix seconds).
[[nodiscard]] AiResult<std::string> kling_auth_token_at(std::string_view secret, int64_t now_seconds);

}  // namespace vz
