// Small text helpers shared by every layer: splitting, trimming (ASCII and
// Unicode white space), case folding of ASCII, UTF-8 validation, percent coding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);
// Trims ASCII white space (blank, tab, CR, LF, FF, VT).
[[nodiscard]] std::string_view trim(std::string_view text);
// Trims every Unicode White_Space character from both ends (UTF-8 input).
[[nodiscard]] std::string_view trim_unicode(std::string_view text);
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool starts_with(std::string_view text, std::string_view prefix);
[[nodiscard]] bool ends_with(std::string_view text, std::string_view suffix);
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// The text with every malformed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);
// Number of code points (UTF-8 input).
[[nodiscard]] size_t char_count(std::string_view text);
// The first `count` code points.
[[nodiscard]] std::string first_chars(std::string_view text, size_t count);
// Every occurrence of `from` (not empty) replaced by `to`, left to right.
[[nodiscard]] std::string replace_all(std::string text, std::string_view from, std::string_view to);
// Encodes everything but unreserved characters (RFC 3986), as one URI component.
[[nodiscard]] std::string percent_encode_component(std::string_view text);

// A text in its diagnostic form: between double quotes, with quotes,
// backslashes and control characters escaped ("a\"b").
[[nodiscard]] std::string debug_quoted(std::string_view text);
// An optional text in its diagnostic form: None, or Some("...").
[[nodiscard]] std::string debug_optional(const std::optional<std::string>& text);

}  // namespace vz
