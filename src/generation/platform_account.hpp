// The page's queries of the maker platform with the key it passes in: models,
// a model's details and pricing, the balance, a task's status, and feedback.
// Each is one authorised request; answers travel on as JSON text.
#pragma once

#include <optional>
#include <string>

#include "core/codec.hpp"
#include "core/result.hpp"

namespace vz {

struct FeedbackRequest {
  static constexpr std::string_view kName = "FeedbackRequest";
  std::string type;
  std::string question;
  std::optional<std::string> endpoint;
  std::optional<std::string> context;
  static constexpr auto fields() {
    return std::tuple{field("type", &FeedbackRequest::type), field("question", &FeedbackRequest::question),
                      field("endpoint", &FeedbackRequest::endpoint), field("context", &FeedbackRequest::context)};
  }
};

struct FeedbackResponse {
  static constexpr std::string_view kName = "FeedbackResponse";
  std::optional<std::string> feedback_id;
  std::optional<int32_t> code;
  std::optional<std::string> msg;
  static constexpr auto fields() {
    return std::tuple{field("feedback_id", &FeedbackResponse::feedback_id), field("code", &FeedbackResponse::code),
                      field("msg", &FeedbackResponse::msg)};
  }
};

[[nodiscard]] Result<std::string> list_platform_models(const std::string& api_key,
                                                       const std::optional<std::string>& model_type);
[[nodiscard]] Result<std::string> get_platform_model(const std::string& api_key, const std::string& model_name);
[[nodiscard]] Result<std::string> fetch_model_pricing(const std::string& api_key, const std::string& model,
                                                      std::optional<bool> active_only);
[[nodiscard]] Result<std::string> fetch_account_balance(const std::string& api_key);
[[nodiscard]] Result<std::string> get_enhanced_task_status(const std::string& api_key, const std::string& task_id);
[[nodiscard]] Result<std::string> submit_feedback(const std::string& api_key, const FeedbackRequest& request);
[[nodiscard]] Result<std::string> get_feedback_status(const std::string& api_key, const std::string& feedback_id);

}  // namespace vz
