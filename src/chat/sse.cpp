// UTF-8 decoding across blocks and the fields of event lines.
#include "chat/sse.hpp"

#include <cstdlib>
#include <cstring>

#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Length of the sequence a lead byte starts; 0 for a continuation or invalid byte.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where the text stops being decodable now: before a trailing, incomplete sequence.
size_t complete_prefix(std::string_view bytes) {
  const size_t look_back = std::min<size_t>(bytes.size(), 3);
  for (size_t back = 1; back <= look_back; ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking for its lead
    const size_t need = sequence_length(c);
    if (need > back) return bytes.size() - back;
    return bytes.size();
  }
  return bytes.size();
}

bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Two memchr runs: find_first_of looks every byte up in its set of two, a call per byte.
size_t SseEventReader::line_end(std::string_view text, size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const size_t lf = text.find('\n', from);
  const size_t bound = lf == std::string_view::npos ? text.size() : lf;
  const void* cr = std::memchr(text.data() + from, '\r', bound - from);
  return cr == nullptr ? lf : static_cast<size_t>(static_cast<const char*>(cr) - text.data());
}

void SseEventReader::append_decoded(std::string_view block) {
  std::string_view bytes = block;
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(block);
    carry_.clear();
    bytes = joined;
  }
  const size_t cut = complete_prefix(bytes);
  const std::string_view ready = bytes.substr(0, cut);
  if (is_valid_utf8(ready)) {
    text_.append(ready);
  } else {
    text_ += utf8_lossy(ready);
  }
  carry_.assign(bytes.substr(cut));
  // Only whole characters were appended, so a mark at the start is already whole.
  if (at_stream_start_ && !text_.empty()) {
    at_stream_start_ = false;
    if (starts_with(text_, kByteOrderMark)) text_.erase(0, kByteOrderMark.size());
  }
}

void SseEventReader::flush_carry() {
  if (carry_.empty()) return;
  text_ += utf8_lossy(carry_);
  carry_.clear();
}

bool SseEventReader::take_line(std::string_view line) {
  if (line.empty()) {
    if (!data_.empty()) return true;
    event_type_.clear();  // an event without data is dropped, its type with it
    return false;
  }
  if (line.front() == ':') return false;
  const size_t colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "data") {
    data_.append(value);
    data_ += '\n';
  } else if (field == "event") {
    event_type_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_event_id_.assign(value);
  } else if (field == "retry") {
    if (all_ascii_digits(value)) retry_ms_ = std::strtoull(std::string(value).c_str(), nullptr, 10);
  }
  return false;
}

SseEvent SseEventReader::pending_event() const {
  return {event_type_.empty() ? std::string_view("message") : std::string_view(event_type_),
          std::string_view(data_).substr(0, data_.size() - 1), last_event_id_};
}

void SseEventReader::clear_event() {
  event_type_.clear();
  data_.clear();
}

void SseEventReader::stop() {
  stopped_ = true;
  text_.clear();
  clear_event();
}

}  // namespace vz
