// JSON's byte-level grammar for the one-pass readers.
#include "core/json_scan.hpp"

#include <charconv>
#include <cstring>

namespace vz::json_scan {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the first six of eight bytes (a little-endian load) are two three-byte
// sequences whose leads need no range check on their second byte (not E0, not ED).
bool two_plain_three_byte_sequences(uint64_t block) {
  // Each F0 in the mask keeps a lead's top four bits and each C0 a tail's top two; the zero bytes
  // ignore the seventh and eighth bytes. The bytes E4 B8 AD mask to E0 80 80, which is the form
  // wanted.
  constexpr uint64_t kMask = 0x0000'C0C0'F0C0'C0F0ULL;  // lead, tail, tail, lead, tail, tail
  constexpr uint64_t kForm = 0x0000'8080'E080'80E0ULL;
  if ((block & kMask) != kForm) return false;
  const auto first = static_cast<unsigned>(block & 0xFF);
  const auto second = static_cast<unsigned>((block >> 24) & 0xFF);
  // The mask accepts any tail from 80 to BF as a second byte, but after E0 it must be at least A0
  // and after ED at most 9F, so those leads are left to utf8_sequence_length.
  return first != 0xE0 && first != 0xED && second != 0xE0 && second != 0xED;
}

// Length of the well-formed UTF-8 sequence at `i` (no overlong forms, no
// surrogates, nothing past U+10FFFF); 0 when malformed.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  // Past the end this reads 0, which is not a tail byte, so a sequence cut off by the end of the
  // text is refused without bounds checks of its own.
  auto byte = [&](size_t k) -> unsigned { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned c = byte(i);
  auto tail = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  // C0 and C1 are left out because they could only spell code points below 0x80, which would be
  // overlong.
  if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned c1 = byte(i + 1);
    // E0 followed by 80 to 9F would spell a code point below 0x800, which fits in two bytes.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return tail(i + 1) && tail(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned c1 = byte(i + 1);
    // Below 90 the code point would fit in three bytes; in the next line, above 8F it would pass
    // U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
  }
  // ASCII bytes end here too, so a caller must ask only about bytes from 0x80 up, as plain_end
  // does.
  return 0;
}

}  // namespace

void Scanner::skip_space() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

size_t plain_end(std::string_view text, size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  auto tail = [&](size_t k) { return (bytes[k] & 0xC0u) == 0x80u; };
  size_t at = from;
  for (;;) {
    at = plain_ascii_end(text, at);
    // A run of multi-byte sequences (the text of most scripts): the forms whose second
    // byte needs no range check are taken in line (a call per character made Chinese
    // text cost five times what ASCII does), three-byte ones two at a time.
    while (at < size && bytes[at] >= 0x80) {
      if constexpr (std::endian::native == std::endian::little) {
        uint64_t block = 0;
        // The size test comes first, as the load reads eight bytes although only six are judged.
        // Sequences nearer the end take the branches below.
        if (at + 8 <= size && (std::memcpy(&block, bytes + at, 8), two_plain_three_byte_sequences(block))) {
          at += 6;
          continue;
        }
      }
      const unsigned c = bytes[at];
      if (c >= 0xE1 && c <= 0xEF && c != 0xED && at + 2 < size && tail(at + 1) && tail(at + 2)) {
        at += 3;
      } else if (c >= 0xC2 && c <= 0xDF && at + 1 < size && tail(at + 1)) {
        at += 2;
      } else {
        // What is left is E0, ED, the four-byte leads, and anything malformed or cut short; length
        // 0 leaves `at` on the offending byte.
        const size_t length = utf8_sequence_length(text, at);
        if (length == 0) return at;
        at += length;
      }
    }
    // A plain byte here means ASCII has resumed after the multi-byte run, so the loop goes round
    // again; anything else is where the caller must look.
    if (at >= size || !detail::is_plain_byte(bytes[at])) return at;
  }
}

void Scanner::skip_plain() { at_ = plain_end(text_, at_); }

bool Scanner::take(std::string_view word) {
  // Near the end substr gives a shorter piece, which compares unequal, so no separate length check
  // is needed. The position moves only on a match.
  if (text_.substr(at_, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

std::optional<uint32_t> Scanner::escaped_code_point() {
  if (at_ + 1 >= text_.size()) return std::nullopt;
  const char e = text_[at_ + 1];
  // The position moves before the escape is judged, and a refusal does not put it back.
  at_ += 2;
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': break;
    default: return std::nullopt;
  }
  auto unit = hex4();
  if (!unit) return std::nullopt;
  uint32_t code = *unit;
  // A low surrogate is valid only as the second half of a pair, which is read below.
  if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (!take("\\u")) return std::nullopt;
    auto low = hex4();
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
  }
  return code;
}

// Copies the stretches between escapes whole, `run` marking the first byte not yet appended. The
// opening quote is stepped over untested, so the caller must have seen it. After a false return
// `out` may already hold part of the text.
bool Scanner::string(std::string* out) {
  ++at_;
  const size_t start = at_;
  size_t run = at_;
  for (bool reserved = false;;) {
    skip_plain();
    if (at_ >= text_.size()) return false;
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      if (out != nullptr) out->append(text_, run, at_ - run);
      ++at_;
      return true;
    }
    if (c != '\\') return false;  // a control character or malformed UTF-8
    if (out == nullptr) {
      if (!escaped_code_point()) return false;
      continue;
    }
    // Escapes only shorten the text, so its span bounds the value: grown piece by piece, a long
    // string (a document sent inside another) was copied over and over into fresh memory.
    if (!reserved) {
      out->reserve(out->size() + closing_quote(at_) - start);
      reserved = true;
    }
    out->append(text_, run, at_ - run);
    auto code = escaped_code_point();
    if (!code) return false;
    append_utf8(*out, *code);
    run = at_;
  }
}

size_t Scanner::closing_quote(size_t from) const {
  while (from < text_.size()) {
    const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
    if (found == nullptr) break;
    const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - text_.data());
    size_t backslashes = 0;
    while (backslashes < quote && text_[quote - 1 - backslashes] == '\\') ++backslashes;
    // An even run is made of escaped backslashes, so the quote closes the string; an odd run
    // leaves one that escapes the quote. Counting back past `from` does no harm, as string()
    // passes its first backslash.
    if (backslashes % 2 == 0) return quote;
    from = quote + 1;
  }
  return text_.size();
}

std::optional<uint32_t> Scanner::hex4() {
  if (at_ + 4 > text_.size()) return std::nullopt;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[at_ + i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit shifts the earlier ones up by four bits: 00e9 gives 0xE, then 0xE9.
    value = value * 16 + digit;
  }
  at_ += 4;
  return value;
}

// Takes the longest number at the position and does not judge what follows: 01 gives the token 0
// with the position left on the 1. peek() gives a null character at the end, which stops the digit
// loops.
std::optional<NumberToken> Scanner::number_token() {
  const size_t start = at_;
  if (peek() == '-') ++at_;
  if (peek() == '0') {
    ++at_;
  } else if (peek() >= '1' && peek() <= '9') {
    while (is_digit(peek())) ++at_;
  } else {
    return std::nullopt;
  }
  bool integral = true;
  if (peek() == '.') {
    integral = false;
    ++at_;
    if (!is_digit(peek())) return std::nullopt;
    while (is_digit(peek())) ++at_;
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    ++at_;
    if (peek() == '+' || peek() == '-') ++at_;
    if (!is_digit(peek())) return std::nullopt;
    while (is_digit(peek())) ++at_;
  }
  return NumberToken{text_.substr(start, at_ - start), integral};
}

std::optional<NumberValue> number_value(const NumberToken& token) {
  const char* first = token.text.data();
  const char* last = first + token.text.size();
  NumberValue value;
  std::from_chars_result read{};
  if (!token.integral) {
    value.kind = NumberValue::Kind::Float;
    read = std::from_chars(first, last, value.float_value);
  } else if (*first == '-') {
    value.kind = NumberValue::Kind::Signed;
    read = std::from_chars(first, last, value.signed_value);
  } else {
    // Without a minus sign the full unsigned range is open: 18446744073709551615 is still read,
    // and one more is out of range.
    value.kind = NumberValue::Kind::Unsigned;
    read = std::from_chars(first, last, value.unsigned_value);
  }
  // An out-of-range value sets ec, and the pointer test makes sure that the whole token was used.
  if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
  return value;
}

// Splits the code into groups of six bits behind a lead that tells the length: 0xE9 becomes C3 A9,
// and 0x1F600 becomes F0 9F 98 80. The range is not checked here; escaped_code_point yields no
// surrogates and nothing above 0x10FFFF.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace vz::json_scan
