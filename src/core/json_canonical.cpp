// The fast form of the sorted writer for JSON that is still text: one pass that
// copies, re-escapes and re-sorts what it reads, giving up (so the caller parses)
// on anything whose canonical form it cannot be sure of.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json.hpp"

namespace vz {
namespace {

// Well below the stored reader's limit, so a deep document always takes the
// parsing path and gets the reader's own answer.
constexpr int kMaxCanonicalDepth = 100;

struct Member {
  std::string_view key;  // raw bytes (keys with escapes are left to the parser)
  size_t begin;          // the member's "key":value in the output
  size_t end;
};

class Canonicalizer {
 public:
  Canonicalizer(std::string_view text, std::string& out) : text_(text), out_(out) {}

  bool run() {
    skip_space();
    if (!value(0)) return false;
    skip_space();
    return at_ == text_.size();
  }

 private:
  bool value(int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    out_ += word;
    at_ += word.size();
    return true;
  }

  bool object(int depth) {
    if (depth > kMaxCanonicalDepth) return false;
    ++at_;
    out_ += '{';
    skip_space();
    if (peek() == '}') {
      ++at_;
      out_ += '}';
      return true;
    }
    std::vector<Member> members;
    bool sorted = true;
    for (;;) {
      skip_space();
      if (peek() != '"') return false;
      const size_t begin = out_.size();
      std::string_view key;
      if (!string(&key)) return false;
      skip_space();
      if (peek() != ':') return false;
      ++at_;
      out_ += ':';
      skip_space();
      if (!value(depth)) return false;
      if (!members.empty()) {
        const int order = members.back().key.compare(key);
        if (order == 0) return false;  // repeated member: the reader keeps the last
        if (order > 0) sorted = false;
      }
      members.push_back(Member{key, begin, out_.size()});
      skip_space();
      if (peek() == ',') {
        ++at_;
        out_ += ',';
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      break;
    }
    if (!sorted) reorder(members);
    out_ += '}';
    return true;
  }

  void reorder(std::vector<Member>& members) {
    const size_t start = members.front().begin;
    std::string region;
    region.reserve(out_.size() - start);
    std::vector<Member> order = members;
    std::sort(order.begin(), order.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0) region += ',';
      region.append(out_, order[i].begin, order[i].end - order[i].begin);
    }
    out_.resize(start);
    out_ += region;
  }

  bool array(int depth) {
    if (depth > kMaxCanonicalDepth) return false;
    ++at_;
    out_ += '[';
    skip_space();
    if (peek() == ']') {
      ++at_;
      out_ += ']';
      return true;
    }
    for (;;) {
      skip_space();
      if (!value(depth)) return false;
      skip_space();
      if (peek() == ',') {
        ++at_;
        out_ += ',';
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      out_ += ']';
      return true;
    }
  }

  // A string re-escaped as the writer escapes; `key` (when asked) gets its
  // bytes, and a key holding an escape is refused.
  bool string(std::string_view* key) {
    ++at_;
    out_ += '"';
    const size_t start = at_;
    size_t run = at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out_.append(text_, run, at_ - run);
        if (key != nullptr) *key = text_.substr(start, at_ - start);
        ++at_;
        out_ += '"';
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (key != nullptr) return false;
        out_.append(text_, run, at_ - run);
        if (!escape()) return false;
        run = at_;
        continue;
      }
      if (c < 0x80) {
        ++at_;
        continue;
      }
      const size_t length = utf8_sequence_length(at_);
      if (length == 0) return false;
      at_ += length;
    }
    return false;
  }

  // Length of the well-formed UTF-8 sequence at `i`, 0 when malformed.
  size_t utf8_sequence_length(size_t i) const {
    auto byte = [&](size_t k) -> unsigned { return k < text_.size() ? static_cast<unsigned char>(text_[k]) : 0u; };
    const unsigned c = byte(i);
    auto tail = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
    if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      const unsigned c1 = byte(i + 1);
      if (c == 0xE0 && c1 < 0xA0) return 0;
      if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
      return tail(i + 1) && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      const unsigned c1 = byte(i + 1);
      if (c == 0xF0 && c1 < 0x90) return 0;
      if (c == 0xF4 && c1 > 0x8F) return 0;
      return tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
  }

  bool escape() {
    if (at_ + 1 >= text_.size()) return false;
    const char e = text_[at_ + 1];
    at_ += 2;
    switch (e) {
      case '"': out_ += "\\\""; return true;
      case '\\': out_ += "\\\\"; return true;
      case '/': out_ += '/'; return true;
      case 'b': out_ += "\\b"; return true;
      case 'f': out_ += "\\f"; return true;
      case 'n': out_ += "\\n"; return true;
      case 'r': out_ += "\\r"; return true;
      case 't': out_ += "\\t"; return true;
      case 'u': break;
      default: return false;
    }
    auto unit = hex4();
    if (!unit) return false;
    uint32_t code = *unit;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (text_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_code_point(code);
    return true;
  }

  std::optional<uint32_t> hex4() {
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
      value = value * 16 + digit;
    }
    at_ += 4;
    return value;
  }

  // A decoded character written as the writer writes it.
  void append_code_point(uint32_t code) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (code < 0x20) {
      switch (code) {
        case '\b': out_ += "\\b"; return;
        case '\f': out_ += "\\f"; return;
        case '\n': out_ += "\\n"; return;
        case '\r': out_ += "\\r"; return;
        case '\t': out_ += "\\t"; return;
        default:
          out_ += "\\u00";
          out_ += kHex[code >> 4];
          out_ += kHex[code & 0xf];
          return;
      }
    }
    if (code == '"') {
      out_ += "\\\"";
    } else if (code == '\\') {
      out_ += "\\\\";
    } else if (code < 0x80) {
      out_ += static_cast<char>(code);
    } else if (code < 0x800) {
      out_ += static_cast<char>(0xC0 | (code >> 6));
      out_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out_ += static_cast<char>(0xE0 | (code >> 12));
      out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out_ += static_cast<char>(0xF0 | (code >> 18));
      out_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A number in JSON's grammar, written as the reader's value would be.
  bool number() {
    const size_t start = at_;
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (is_digit(peek())) ++at_;
    } else {
      return false;
    }
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      ++at_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++at_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (integral) {
      // Integers outside 64 bits become floats in the reader: left to it.
      if (*first == '-') {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || end != last) return false;
        out_ += std::to_string(v);
      } else {
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || end != last) return false;
        out_ += std::to_string(v);
      }
      return true;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last) return false;  // out of range: left to the reader
    out_ += format_json_float(v);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  std::string_view text_;
  std::string& out_;
  size_t at_ = 0;
};

}  // namespace

bool append_canonical_json(std::string& out, std::string_view text) {
  const size_t mark = out.size();
  if (Canonicalizer(text, out).run()) return true;
  out.resize(mark);
  return false;
}

}  // namespace vz
