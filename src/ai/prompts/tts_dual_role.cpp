/*
 * Splits a marked script into turns and joins them as one labelled line per turn under a fixed
 * heading. The labels Speaker1 and Speaker2 must match those in the voice configuration built
 * here, since they tie a turn to its voice.
 */
#include "ai/prompts/tts_dual_role.hpp"

#include <utility>
#include <vector>

#include "core/text.hpp"

namespace vz {

std::string build_tts_dual_role_prompt(std::string_view script) {
  std::vector<std::pair<std::string_view, std::string>> lines;
  std::string_view label = "Speaker1";
  std::string_view rest = script;
  std::string_view pending;
  while (!rest.empty()) {
    const size_t first = rest.find(kRole1Marker);
    const size_t second = rest.find(kRole2Marker);
    if (first == std::string_view::npos && second == std::string_view::npos) {
      pending = rest;
      rest = {};
      break;
    }
    const bool is_first = second == std::string_view::npos || (first != std::string_view::npos && first < second);
    const size_t at = is_first ? first : second;
    // Text before a marker belongs to the previous label, so it is stored before the label
    // changes. Text ahead of the first marker goes to Speaker1.
    const std::string_view text = trim_unicode(rest.substr(0, at));
    if (!text.empty()) lines.emplace_back(label, std::string(text));
    label = is_first ? "Speaker1" : "Speaker2";
    rest = rest.substr(at + (is_first ? kRole1Marker.size() : kRole2Marker.size()));
  }
  if (const std::string_view text = trim_unicode(pending); !text.empty()) lines.emplace_back(label, std::string(text));
  // A script of blank turns still yields one line: "{角色1}" alone gives "Speaker1: {角色1}", marker
  // included.
  if (lines.empty()) lines.emplace_back("Speaker1", std::string(trim_unicode(script)));

  std::string out = "TTS the following conversation between Speaker1 and Speaker2:";
  for (const auto& [speaker, text] : lines) out += "\n" + std::string(speaker) + ": " + text;
  return out;
}

Json build_speaker_voice_configs(const std::string& first_voice, const std::string& second_voice) {
  return Json::array({sorted_object({{"speaker", "Speaker1"}, {"voice_id", first_voice}}),
                      sorted_object({{"speaker", "Speaker2"}, {"voice_id", second_voice}})});
}

}  // namespace vz
