// Installing the process-wide log: the filter from the environment, the log
// folder (temporary folder, then the current folder), the daily file writer
// or standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vz {

// "<tmp>/vellumora-zezaze/logs", then "<cwd>/logs" when the current folder is known.
[[nodiscard]] std::vector<std::string> log_folder_candidates();
// The first candidate that can be created (with its parents), or nothing.
[[nodiscard]] std::optional<std::string> choose_log_folder(const std::vector<std::string>& candidates);

// Installs the logger; false when one was installed already.
[[nodiscard]] bool start_logging();

}  // namespace vz
