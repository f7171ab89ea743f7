// Installing the process-wide log: the filter from the environment, the log
// folder (temporary folder, then the current folder), the daily file writer
// or standard output. A log folder is private to this user: one that another
// account made, or a link in its place, is passed over.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vz {

// A log folder: `parts` below `base`. The base is the system's (temporary or
// current folder); the parts are this program's own and must stay private.
struct LogFolderCandidate {
  std::string base;
  std::vector<std::string> parts;
  [[nodiscard]] std::string path() const;
};

// The first candidate whose parts can be created (mode 0700, with the base)
// and are each a real folder owned by this user, or nothing.
[[nodiscard]] std::optional<std::string> choose_log_folder(const std::vector<LogFolderCandidate>& candidates);

// Installs the logger; false when one was installed already.
[[nodiscard]] bool start_logging();

}  // namespace vz
