// Audio and video edits through FFmpeg: checks, argument lists, a registered
// and cancellable run into a work file under the storage root's cache, and
// the output stored as a new asset with a probe of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "media/payloads.hpp"
#include "media/probe.hpp"

namespace vz {

struct AppHandle;

inline constexpr std::string_view kNoOutputText = "FFmpeg produced no output";
// The work files' folder under the storage root.
inline constexpr std::string_view kMediaWorkFolder = "cache/media-tasks";

// The first failing check's message, before anything else is done.
[[nodiscard]] Status validate_audio_operation(const AudioProcessPayload& payload);
[[nodiscard]] Status validate_video_operation(const VideoProcessPayload& payload);

// Seconds, gains and fades: the shortest decimal that reads back to the same
// double, never with an exponent ("2", "1.5", "0.1").
[[nodiscard]] std::string format_seconds(double value);

// The work-file extension: the payload's format where the operation's
// encoders can write it, else the operation's default ("mp3", "mp4", "png").
[[nodiscard]] std::string audio_output_extension(const AudioProcessPayload& payload);
[[nodiscard]] std::string video_output_extension(const VideoProcessPayload& payload);
// "{task}-{uuid}.{ext}" with every character of the task id outside
// [A-Za-z0-9_-] written as "_", so the name stays inside its folder.
[[nodiscard]] std::string work_file_name(std::string_view task_id, std::string_view uuid, std::string_view extension);
// True for a name of that form (or of the early probe's gate beside it) with an extension a run writes.
[[nodiscard]] bool is_media_work_file_name(std::string_view name);
// Removes the work files a run that never finished (a killed host) left in the
// work folder of the storage root in force; called at start, before any run.
// Answers how many went.
size_t remove_leftover_media_work_files();

// Everything FFmpeg is given, the output path last. `duration` is the probed
// length of the source (fade); `probes` are the inputs' probes in order
// (video: the primary probe first; concat: one per input).
[[nodiscard]] Result<std::vector<std::string>> audio_command_args(const AudioProcessPayload& payload,
                                                                 const std::vector<std::string>& inputs,
                                                                 double duration, const std::string& output);
[[nodiscard]] std::vector<std::string> video_command_args(const VideoProcessPayload& payload,
                                                         const std::vector<std::string>& inputs,
                                                         const std::vector<VideoProbeResult>& probes,
                                                         const std::string& output);

[[nodiscard]] Result<MediaProcessResult> process_local_audio(AppHandle& app, const AudioProcessPayload& payload);
[[nodiscard]] Result<MediaProcessResult> process_local_video(AppHandle& app, const VideoProcessPayload& payload);

}  // namespace vz
