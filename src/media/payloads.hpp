// The two media tool documents the page sends under "payload" and the result
// document of both processing commands. They read with the same record codec
// as the image payloads: an object by field name or an array in field order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.hpp"
#include "core/json.hpp"

namespace vz {

// Flat records that carry a media job in and its result out, each with a fields() tuple that ties
// members to JSON keys. One payload struct serves all operations of its kind, so what only some of
// them need is optional; the validators in processing.cpp check those values before the argument
// builders dereference them.
struct AudioProcessPayload {
  static constexpr std::string_view kName = "AudioProcessPayload";
  std::string task_id;
  std::string source;
  // Concat takes its inputs from here and needs at least two; `source` must still resolve even
  // then.
  std::optional<std::vector<std::string>> sources;
  std::string operation;
  // Trim needs 0 <= start < end and passes FFmpeg a start and a length: 2 to 5.5 becomes -ss 2 -t
  // 3.5.
  std::optional<double> start_seconds;
  std::optional<double> end_seconds;
  std::optional<double> volume;
  std::optional<double> fade_in_seconds;
  std::optional<double> fade_out_seconds;
  std::optional<std::string> format;
  static constexpr auto fields() {
    using P = AudioProcessPayload;
    // The order is part of the array form, so moving an entry changes what a positional payload
    // means; `sources` is third here but ninth in the video payload.
    return std::tuple{field("taskId", &P::task_id),
                      field("source", &P::source),
                      field("sources", &P::sources),
                      field("operation", &P::operation),
                      field("startSeconds", &P::start_seconds),
                      field("endSeconds", &P::end_seconds),
                      field("volume", &P::volume),
                      field("fadeInSeconds", &P::fade_in_seconds),
                      field("fadeOutSeconds", &P::fade_out_seconds),
                      field("format", &P::format)};
  }
};

struct VideoProcessPayload {
  static constexpr std::string_view kName = "VideoProcessPayload";
  std::string task_id;
  std::string source;
  std::string operation;
  std::optional<double> start_seconds;
  std::optional<double> end_seconds;
  std::optional<double> timestamp_seconds;
  // From 0.25 to 4, ends included; a missing value counts as 0 and is refused.
  std::optional<double> speed;
  // Convert accepts only mp4 or webm; extract-frame ignores this and writes png; the others take
  // mp4, mov or mkv and fall back to mp4.
  std::optional<std::string> format;
  std::optional<std::vector<std::string>> sources;
  // A missing offset counts as 0, while width and height must be present and above zero.
  std::optional<uint32_t> crop_x;
  std::optional<uint32_t> crop_y;
  std::optional<uint32_t> crop_width;
  std::optional<uint32_t> crop_height;
  static constexpr auto fields() {
    using P = VideoProcessPayload;
    return std::tuple{field("taskId", &P::task_id),
                      field("source", &P::source),
                      field("operation", &P::operation),
                      field("startSeconds", &P::start_seconds),
                      field("endSeconds", &P::end_seconds),
                      field("timestampSeconds", &P::timestamp_seconds),
                      field("speed", &P::speed),
                      field("format", &P::format),
                      field("sources", &P::sources),
                      field("cropX", &P::crop_x),
                      field("cropY", &P::crop_y),
                      field("cropWidth", &P::crop_width),
                      field("cropHeight", &P::crop_height)};
  }
};

// `metadata` is an AudioProbeResult or VideoProbeResult document, or null.
struct MediaProcessResult {
  static constexpr std::string_view kName = "MediaProcessResult";
  std::string task_id;
  // The stored output, not the input the payload named.
  std::string source;
  std::string media_type;
  Json metadata;
  static constexpr auto fields() {
    using R = MediaProcessResult;
    return std::tuple{field("taskId", &R::task_id), field("source", &R::source),
                      field("mediaType", &R::media_type), field("metadata", &R::metadata)};
  }
};

}  // namespace vz
