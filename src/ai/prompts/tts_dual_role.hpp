// The two-speaker speech prompt: a script whose lines are marked "{角色1}" and
// "{角色2}" becomes a speaker-labelled conversation, and the two voices become
// the platform's speaker voice configuration.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vz {

inline constexpr std::string_view kRole1Marker = "{角色1}";
inline constexpr std::string_view kRole2Marker = "{角色2}";

[[nodiscard]] std::string build_tts_dual_role_prompt(std::string_view script);
// [{"speaker":"Speaker1","voice_id":first},{"speaker":"Speaker2","voice_id":second}]
[[nodiscard]] Json build_speaker_voice_configs(const std::string& first_voice, const std::string& second_voice);

}  // namespace vz
