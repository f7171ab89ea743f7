// The platform media API's submit and status answers as the direct job
// commands read them, the task ids a submit answer carries, and the
// normalisation of a finished task's billing facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/jobs.hpp"
#include "core/codec.hpp"

namespace vz {

struct MediaGenerateResponse {
  static constexpr std::string_view kName = "MediaGenerateResponse";
  int32_t code = 0;
  std::optional<Json> data;  // null counts as absent
  std::string msg;           // also accepted as "message"
  static constexpr auto fields() {
    return std::tuple{field("code", &MediaGenerateResponse::code), field("data", &MediaGenerateResponse::data),
                      field("msg", &MediaGenerateResponse::msg).or_default()};
  }
};

struct MediaStatusResponse {
  static constexpr std::string_view kName = "MediaStatusResponse";
  uint64_t task_id = 0;
  std::string state;
  std::optional<std::string> status;
  std::optional<std::string> status_group;
  bool is_final = false;
  std::optional<std::string> progress;
  std::optional<std::string> result_url;
  std::optional<std::string> result_type;
  std::optional<std::string> error;
  std::optional<double> cost;
  std::optional<std::string> channel_group;
  std::optional<double> duration_seconds;
  std::optional<bool> refunded;
  std::optional<double> refunded_amount;
  static constexpr auto fields() {
    using R = MediaStatusResponse;
    return std::tuple{field("task_id", &R::task_id),
                      field("state", &R::state),
                      field("status", &R::status),
                      field("status_group", &R::status_group),
                      field("is_final", &R::is_final),
                      field("progress", &R::progress),
                      field("result_url", &R::result_url),
                      field("result_type", &R::result_type),
                      field("error", &R::error),
                      field("cost", &R::cost),
                      field("channel_group", &R::channel_group),
                      field("duration_seconds", &R::duration_seconds),
                      field("refunded", &R::refunded),
                      field("refunded_amount", &R::refunded_amount)};
  }
};

[[nodiscard]] Result<MediaGenerateResponse> parse_media_generate_response(std::string_view text);
[[nodiscard]] Result<MediaStatusResponse> parse_media_status_response(std::string_view text);
// "MediaGenerateResponse { code: 200, data: Some(...), msg: \"ok\" }"
[[nodiscard]] std::string describe_media_generate_response(const MediaGenerateResponse& response);

// A task id is usable only as a non-empty string or a JSON integer: anything
// else (null, a boolean, a fraction, an empty text) would be polled for ever
// under a meaningless id.
[[nodiscard]] std::optional<std::string> usable_task_id(const Json& value);

[[nodiscard]] std::vector<std::string> task_ids_from_submit_data(const Json& data);

[[nodiscard]] Settlement normalize_settlement(std::optional<std::string> channel_group,
                                              std::optional<double> duration_seconds, std::optional<bool> refunded,
                                              std::optional<double> refunded_amount);
[[nodiscard]] Settlement settlement_from_media_status(const MediaStatusResponse& response);

}  // namespace vz
