// The byte-level grammar of JSON shared by the one-pass readers of src/core
// (the fast reader of parse_json and the canonical writer): white space,
// UTF-8 sequences, escapes and number tokens, each as strict as the library's
// reader. Their callers give up, leaving the text to that reader, on anything
// these refuse. Internal to src/core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::json_scan {

struct NumberToken {
  std::string_view text;
  bool integral = true;  // no fraction and no exponent
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

 protected:
  [[nodiscard]] char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_space();
  // Consumes `word` when the text continues with it.
  bool take(std::string_view word);
  // Length of the well-formed UTF-8 sequence at `i` (no overlong forms, no
  // surrogates, nothing past U+10FFFF); 0 when malformed.
  [[nodiscard]] size_t utf8_sequence_length(size_t i) const;
  // Moves past string bytes that need no attention: well-formed UTF-8 other
  // than '"', '\\' and control characters. It stops at the end, at one of
  // those, or at a malformed sequence (which the caller refuses).
  void skip_plain();
  // At a backslash: the escape's character (a surrogate pair read whole), past it.
  std::optional<uint32_t> escaped_code_point();
  // A number in JSON's grammar (no leading zeros, digits on both sides of the point).
  std::optional<NumberToken> number_token();

  std::string_view text_;
  size_t at_ = 0;

 private:
  std::optional<uint32_t> hex4();
};

// A number token's value as the strict reader types it: a signed integer when
// written with '-', else unsigned, a double with a fraction or exponent. None
// when it lies outside those (such integers become doubles there, and doubles
// out of range are its to answer).
struct NumberValue {
  enum class Kind { Signed, Unsigned, Float } kind = Kind::Signed;
  int64_t signed_value = 0;
  uint64_t unsigned_value = 0;
  double float_value = 0;
};
[[nodiscard]] std::optional<NumberValue> number_value(const NumberToken& token);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, uint32_t code);

}  // namespace vz::json_scan
