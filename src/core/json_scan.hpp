// The byte-level grammar of JSON shared by the one-pass readers of src/core
// (the fast reader of parse_json, the pull reader and the canonical writer):
// white space, UTF-8 sequences, strings, escapes and number tokens, each as
// strict as the library's reader. Their callers give up, leaving the text to that reader, on anything
// these refuse. Internal to src/core.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vz::json_scan {

struct NumberToken {
  std::string_view text;
  bool integral = true;  // no fraction and no exponent
};

// Where the run of bytes that need no attention in a JSON string ends, from
// `from`: the first byte that is not printable ASCII, or is '"' or '\\'.
[[nodiscard]] inline size_t plain_ascii_end(std::string_view text, size_t from);
// Where the run of string bytes that need no attention ends, from `from`:
// printable ASCII other than '"' and '\\', and well-formed UTF-8 sequences.
// It stops at the end, at one of those, at a control character or at a
// malformed sequence.
[[nodiscard]] size_t plain_end(std::string_view text, size_t from);

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

 protected:
  [[nodiscard]] char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_space();
  // Consumes `word` when the text continues with it.
  bool take(std::string_view word);
  // Moves past string bytes that need no attention: well-formed UTF-8 other
  // than '"', '\\' and control characters. It stops at the end, at one of
  // those, or at a malformed sequence (which the caller refuses).
  void skip_plain();
  // At a backslash: the escape's character (a surrogate pair read whole), past it.
  std::optional<uint32_t> escaped_code_point();
  // At an opening quote: the string's text, decoded and appended to `out`
  // (only checked when `out` is null), past its closing quote. False at a
  // control character, a malformed sequence or escape, or the text's end.
  bool string(std::string* out);
  // A number in JSON's grammar (no leading zeros, digits on both sides of the point).
  std::optional<NumberToken> number_token();

  std::string_view text_;
  size_t at_ = 0;

 private:
  std::optional<uint32_t> hex4();
  // Where the string that `from` lies in ends (its closing quote: one preceded by an even run of
  // backslashes), or the text's end.
  [[nodiscard]] size_t closing_quote(size_t from) const;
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

namespace detail {

// Bit 7 set in each byte that is not printable ASCII other than '"' and '\\'.
// Only the lowest set bit is exact (a borrow may mark bytes above it), which is
// all the scan needs on a little-endian load.
inline uint64_t special_bytes(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  auto zero_bytes = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below_space = (x - kOnes * 0x20) & ~x & kHigh;
  return (x & kHigh) | below_space | zero_bytes(x ^ (kOnes * '"')) | zero_bytes(x ^ (kOnes * '\\'));
}

inline bool is_plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace detail

inline size_t plain_ascii_end(std::string_view text, size_t from) {
  size_t at = from;
  while (at + 8 <= text.size()) {
    uint64_t block = 0;
    std::memcpy(&block, text.data() + at, 8);
    const uint64_t special = detail::special_bytes(block);
    if (special == 0) {
      at += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      return at + static_cast<size_t>(std::countr_zero(special) / 8);
    }
    break;
  }
  while (at < text.size() && detail::is_plain_byte(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace vz::json_scan
