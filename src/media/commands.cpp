// The media command table. Probes, analysis and processing are asynchronous
// (they wait on FFprobe and FFmpeg); the cancel and the file size are plain;
// the file bytes are read on the blocking pool.
#include "media/commands.hpp"

#include "media/analysis.hpp"
#include "media/local_files.hpp"
#include "media/payloads.hpp"
#include "media/probe.hpp"
#include "media/processing.hpp"
#include "media/runner.hpp"
#include "media/runtime.hpp"

namespace vz {

std::vector<CommandRow> media_commands() {
  using Text = std::string;
  return {
      async("inspect_media_runtime", [] { return inspect_media_runtime(); }),
      plain("cancel_local_media_task", cancel_local_media_task, arg<Text>("taskId")),
      async("probe_local_video", probe_local_video, arg<Text>("source")),
      async("probe_local_audio", probe_local_audio, arg<Text>("source")),
      async("analyze_local_audio", analyze_local_audio, arg<Text>("source")),
      async("process_local_audio", process_local_audio, arg<AudioProcessPayload>("payload")),
      async("process_local_video", process_local_video, arg<VideoProcessPayload>("payload")),
      plain("get_file_metadata", get_file_metadata, arg<Text>("filePath"), arg<std::optional<Text>>("selectedDir")),
      blocking("fs_read_file_bytes", fs_read_file_bytes, arg<Text>("path")),
  };
}

}  // namespace vz
