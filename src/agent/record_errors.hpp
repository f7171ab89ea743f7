// The one failure envelope of the agent records ("[AGENT_PERSISTENCE_<CODE>] ..."),
// the readers that take a record document and its required fields out of a
// JSON text, and the stored form every saved document is written in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vz {

// "[AGENT_PERSISTENCE_" + code + "] " + message.
[[nodiscard]] std::string agent_persistence_error(std::string_view code, std::string_view message);
// The same envelope around a database or writer failure's own text.
[[nodiscard]] std::string persistence_op_error(std::string_view code, std::string_view error);

// At least one character that is not Unicode white space.
[[nodiscard]] bool has_text(std::string_view text);

// Any JSON value; a reader failure is INVALID_JSON "<label>: <reader message>".
// A member written twice keeps its later value.
[[nodiscard]] Result<Json> parse_record_text(std::string_view text, std::string_view label);
// A JSON object, else INVALID_JSON "<label> must be an object".
[[nodiscard]] Result<Json> invalid_json_error(std::string_view text, std::string_view label);

// A string member with text in it, returned untrimmed; else INVALID_PAYLOAD "<key> is required".
[[nodiscard]] Result<std::string> require_string_field(const Json& object, std::string_view key);
// A member written as an integer within signed 64 bits; else INVALID_PAYLOAD "<key> is required".
[[nodiscard]] Result<int64_t> require_i64_field(const Json& object, std::string_view key);

// Member lookups that never throw; nullptr when `object` is not an object or lacks the key.
[[nodiscard]] const Json* find_member(const Json& object, std::string_view key);
// The member as a signed 64-bit integer when it is written as one.
[[nodiscard]] std::optional<int64_t> member_i64(const Json& object, std::string_view key);
// A string member holding text.
[[nodiscard]] bool member_has_text(const Json& object, std::string_view key);
// A member that is true or false.
[[nodiscard]] bool member_is_bool(const Json& object, std::string_view key);
// A number member that is finite and not negative.
[[nodiscard]] bool member_is_non_negative_number(const Json& object, std::string_view key);

// Compact text with the keys of every object in ascending byte order: what is
// stored, compared by the write-once records and returned by loads.
[[nodiscard]] std::string stored_form(const Json& document);

// Exact byte comparison against a fixed list of texts.
template <class List>
[[nodiscard]] bool is_one_of(std::string_view value, const List& list) {
  for (std::string_view item : list) {
    if (item == value) return true;
  }
  return false;
}
[[nodiscard]] inline bool is_one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return is_one_of<std::initializer_list<std::string_view>>(value, list);
}

[[nodiscard]] inline std::string invalid_payload(std::string_view message) {
  return agent_persistence_error("INVALID_PAYLOAD", message);
}

}  // namespace vz
