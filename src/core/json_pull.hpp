// A pull reader of JSON text: the caller walks the document, stepping into the
// objects and arrays it wants and skipping the rest, which is checked all the
// same; nothing is built. It reads exactly the documents parse_json's one-pass
// reader builds, to the same values. On anything else (malformed text, a
// repeated member, an escaped key, deep or wide nesting, a number outside
// 64-bit integers or finite doubles, a call out of turn) it stops for good, and
// the caller reads the text with parse_json, which gives the answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_scan.hpp"

namespace vz {

class JsonPull : json_scan::Scanner {
 public:
  enum class Kind { Object, Array, String, Number, True, False, Null, Stopped };

  explicit JsonPull(std::string_view text) : Scanner(text) {}

  // The kind of the value due next (the root, a member's or an element's),
  // without taking it; Stopped once the walk has stopped or no value is due.
  [[nodiscard]] Kind next_kind();
  // Steps into the object or array due next.
  bool begin_object();
  bool begin_array();
  // In the innermost object: the next member's key, its value then due; false
  // past the object's end (or once stopped: see stopped()).
  bool next_member(std::string_view& key);
  // In the innermost array: true when another element is due.
  bool next_element();
  // Takes the string due next, appending its text to `out`.
  bool read_string(std::string& out);
  // Takes the number due next.
  bool read_number(json_scan::NumberValue& out);
  // Takes the value due next, whatever it is, checking all of it.
  bool skip_value();
  // True when the whole text was one value, walked to its end without stopping.
  [[nodiscard]] bool finished();
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  // Nesting and member counts past which the walk leaves the text to parse_json.
  static constexpr size_t kMaxDepth = 32;
  static constexpr size_t kMaxOpenKeys = 32;

  // Both trivial, so that the arrays below are not cleared: only the first depth_ frames and
  // key_count_ keys are ever read, and a small event uses few of them.
  struct Frame {
    bool object;
    bool has_items;
    uint8_t first_key;  // where this object's keys start in keys_
  };
  struct KeySpan {
    size_t at;  // in the text
    size_t size;
  };

  bool stop();
  bool open(bool object);
  void close();
  // After a container's first item: the ',' before the next one, or its closer.
  bool more_items(char closer);
  bool literal(std::string_view word);
  bool read_key(std::string_view& key);

  std::array<Frame, kMaxDepth> frames_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  size_t depth_ = 0;
  // The keys of every open object, outermost first.
  std::array<KeySpan, kMaxOpenKeys> keys_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  size_t key_count_ = 0;
  bool value_due_ = true;  // the root
  bool stopped_ = false;
};

}  // namespace vz
