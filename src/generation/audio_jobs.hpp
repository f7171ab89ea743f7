// Speech and music generation jobs on the maker platform: the request bodies
// of each model family, and the submissions that store one job per task.
#pragma once

#include <string>

#include "ai/registry.hpp"

namespace vz {

// Inline speech audio is Base64 text longer than this that is no JSON document.
inline constexpr size_t kInlineAudioMinBytes = 100;
// Music titles are at most this many bytes.
inline constexpr size_t kMusicTitleMaxBytes = 30;

struct TtsModel {
  std::string name;  // what is sent
  bool doubao = false;
};
// The body text of a speech request (after the two-speaker checks passed).
[[nodiscard]] std::string build_tts_body(const TTSGenerateRequestDto& request, bool dual);
[[nodiscard]] Result<std::string> submit_generate_tts_job(const ProviderRegistry& registry,
                                                          const TTSGenerateRequestDto& request);

[[nodiscard]] std::string music_title(const std::string& prompt, const std::string& style);
[[nodiscard]] std::string build_music_body(const MusicGenerateRequestDto& request);
[[nodiscard]] Result<std::string> submit_generate_music_job(const ProviderRegistry& registry,
                                                            const MusicGenerateRequestDto& request);

}  // namespace vz
