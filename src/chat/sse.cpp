// UTF-8 decoding across blocks and the "data: " field of event lines.
#include "chat/sse.hpp"

#include "ai/platform_api.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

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

}  // namespace

void SseLineReader::append_decoded(std::string_view block) {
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
}

std::string_view SseLineReader::trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n' ||
                           line.back() == '\f' || line.back() == '\v')) {
    line.remove_suffix(1);
  }
  return line;
}

std::optional<std::string> SseLineReader::finish() {
  if (stopped_) return std::nullopt;
  if (!carry_.empty()) {
    text_ += utf8_lossy(carry_);
    carry_.clear();
  }
  std::string line(trim_line_end(text_));
  text_.clear();
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string_view> sse_data_payload(std::string_view line) {
  constexpr std::string_view kPrefix = "data: ";
  if (!starts_with(line, kPrefix)) return std::nullopt;
  return trim(line.substr(kPrefix.size()));
}

}  // namespace vz
