// The strict reader is a SAX handler over nlohmann's lexer so that duplicate
// members and depth are checked while parsing, before any value is built.
#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/json_scan.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Defaults describe the start of a text: lines count from 1, and column is the number of bytes
// already passed on the current line, so it is 0 right after a line break.
struct LineColumn {
  size_t line = 1;
  size_t column = 0;
};

LineColumn locate(std::string_view text, size_t position) {
  LineColumn at;
  const size_t end = std::min(position, text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 0;
    } else {
      ++at.column;
    }
  }
  return at;
}

// Builds the value from the parser's events. Scalars go through put(), containers through open()
// and close(), and a handler that returns false stops the parse. The innermost open container is
// the top of stack_, and an empty stack means the next value is the root.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  StrictBuilder(std::string_view text, JsonReadOptions options) : text_(text), options_(options) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  // Reading JSON text never produces this event; the override exists because the SAX interface
  // requires it.
  bool binary(binary_t&) override { return put(Json(nullptr)); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  // Runs before the member's value is read, so a refused duplicate costs no further parsing. When
  // duplicates are allowed, the later value replaces the earlier one through operator[] in put()
  // or open().
  bool key(string_t& k) override {
    Json& object = *stack_.back();
    if (!options_.last_duplicate_wins && object.contains(k)) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    // One pending key is enough for all nesting levels: open() uses it to claim the child's slot
    // in the parent before keys inside the child can overwrite it.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  // Turns the library's exception text into this reader's own short wording plus a place. The
  // match depends on phrases inside what(), so a change in the library's messages would drop cases
  // into "expected value".
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    const std::string what = ex.what();
    std::string kind;
    // Test "unexpected end of input" first: it contains "expected end of input".
    if (what.find("unexpected end of input") != std::string::npos || last_token.empty()) {
      kind = "EOF while parsing a value";
    } else if (what.find("expected end of input") != std::string::npos) {
      kind = "trailing characters";
    } else if (what.find("invalid string") != std::string::npos) {
      kind = "invalid string";
    } else if (what.find("invalid number") != std::string::npos) {
      kind = "invalid number";
    } else {
      kind = "expected value";
    }
    const LineColumn at = locate(text_, position);
    error_ = kind + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    return false;
  }

  // Moves the root out, so it gives the value once and only makes sense after a successful parse.
  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Places a finished scalar: as the root when nothing is open, under the pending key in an
  // object, or at the end of an array.
  bool put(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Json& parent = *stack_.back();
    if (parent.is_object()) {
      parent[pending_key_] = std::move(v);
    } else {
      parent.push_back(std::move(v));
    }
    return true;
  }

  // The depth test comes before anything is attached. With max_depth 2, "[[1]]" passes, and a
  // third "[" finds two entries on the stack and fails. With 0, scalars at the root still parse
  // but no container does.
  bool open(Json container) {
    if (static_cast<int>(stack_.size()) >= options_.max_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Json* slot = nullptr;
    if (stack_.empty()) {
      root_ = std::move(container);
      slot = &root_;
    } else {
      Json& parent = *stack_.back();
      if (parent.is_object()) {
        // The new container is stored in its parent first and the address taken there, so later
        // events fill it in place and close() has nothing to move.
        slot = &parent[pending_key_];
        *slot = std::move(container);
      } else {
        parent.push_back(std::move(container));
        slot = &parent.back();
      }
    }
    stack_.push_back(slot);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // Only a view, kept to work out error positions; the caller's text must outlive the builder.
  std::string_view text_;
  JsonReadOptions options_;
  Json root_;
  // Raw pointers into root_'s tree. They stay valid because only the innermost container grows: a
  // parent gets its next element, which may move its storage, only after the child's pointer is
  // popped. The builder itself must not be moved during a parse, since the first entry points at
  // root_.
  std::vector<Json*> stack_;
  std::string pending_key_;
  // Set by parse_error(), or by key() and open() when they refuse a document. In the latter case
  // the parser stops without calling parse_error(), so their text is not overwritten.
  std::string error_;
};

// The reader of well-formed documents: one pass that builds the value and
// copies strings in runs. It gives up on anything it cannot be sure the strict
// reader takes the same way (any error, a repeated member the options refuse,
// a number outside 64-bit integers or finite doubles, a byte order mark, deep
// nesting); that reader then gives the answer and its error text.
class FastReader : json_scan::Scanner {
 public:
  // This reader recurses once per container, so its depth is also capped by kMaxJsonDepth whatever
  // the options allow. Deeper documents that the options accept are left to StrictBuilder, which
  // keeps its own stack of containers.
  FastReader(std::string_view text, JsonReadOptions options)
      : Scanner(text), last_duplicate_wins_(options.last_duplicate_wins), max_depth_(std::min(options.max_depth, kMaxJsonDepth)) {}

  // An empty result means only that this reader gave up, not that the text is invalid. The partly
  // built root is dropped.
  std::optional<Json> run() {
    Json root;
    skip_space();
    if (!value(root, 0)) return std::nullopt;
    skip_space();
    // Anything but space after the root value is refused here, so "1 2" does not pass as 1.
    if (at_ != text_.size()) return std::nullopt;
    return root;
  }

 private:
  // The first character picks the kind. `depth` counts the containers already open around this
  // value, so only the object and array branches add one, which matches the strict builder's
  // limit.
  bool value(Json& out, int depth) {
    switch (peek()) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(&text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': return literal("true", Json(true), out);
      case 'f': return literal("false", Json(false), out);
      case 'n': return literal("null", Json(nullptr), out);
      default: return number(out);
    }
  }

  bool literal(std::string_view word, Json value, Json& out) {
    if (!take(word)) return false;
    out = std::move(value);
    return true;
  }

  bool object(Json& out, int depth) {
    if (depth > max_depth_) return false;
    ++at_;
    out = Json::object();
    // Works on the underlying member list directly. Its emplace_back does not look for an equal
    // key, so the find() below must come before every insertion.
    auto& members = *out.get_ptr<Json::object_t*>();
    skip_space();
    if (peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      // A key is required on every turn, including after a comma, so "{"a":1,}" fails here. The
      // empty object is recognised only before the loop.
      skip_space();
      if (peek() != '"') return false;
      std::string key;
      if (!string(&key)) return false;
      skip_space();
      if (peek() != ':') return false;
      ++at_;
      skip_space();
      Json member;
      if (!value(member, depth)) return false;
      if (auto found = members.find(key); found != members.end()) {
        if (!last_duplicate_wins_) return false;
        found->second = std::move(member);  // in the first one's place, as the strict reader does
      } else {
        members.emplace_back(std::move(key), std::move(member));
      }
      skip_space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      return true;
    }
  }

  bool array(Json& out, int depth) {
    if (depth > max_depth_) return false;
    ++at_;
    out = Json::array();
    auto& items = *out.get_ptr<Json::array_t*>();
    skip_space();
    if (peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      // The element is created in the array first and parsed in place, which saves a move. The
      // reference from back() holds during the call because nested values add only to their own
      // containers.
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      return true;
    }
  }

  bool number(Json& out) {
    auto token = number_token();
    if (!token) return false;
    auto value = json_scan::number_value(*token);
    if (!value) return false;  // left to the strict reader
    // The kind decides the stored JSON type, so integers stay exact 64-bit values instead of
    // passing through a double.
    switch (value->kind) {
      case json_scan::NumberValue::Kind::Signed: out = value->signed_value; break;
      case json_scan::NumberValue::Kind::Unsigned: out = value->unsigned_value; break;
      case json_scan::NumberValue::Kind::Float: out = value->float_value; break;
    }
    return true;
  }

  bool last_duplicate_wins_;
  int max_depth_;
};

}  // namespace

// Tries the fast reader, and on any refusal starts again from the first byte with the strict one.
// An invalid document is therefore scanned up to twice, but its error text comes from one place.
// Both readers must agree on each document the fast one accepts, because its answer is returned
// unchecked.
Result<Json> parse_json(std::string_view text, JsonReadOptions options) {
  if (auto fast = FastReader(text, options).run()) return std::move(*fast);
  StrictBuilder builder(text, options);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return builder.take();
}

namespace {

// Decimal layout of a float from its shortest round-trip digits: plain notation
// for magnitudes in [1e-5, 1e16), whole values keeping ".0", an exponent
// without "+" or leading zeros otherwise.
void append_float(std::string& out, double value) {
  // JSON has no notation for NaN or infinity, so both are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Whole values well inside the plain range (most positions and sizes) read
  // the same as an integer with ".0"; -0.0 keeps its sign below.
  if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value))) {
    char whole[24];
    auto [end, ec] = std::to_chars(whole, whole + sizeof(whole), static_cast<int64_t>(value));
    out.append(whole, static_cast<size_t>(end - whole));
    out += ".0";
    return;
  }
  // With no precision given, to_chars yields the fewest digits that read back to the same double,
  // at most 17, so both buffers have room to spare.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  // The sign is written first and removed, so the layout below handles magnitudes only. Negative
  // zero arrives as "-0e+00" and leaves as "-0.0".
  if (!text.empty() && text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const size_t e_at = text.find('e');
  char digit_buffer[32];
  size_t digit_count = 0;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digit_buffer[digit_count++] = c;
  }
  const std::string_view digits(digit_buffer, digit_count);
  int exponent = 0;
  // from_chars accepts a leading "-" but not a "+", so the plus sign is stepped over.
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int k = exponent - (length - 1);  // value = digits x 10^k
  const int kk = length + k;              // position of the decimal point
  // No digit falls after the point. 1e15 has digits "1", k = 15 and kk = 16, so it gets fifteen
  // zeros and ".0"; 1e16 has kk = 17 and goes to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(digits, static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point, so the printed exponent is kk - 1: 1e-6 has kk = -5 and
    // becomes "1e-6", and 1.5e300 has kk = 301 and becomes "1.5e300".
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// The escaping, one pass that also checks the UTF-8; false, with `out` as it
// was, at a malformed sequence.
bool append_checked_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t mark = out.size();
  // Room for a long text, its escapes and what follows it at once: grown by appends, the text
  // was copied twice into fresh memory (once as it went in, again at the next small append).
  if (text.size() >= 64 * 1024) out.reserve(out.size() + text.size() + text.size() / 4 + 1024);
  out += '"';
  // Start of the bytes not yet copied. Plain stretches are appended whole, just before the escape
  // that ends them, and the last one after the loop.
  size_t run = 0;
  for (size_t at = 0;;) {
    at = json_scan::plain_end(text, at);
    if (at >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {  // a malformed sequence
      // Also takes back the opening quote and everything escaped so far, so that a caller can
      // write the text another way.
      out.resize(mark);
      return false;
    }
    out.append(text, run, at - run);
    run = ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
  return true;
}

// The fallback can simply append, because a failed first attempt leaves `out` unchanged. The
// library's dump brings its own quotes, and its false argument keeps valid non-ASCII characters as
// they are.
void append_string(std::string& out, std::string_view text) {
  if (append_checked_string(out, text)) return;
  // Invalid bytes become U+FFFD, as the library's replacing dump does.
  out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends without spaces or line breaks and recurses once per nesting level, so stack use grows
// with the depth of the value. `sort_members` is passed down, so it applies to objects at every
// level, while arrays keep their order.
void append_json(std::string& out, const Json& value, bool sort_members) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<uint64_t>()); return;
    case Json::value_t::number_float: append_float(out, value.get<double>()); return;
    case Json::value_t::string: append_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_json(out, element, sort_members);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      if (sort_members && value.size() > 1) {
        // Sorts pointers rather than members: the value is const, and no key or subtree needs to
        // be copied. Keys are compared byte by byte.
        std::vector<const std::pair<const std::string, Json>*> members;
        members.reserve(value.size());
        for (const auto& member : *value.get_ptr<const Json::object_t*>()) members.push_back(&member);
        std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        for (size_t i = 0; i < members.size(); ++i) {
          if (i > 0) out += ',';
          append_string(out, members[i]->first);
          out += ':';
          append_json(out, members[i]->second, sort_members);
        }
      } else {
        bool first = true;
        for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) {
          if (!first) out += ',';
          first = false;
          append_string(out, key);
          out += ':';
          append_json(out, member, sort_members);
        }
      }
      out += '}';
      return;
    }
    default: out += "null"; return;  // binary and discarded values never leave the host
  }
}

}  // namespace

// Both variants add to whatever `out` already holds, so a caller can build a larger text around
// the value.
void append_json_text(std::string& out, const Json& value) { append_json(out, value, false); }
void append_json_text_sorted(std::string& out, const Json& value) { append_json(out, value, true); }

std::string write_json(const Json& value) {
  std::string out;
  append_json(out, value, false);
  return out;
}

std::string write_json_sorted(const Json& value) {
  std::string out;
  append_json(out, value, true);
  return out;
}

// Orders only the members given here; objects nested in their values keep their own order. Keys
// should be distinct: the sort is not stable, so which of two equal keys survives is not defined.
Json sorted_object(std::initializer_list<std::pair<std::string, Json>> members) {
  // The elements of an initializer list are const, so they are copied once into a vector that can
  // be sorted and moved from.
  std::vector<std::pair<std::string, Json>> sorted(members.begin(), members.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (auto& [key, member] : sorted) {
    object[key] = std::move(member);
  }
  return object;
}

// Rebuilds the value with sorted objects at every level, including those inside arrays, while
// array elements keep their order. Pass an rvalue to avoid copying the tree; children are moved
// through each step.
Json sort_keys(Json value) {
  if (value.is_array()) {
    for (auto& element : value) {
      element = sort_keys(std::move(element));
    }
    return value;
  }
  if (!value.is_object()) {
    return value;
  }
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(value.size());
  for (auto& [key, member] : value.items()) {
    // The child is sorted before it is stored, so the new object is assembled from finished parts.
    members.emplace_back(key, sort_keys(std::move(member)));
  }
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (auto& [key, member] : members) {
    object[key] = std::move(member);
  }
  return object;
}

void append_json_string(std::string& out, std::string_view text) { append_string(out, text); }

// Writes the key and its colon, unlike append_json_string(), which writes only the quoted text.
// The caller adds the comma between members.
void append_json_key(std::string& out, std::string_view key) {
  // A record's keys are short plain names: quoted in place and written in one piece, without the escaping pass.
  constexpr size_t kShortKey = 61;
  if (key.size() <= kShortKey && json_scan::plain_ascii_end(key, 0) == key.size()) {
    // The three extra bytes hold two quotes and the colon: the key "id" becomes five bytes, and
    // the longest short key of 61 fills all 64.
    char quoted[kShortKey + 3];
    quoted[0] = '"';
    std::memcpy(quoted + 1, key.data(), key.size());
    quoted[key.size() + 1] = '"';
    quoted[key.size() + 2] = ':';
    out.append(quoted, key.size() + 3);
    return;
  }
  append_string(out, key);
  out += ':';
}

// For callers that must not have bad bytes replaced: on false nothing was added, and the caller
// decides what to do with the text.
bool append_json_string_if_utf8(std::string& out, std::string_view text) { return append_checked_string(out, text); }

void append_json_float(std::string& out, double value) { append_float(out, value); }

std::string format_json_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

// Wording for messages about a value of the wrong type. Scalars show their value, with floats in
// the same layout as the writer, so 1.0 reads "floating point `1.0`" and not like an integer.
// Arrays and objects give only their kind, which keeps the message short.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_json_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + write_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Gives nullptr both for a missing key and for a value that is no object; a member that holds JSON
// null still gives a pointer. The pointer leads into `object`, so it must not be used after the
// object is destroyed or its members change.
const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member and one of another type look the same here, both nullptr, while an empty string
// gives a valid pointer. The result lives only as long as the member in `object`.
const std::string* json_text_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace vz
