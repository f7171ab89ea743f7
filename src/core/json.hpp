// Strict JSON: one value type (insertion-ordered objects), a reader that refuses
// duplicate members, trailing characters and nesting deeper than 128 levels, and
// a compact writer that never throws (non-finite floats become null).
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace vz {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects a document may have.
inline constexpr int kMaxJsonDepth = 128;

struct JsonReadOptions {
  // Off: a repeated member is refused. On: the last one is kept (stored documents
  // written by other tools are read as their writers meant them).
  bool last_duplicate_wins = false;
  // Deepest nesting of arrays and objects accepted.
  int max_depth = kMaxJsonDepth;
};

// Parses exactly one JSON document (white space around it allowed).
[[nodiscard]] Result<Json> parse_json(std::string_view text, JsonReadOptions options = {});

// Compact text; invalid UTF-8 in strings is replaced, never thrown on. Floats
// take their shortest round-trip form: whole values keep ".0" below 1e16, and
// magnitudes from 1e16 up or below 1e-5 use an exponent ("1e16", "1.5e-7").
[[nodiscard]] std::string write_json(const Json& value);
// The same with every object's keys in ascending byte order, at any depth.
[[nodiscard]] std::string write_json_sorted(const Json& value);
// Appending forms of the two writers, for callers that assemble larger texts.
void append_json_text(std::string& out, const Json& value);
void append_json_text_sorted(std::string& out, const Json& value);
// One JSON string (as the writers escape it) or float, without building a value.
void append_json_string(std::string& out, std::string_view text);
void append_json_float(std::string& out, double value);
// A member's key and its colon, as the writers write them.
void append_json_key(std::string& out, std::string_view key);
// append_json_string for a text that must be valid UTF-8: false, with `out`
// as it was, when it is not.
[[nodiscard]] bool append_json_string_if_utf8(std::string& out, std::string_view text);

// Appends what write_json_sorted(parse_json(text)) gives, in one pass over the
// text and without building a value; false, with `out` as it was, for a text
// it leaves to that slower path (escaped keys, repeated members, numbers
// outside 64-bit integers or finite doubles, deep nesting, malformed input).
[[nodiscard]] bool append_canonical_json(std::string& out, std::string_view text);
// True only for a text that append_canonical_json would copy unchanged, so it
// can be passed on as it is.
[[nodiscard]] bool is_canonical_json(std::string_view text);

// An object assembled ad hoc (not a record): its keys are written sorted by
// their bytes, whatever order the call site lists them in.
[[nodiscard]] Json sorted_object(std::initializer_list<std::pair<std::string, Json>> members);

// Sorts the keys of every object in `value`, recursively.
[[nodiscard]] Json sort_keys(Json value);

// The member `key` of an object, or nullptr (also when `object` is not an object).
[[nodiscard]] const Json* json_member(const Json& object, std::string_view key);
// The same, only when that member is a text.
[[nodiscard]] const std::string* json_text_member(const Json& object, std::string_view key);

// How the reader names a value in its error texts: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(const Json& value);

// Formats a float the way the writer does (shortest round trip, ".0" on whole values).
[[nodiscard]] std::string format_json_float(double value);

}  // namespace vz
