// Agent record error texts, document readers and the stored form.
#include "agent/record_errors.hpp"

#include <cmath>
#include <limits>

#include "core/text.hpp"

namespace vz {

std::string agent_persistence_error(std::string_view code, std::string_view message) {
  std::string out = "[AGENT_PERSISTENCE_";
  out.append(code).append("] ").append(message);
  return out;
}

std::string persistence_op_error(std::string_view code, std::string_view error) {
  return agent_persistence_error(code, error);
}

bool has_text(std::string_view text) { return !trim_unicode(text).empty(); }

Result<Json> parse_record_text(std::string_view text, std::string_view label) {
  JsonReadOptions options;
  // Without this option a repeated member would be left to the reader's default handling.
  options.last_duplicate_wins = true;
  auto parsed = parse_json(text, options);
  if (!parsed) return fail(agent_persistence_error("INVALID_JSON", std::string(label) + ": " + parsed.error()));
  return std::move(*parsed);
}

// Despite its name, this returns the parsed document on success. Malformed text keeps the parse
// error, while valid JSON of another kind, such as an array, gets the object error.
Result<Json> invalid_json_error(std::string_view text, std::string_view label) {
  auto parsed = parse_record_text(text, label);
  if (!parsed) return parsed;
  if (!parsed->is_object()) return fail(agent_persistence_error("INVALID_JSON", std::string(label) + " must be an object"));
  return parsed;
}

// The pointer refers into the given document, so it must not be used after that document is
// changed or destroyed.
const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> member_i64(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  if (value == nullptr) return std::nullopt;
  // Unsigned values are tested first because the integer test below accepts them as well, and
  // reading a large one as signed would change its value. 9223372036854775808 is one above the
  // maximum and gives nothing.
  if (value->is_number_unsigned()) {
    const auto v = value->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  // A number written as 1.0 is a floating-point value and is not converted, so it gives nothing.
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

bool member_has_text(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  return value != nullptr && value->is_string() && has_text(value->get_ref<const std::string&>());
}

bool member_is_bool(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  return value != nullptr && value->is_boolean();
}

bool member_is_non_negative_number(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  if (value == nullptr || !value->is_number()) return false;
  // Returning early keeps large unsigned values away from the signed read below, where they could
  // turn negative.
  if (value->is_number_unsigned()) return true;
  if (value->is_number_integer()) return value->get<int64_t>() >= 0;
  const double v = value->get<double>();
  return std::isfinite(v) && v >= 0;
}

// A missing key, a value that is not a string and blank text all give the same error. The second
// lookup can be dereferenced because the check above proved that the member exists.
Result<std::string> require_string_field(const Json& object, std::string_view key) {
  if (!member_has_text(object, key)) return fail(invalid_payload(std::string(key) + " is required"));
  return find_member(object, key)->get<std::string>();
}

// Zero and negative integers pass; callers needing a narrower range must test it themselves.
Result<int64_t> require_i64_field(const Json& object, std::string_view key) {
  auto value = member_i64(object, key);
  if (!value) return fail(invalid_payload(std::string(key) + " is required"));
  return *value;
}

std::string stored_form(const Json& document) { return write_json_sorted(document); }

}  // namespace vz
