// The fast form of the sorted writer for JSON that is still text: one pass that
// copies, re-escapes and re-sorts what it reads, giving up (so the caller parses)
// on anything whose canonical form it cannot be sure of.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json.hpp"
#include "core/json_scan.hpp"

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

class Canonicalizer : json_scan::Scanner {
 public:
  Canonicalizer(std::string_view text, std::string& out) : Scanner(text), out_(out) {}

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
    if (!take(word)) return false;
    out_ += word;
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
    for (;;) {
      skip_plain();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == '"') {
        out_.append(text_, run, at_ - run);
        if (key != nullptr) *key = text_.substr(start, at_ - start);
        ++at_;
        out_ += '"';
        return true;
      }
      // A control character, malformed UTF-8, or an escape (refused in a key).
      if (text_[at_] != '\\' || key != nullptr) return false;
      out_.append(text_, run, at_ - run);
      if (!escape()) return false;
      run = at_;
    }
  }

  bool escape() {
    auto code = escaped_code_point();
    if (!code) return false;
    append_code_point(*code);
    return true;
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
    } else {
      json_scan::append_utf8(out_, code);
    }
  }

  // A number in JSON's grammar, written as the reader's value would be.
  bool number() {
    auto token = number_token();
    if (!token) return false;
    auto value = json_scan::number_value(*token);
    if (!value) return false;  // left to the reader
    switch (value->kind) {
      case json_scan::NumberValue::Kind::Signed: out_ += std::to_string(value->signed_value); break;
      case json_scan::NumberValue::Kind::Unsigned: out_ += std::to_string(value->unsigned_value); break;
      case json_scan::NumberValue::Kind::Float: out_ += format_json_float(value->float_value); break;
    }
    return true;
  }

  std::string& out_;
};

// Whether a text is already exactly what the canonicalizer would write: the
// same refusals, and any byte that would change makes it false.
class CanonicalCheck : json_scan::Scanner {
 public:
  explicit CanonicalCheck(std::string_view text) : Scanner(text) {}

  bool run() { return value(0) && at_ == text_.size(); }

 private:
  bool value(int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return take("true");
      case 'f': return take("false");
      case 'n': return take("null");
      default: return number();
    }
  }

  bool object(int depth) {
    if (depth > kMaxCanonicalDepth) return false;
    ++at_;
    if (peek() == '}') {
      ++at_;
      return true;
    }
    std::string_view previous;
    for (bool first = true;; first = false) {
      if (peek() != '"') return false;
      std::string_view key;
      if (!string(&key)) return false;
      if (!first && !(previous < key)) return false;
      previous = key;
      if (peek() != ':') return false;
      ++at_;
      if (!value(depth)) return false;
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      return true;
    }
  }

  bool array(int depth) {
    if (depth > kMaxCanonicalDepth) return false;
    ++at_;
    if (peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      return true;
    }
  }

  bool string(std::string_view* key) {
    ++at_;
    const size_t start = at_;
    for (;;) {
      skip_plain();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == '"') {
        if (key != nullptr) *key = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (text_[at_] != '\\' || key != nullptr || !escape()) return false;
    }
  }

  // Only the escapes the writer itself uses.
  bool escape() {
    if (at_ + 1 >= text_.size()) return false;
    switch (text_[at_ + 1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': at_ += 2; return true;
      case 'u': break;
      default: return false;
    }
    // \u00XX in lower-case hex, for a control character without a short form.
    if (at_ + 6 > text_.size() || text_.compare(at_ + 2, 2, "00") != 0) return false;
    auto hex = [](char h) -> int {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      return -1;
    };
    const int high = hex(text_[at_ + 4]);
    const int low = hex(text_[at_ + 5]);
    if (high < 0 || high > 1 || low < 0) return false;
    const int code = high * 16 + low;
    if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return false;
    at_ += 6;
    return true;
  }

  bool number() {
    auto token = number_token();
    if (!token) return false;
    auto value = json_scan::number_value(*token);
    if (!value) return false;
    switch (value->kind) {
      case json_scan::NumberValue::Kind::Signed: return token->text != "-0";
      case json_scan::NumberValue::Kind::Unsigned: return true;
      case json_scan::NumberValue::Kind::Float: return format_json_float(value->float_value) == token->text;
    }
    return false;
  }
};

}  // namespace

bool append_canonical_json(std::string& out, std::string_view text) {
  const size_t mark = out.size();
  if (Canonicalizer(text, out).run()) return true;
  out.resize(mark);
  return false;
}

bool is_canonical_json(std::string_view text) { return CanonicalCheck(text).run(); }

}  // namespace vz
