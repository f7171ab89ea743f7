// The three generation request documents as the commands receive them. They
// keep snake_case member names on the wire and read from an object or from an
// array of their seven members in declaration order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.hpp"

namespace vz {

// Free-form model parameters: text keys, any JSON values.
using ExtraParams = std::map<std::string, Json>;

// Request that AiProvider::submit_task and generate take. Its fields() tuple pairs a wire name
// with a member pointer for each of the seven members, so a new or renamed member has to be
// entered there as well. Members that are not optional have no "not given" state of their own;
// empty text is the nearest thing to it.
struct GenerateRequestDto {
  static constexpr std::string_view kName = "GenerateRequestDto";
  std::string prompt;
  std::string model;
  // Free text whose meaning depends on the model: the DashScope code reads "W*H" for Qwen images
  // and "720P" for videos.
  std::string size;
  std::string aspect_ratio;
  std::optional<std::string> duration;
  // DashScope treats an absent list and an empty one alike, as no references.
  std::optional<std::vector<std::string>> reference_images;
  std::optional<ExtraParams> extra_params;
  // The order of this tuple is the order of the array form, so moving an entry changes how
  // existing arrays are read.
  static constexpr auto fields() {
    return std::tuple{field("prompt", &GenerateRequestDto::prompt), field("model", &GenerateRequestDto::model),
                      field("size", &GenerateRequestDto::size),
                      field("aspect_ratio", &GenerateRequestDto::aspect_ratio),
                      field("duration", &GenerateRequestDto::duration),
                      field("reference_images", &GenerateRequestDto::reference_images),
                      field("extra_params", &GenerateRequestDto::extra_params)};
  }
};

// Speech request with the same codec pattern. The second voice is optional while the first is not,
// and speed is text, so code that needs a number has to parse it.
struct TTSGenerateRequestDto {
  static constexpr std::string_view kName = "TTSGenerateRequestDto";
  std::string prompt;
  std::string model;
  std::optional<std::string> mode;
  std::string voice_id;
  std::optional<std::string> voice2_id;
  std::optional<std::string> speed;
  std::optional<ExtraParams> extra_params;
  static constexpr auto fields() {
    return std::tuple{field("prompt", &TTSGenerateRequestDto::prompt), field("model", &TTSGenerateRequestDto::model),
                      field("mode", &TTSGenerateRequestDto::mode),
                      field("voice_id", &TTSGenerateRequestDto::voice_id),
                      field("voice2_id", &TTSGenerateRequestDto::voice2_id),
                      field("speed", &TTSGenerateRequestDto::speed),
                      field("extra_params", &TTSGenerateRequestDto::extra_params)};
  }
};

// Music request. Sample rate and bitrate are held as text, not as numbers.
struct MusicGenerateRequestDto {
  static constexpr std::string_view kName = "MusicGenerateRequestDto";
  std::string prompt;
  std::string style;
  std::string model;
  std::string mode;
  std::string sample_rate;
  std::string bitrate;
  std::optional<ExtraParams> extra_params;
  // Keep these entries in step with the members above, in the same order.
  static constexpr auto fields() {
    return std::tuple{field("prompt", &MusicGenerateRequestDto::prompt),
                      field("style", &MusicGenerateRequestDto::style),
                      field("model", &MusicGenerateRequestDto::model), field("mode", &MusicGenerateRequestDto::mode),
                      field("sample_rate", &MusicGenerateRequestDto::sample_rate),
                      field("bitrate", &MusicGenerateRequestDto::bitrate),
                      field("extra_params", &MusicGenerateRequestDto::extra_params)};
  }
};

// The member `key` of the request's extra parameters, when present.
[[nodiscard]] const Json* extra_param(const std::optional<ExtraParams>& extra, const std::string& key);

}  // namespace vz
