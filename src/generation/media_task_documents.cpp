/*
 * Turns the text of submit and status answers into typed responses, and draws task ids and billing
 * facts from them. Submit data may carry its ids in several shapes, so task_ids_from_submit_data
 * tries them in a fixed order, with usable_task_id judging each candidate. The functions share no
 * state, and submit data without a usable id gives an empty list, not an error.
 */
#include "generation/media_task_documents.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {
constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";
constexpr std::string_view kChineseTaskIdsKey = "任务ids";
}  // namespace

// An object holding both "msg" and "message" is refused, even when the two agree; a value that is
// not an object goes to the decoder as it is.
Result<MediaGenerateResponse> parse_media_generate_response(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(parsed.error());
  Json value = std::move(*parsed);
  if (value.is_object() && value.contains("message")) {
    if (value.contains("msg")) return fail("duplicate field `msg`");
    // "message" is another name of msg: read it in msg's place.
    Json renamed = Json::object();
    for (auto& [key, member] : value.items()) renamed[key == "message" ? std::string("msg") : key] = member;
    value = std::move(renamed);
  }
  return decode_json<MediaGenerateResponse>(value);
}

Result<MediaStatusResponse> parse_media_status_response(std::string_view text) {
  return decode_json_text<MediaStatusResponse>(text);
}

// The message passes through the JSON writer, so quotes and line breaks in it come out escaped.
std::string describe_media_generate_response(const MediaGenerateResponse& response) {
  return "MediaGenerateResponse { code: " + std::to_string(response.code) +
         ", data: " + (response.data ? "Some(" + write_json(*response.data) + ")" : std::string("None")) +
         ", msg: " + write_json(Json(response.msg)) + " }";
}

std::optional<std::string> usable_task_id(const Json& value) {
  if (value.is_string()) {
    std::string id = value.get<std::string>();
    if (id.empty()) return std::nullopt;
    return id;
  }
  // The integer 42 becomes "42", while 42.0 is read as a fraction and gives none.
  if (value.is_number_integer() || value.is_number_unsigned()) return write_json(value);
  return std::nullopt;
}

namespace {

// Order and duplicates are kept and unusable items skipped: [{"task_id":"a"}, 7, null, {"x":1}]
// gives "a" and "7".
std::vector<std::string> task_ids_from_array(const Json& array) {
  std::vector<std::string> ids;
  for (const auto& item : array) {
    const Json* candidate = &item;
    if (item.is_object()) {
      auto it = item.find("task_id");
      if (it == item.end()) continue;
      candidate = &*it;
    }
    if (auto id = usable_task_id(*candidate)) ids.push_back(std::move(*id));
  }
  return ids;
}

// Unlike in task_ids_from_array, an object here is not searched for a task_id, so it is dropped.
std::vector<std::string> task_ids_from_id_array(const Json& array) {
  std::vector<std::string> ids;
  for (const auto& item : array) {
    if (auto id = usable_task_id(item)) ids.push_back(std::move(*id));
  }
  return ids;
}

std::vector<std::string> single_task_id(const Json& object) {
  auto it = object.find("task_id");
  if (it == object.end()) return {};
  log::info(kTarget, "从单个 'task_id' 字段解析到 1 个任务ID");
  if (auto id = usable_task_id(*it)) return {std::move(*id)};
  return {};
}

}  // namespace

std::vector<std::string> task_ids_from_submit_data(const Json& data) {
  if (data.is_array()) return task_ids_from_array(data);
  if (data.is_object()) {
    auto it = data.find(std::string(kChineseTaskIdsKey));
    if (it != data.end() && it->is_array()) {
      auto ids = task_ids_from_id_array(*it);
      // A list with no usable id does not end the search: {"任务ids":[null],"task_id":42} goes on to
      // the single field and gives "42".
      if (!ids.empty()) {
        log::info(kTarget, "从 '任务ids' 数组解析到 " + std::to_string(ids.size()) + " 个任务ID");
        return ids;
      }
    }
    return single_task_id(data);
  }
  if (auto id = usable_task_id(data)) return {std::move(*id)};
  return {};
}

// A blank channel group becomes absent, while refunded passes unchanged, so that false stays
// distinct from unknown.
Settlement normalize_settlement(std::optional<std::string> channel_group, std::optional<double> duration_seconds,
                                std::optional<bool> refunded, std::optional<double> refunded_amount) {
  Settlement s;
  s.duration_seconds = billing_number(duration_seconds);
  s.refunded_amount = billing_number(refunded_amount);
  if (channel_group) {
    const std::string_view trimmed = trim_unicode(*channel_group);
    if (!trimmed.empty()) s.channel_group = std::string(trimmed);
  }
  s.refunded = refunded;
  return s;
}

Settlement settlement_from_media_status(const MediaStatusResponse& response) {
  return normalize_settlement(response.channel_group, response.duration_seconds, response.refunded,
                              response.refunded_amount);
}

}  // namespace vz
