// The pull reader's steps, each taking what parse_json's one-pass reader takes.
#include "core/json_pull.hpp"

namespace vz {

// Stopping is permanent: no step here clears the flag, so later reads fail too. The false result
// lets callers write `return stop()`.
bool JsonPull::stop() {
  stopped_ = true;
  return false;
}

// Looks at the first character only and consumes just white space, so asking twice gives the same
// answer. Asking when no value is due stops the reader.
JsonPull::Kind JsonPull::next_kind() {
  if (stopped_ || !value_due_) {
    stop();
    return Kind::Stopped;
  }
  skip_space();
  switch (peek()) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case 'n': return Kind::Null;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return Kind::Number;
    default: stop(); return Kind::Stopped;
  }
}

bool JsonPull::open(bool object) {
  if (next_kind() != (object ? Kind::Object : Kind::Array)) return stop();
  // Checked before the write below, which would otherwise run past the end of frames_.
  if (depth_ == kMaxDepth) return stop();
  ++at_;
  // first_key marks where this container's keys start in keys_. It is stored in 8 bits, so
  // key_count_ must stay within 255.
  frames_[depth_++] = Frame{object, false, static_cast<uint8_t>(key_count_)};
  value_due_ = false;
  return true;
}

bool JsonPull::begin_object() { return open(true); }
bool JsonPull::begin_array() { return open(false); }

void JsonPull::close() {
  ++at_;
  const Frame& frame = frames_[--depth_];
  // Drops the closed object's keys: opened with 2 keys held and having added 3, it takes the count
  // from 5 back to 2.
  if (frame.object) key_count_ = frame.first_key;
}

// False means either the closer was consumed or the reader stopped; only stopped_ tells them
// apart.
bool JsonPull::more_items(char closer) {
  Frame& frame = frames_[depth_ - 1];
  skip_space();
  if (peek() == closer) {
    close();
    return false;
  }
  if (frame.has_items) {
    if (peek() != ',') return stop();
    ++at_;
    skip_space();
  }
  // A closer right after a comma, as in `[1,]`, still gives true here and is refused when the key
  // or value is read.
  frame.has_items = true;
  return true;
}

bool JsonPull::read_key(std::string_view& key) {
  if (peek() != '"') return stop();
  const size_t start = at_ + 1;
  ++at_;
  skip_plain();
  // An escaped key is left to parse_json, which compares keys by their text.
  if (peek() != '"') return stop();
  key = text_.substr(start, at_ - start);
  ++at_;
  const Frame& frame = frames_[depth_ - 1];
  // Starting at first_key compares siblings only, so `{"a":{"a":1}}` passes while `{"a":1,"a":2}`
  // stops.
  for (size_t i = frame.first_key; i < key_count_; ++i) {
    if (text_.substr(keys_[i].at, keys_[i].size) == key) return stop();  // a repeated member is refused
  }
  if (key_count_ == kMaxOpenKeys) return stop();
  keys_[key_count_++] = KeySpan{start, key.size()};
  skip_space();
  if (peek() != ':') return stop();
  ++at_;
  return true;
}

bool JsonPull::next_member(std::string_view& key) {
  if (stopped_ || value_due_ || depth_ == 0 || !frames_[depth_ - 1].object) return stop();
  if (!more_items('}')) return false;
  if (!read_key(key)) return false;
  // The member's value must now be read or skipped before the next call, or that call stops the
  // reader.
  value_due_ = true;
  return true;
}

bool JsonPull::next_element() {
  if (stopped_ || value_due_ || depth_ == 0 || frames_[depth_ - 1].object) return stop();
  if (!more_items(']')) return false;
  value_due_ = true;
  return true;
}

bool JsonPull::read_string(std::string& out) {
  if (next_kind() != Kind::String) return stop();
  if (!string(&out)) return stop();
  value_due_ = false;
  return true;
}

bool JsonPull::read_number(json_scan::NumberValue& out) {
  if (next_kind() != Kind::Number) return stop();
  auto token = number_token();
  if (!token) return stop();
  auto value = json_scan::number_value(*token);
  if (!value) return stop();  // parse_json's strict reader answers for it
  out = *value;
  value_due_ = false;
  return true;
}

bool JsonPull::literal(std::string_view word) {
  if (!take(word)) return stop();
  value_due_ = false;
  return true;
}

// Skipped values go through the same checks as read ones, repeated keys included. Recursion is
// bounded by the depth limit in open().
bool JsonPull::skip_value() {
  switch (next_kind()) {
    case Kind::Object: {
      if (!begin_object()) return false;
      std::string_view key;
      while (next_member(key)) {
        if (!skip_value()) return false;
      }
      // The loop also ends on an error, so the flag decides the result.
      return !stopped_;
    }
    case Kind::Array: {
      if (!begin_array()) return false;
      while (next_element()) {
        if (!skip_value()) return false;
      }
      return !stopped_;
    }
    case Kind::String:
      if (!string(nullptr)) return stop();
      value_due_ = false;
      return true;
    case Kind::Number: {
      json_scan::NumberValue ignored;
      return read_number(ignored);
    }
    case Kind::True: return literal("true");
    case Kind::False: return literal("false");
    case Kind::Null: return literal("null");
    case Kind::Stopped: return false;
  }
  return stop();
}

// Trailing text gives false without stopping the reader.
bool JsonPull::finished() {
  if (stopped_ || value_due_ || depth_ != 0) return false;
  skip_space();
  return at_ == text_.size();
}

}  // namespace vz
