// Server-sent-event lines from a body that arrives block by block: one UTF-8
// stream (a character split between blocks is decoded once whole, invalid bytes
// become U+FFFD), cut at line feeds, trailing white space removed. A pending
// line has a cap, and the text left at the end of the body is its last line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// Longest line that may wait for its line feed.
inline constexpr size_t kMaxPendingSseLineBytes = 8 * 1024 * 1024;

class SseLineReader {
 public:
  // Appends a block and hands every complete, non-empty line to `on_line`,
  // which returns false to stop (the rest is dropped). Fails when the pending
  // line passes the cap.
  template <class OnLine>
  Status feed(std::string_view block, OnLine&& on_line) {
    // The pending text holds no line feed: only the new text needs a search.
    size_t search_from = text_.size();
    append_decoded(block);
    size_t start = 0;
    while (true) {
      const size_t feed_at = text_.find('\n', search_from);
      search_from = feed_at + 1;
      if (feed_at == std::string::npos) break;
      std::string_view line = trim_line_end(std::string_view(text_).substr(start, feed_at - start));
      start = feed_at + 1;
      if (line.empty()) continue;
      if (!on_line(line)) {
        text_.clear();
        stopped_ = true;
        return ok();
      }
    }
    text_.erase(0, start);
    if (text_.size() > kMaxPendingSseLineBytes) {
      return fail("event line exceeds " + std::to_string(kMaxPendingSseLineBytes) + " bytes");
    }
    return ok();
  }

  // The text that came after the last line feed, as a last line (none when blank).
  [[nodiscard]] std::optional<std::string> finish();
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  void append_decoded(std::string_view block);
  static std::string_view trim_line_end(std::string_view line);

  std::string carry_;  // the first bytes of a character whose rest has not arrived
  std::string text_;
  bool stopped_ = false;
};

// The payload of a "data: " line (trimmed), or nothing for any other line.
[[nodiscard]] std::optional<std::string_view> sse_data_payload(std::string_view line);

}  // namespace vz
