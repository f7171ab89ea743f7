// Cancellable FFmpeg runs and the media task registry through which the page
// stops them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vz {

inline constexpr std::string_view kMediaTaskCancelled = "MEDIA_TASK_CANCELLED";
inline constexpr std::string_view kMediaRegistryUnavailable = "Media task registry is unavailable";
inline constexpr std::string_view kMediaLogTarget = "vellumora_zezaze_lib::commands::media";

// Shared by the registry and the run; raised to stop the run.
using MediaTaskFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] MediaTaskFlag new_media_task_flag();

// Holds one registry entry for the life of a processing command. The entry is
// keyed by the trimmed task id (the form cancel looks up) and replaces any
// entry under that id; on destruction it is removed only while it still holds
// this registration's flag, so an older run never unregisters a newer one.
class MediaTaskRegistration {
 public:
  [[nodiscard]] static Result<MediaTaskRegistration> register_task(std::string_view task_id);
  MediaTaskRegistration(MediaTaskRegistration&& other) noexcept = default;
  MediaTaskRegistration& operator=(MediaTaskRegistration&&) = delete;
  ~MediaTaskRegistration();
  [[nodiscard]] const MediaTaskFlag& flag() const { return flag_; }
  [[nodiscard]] bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

 private:
  MediaTaskRegistration(std::string key, MediaTaskFlag flag) : key_(std::move(key)), flag_(std::move(flag)) {}
  std::string key_;
  MediaTaskFlag flag_;
};

// True when a task under the trimmed id was running and its flag is now raised.
[[nodiscard]] Result<bool> cancel_local_media_task(const std::string& task_id);

// Runs FFmpeg with `args` and waits for it on the calling thread; the flag is
// looked at before the start and every 80 ms while it runs (kill, then reap).
// Fails with MEDIA_TASK_CANCELLED, "Failed to start FFmpeg: ...", FFmpeg's
// trimmed diagnostics, or "FFmpeg exited with status exit code: N" / "signal: N".
[[nodiscard]] Status run_media_process(const std::string& ffmpeg, const std::vector<std::string>& args,
                                       const MediaTaskFlag& flag);

}  // namespace vz
