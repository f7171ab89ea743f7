// Server-sent events from a body that arrives block by block, read by the
// event-stream rules: one UTF-8 stream (a character split between blocks is
// decoded once whole, invalid bytes become U+FFFD) with one byte-order mark
// dropped at its very start; lines end in CRLF, LF or CR (also when the CR and
// the LF arrive in different blocks); "field: value" lines with at most one
// space taken after the colon, a line without a colon being a field with an
// empty value; comments (":") and unknown fields ignored; "data" lines joined
// with "\n"; a blank line dispatches the event. A pending event has a cap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// Most bytes one event may hold before its blank line (its data and the line still open).
inline constexpr size_t kMaxPendingSseEventBytes = 8 * 1024 * 1024;

struct SseEvent {
  std::string_view type;           // "message" when the event named none
  std::string_view data;           // its data lines joined with "\n"
  std::string_view last_event_id;  // the last "id" the stream set, kept from event to event
};

class SseEventReader {
 public:
  // Appends a block and hands every dispatched event to `on_event`, which
  // returns false to stop (the rest is dropped). Fails when the pending event
  // passes the cap.
  template <class OnEvent>
  Status feed(std::string_view block, OnEvent&& on_event) {
    if (stopped_) return ok();
    append_decoded(block);
    size_t start = 0;
    if (skip_line_feed_ && !text_.empty()) {
      skip_line_feed_ = false;
      if (text_[0] == '\n') start = 1;
    }
    // The pending text holds no line end: only the new text needs a search.
    size_t search_from = std::max(start, searched_);
    while (true) {
      const size_t end = line_end(text_, search_from);
      if (end == std::string::npos) break;
      size_t next = end + 1;
      if (text_[end] == '\r') {
        if (next == text_.size()) {
          skip_line_feed_ = true;  // its LF, if any, comes with the next block
        } else if (text_[next] == '\n') {
          ++next;
        }
      }
      const bool dispatch = take_line(std::string_view(text_).substr(start, end - start));
      start = search_from = next;
      if (dispatch && !on_event(pending_event())) {
        stop();
        return ok();
      }
      if (dispatch) clear_event();
    }
    text_.erase(0, start);
    searched_ = text_.size();
    if (data_.size() + text_.size() > kMaxPendingSseEventBytes) {
      return fail("event exceeds " + std::to_string(kMaxPendingSseEventBytes) + " bytes");
    }
    return ok();
  }

  // At a clean end of the body: its last line is read even without its line
  // end, and the event still open is dispatched as if its blank line had come
  // (a server that closes right after its last data line still said it whole).
  template <class OnEvent>
  void finish(OnEvent&& on_event) {
    if (stopped_) return;
    flush_carry();
    if (!text_.empty()) take_line(text_);
    text_.clear();
    if (!data_.empty() && !on_event(pending_event())) stop();
    clear_event();
  }

  [[nodiscard]] bool stopped() const { return stopped_; }
  // The reconnection time the stream asked for, if any.
  [[nodiscard]] std::optional<uint64_t> retry_ms() const { return retry_ms_; }

 private:
  // Where the next CR or LF lies from `from`, or npos.
  static size_t line_end(std::string_view text, size_t from);
  void append_decoded(std::string_view block);
  void flush_carry();
  // One line; true when it dispatches an event (a blank line with data pending).
  bool take_line(std::string_view line);
  [[nodiscard]] SseEvent pending_event() const;
  void clear_event();
  void stop();

  std::string carry_;  // the first bytes of a character whose rest has not arrived
  std::string text_;   // decoded text not yet cut into lines
  size_t searched_ = 0;
  bool skip_line_feed_ = false;  // the last block ended in CR
  bool at_stream_start_ = true;  // no character has been read yet
  std::string event_type_;
  std::string data_;  // every data line followed by "\n"
  std::string last_event_id_;
  std::optional<uint64_t> retry_ms_;
  bool stopped_ = false;
};

}  // namespace vz
