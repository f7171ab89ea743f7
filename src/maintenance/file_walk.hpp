// The one walk over stored files that the statistics, the classification and
// the clean-ups share: entries come as the listing gives them; file and folder
// tests follow links, a folder reached twice (a link cycle) is walked once,
// and every file comes with its canonical path (built from the folder's, so a
// file costs one metadata read unless it is a link).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace vz {

struct WalkEntry {
  const std::string& path;       // the folder given, joined with the names below it
  const std::string& canonical;  // links resolved
  const struct stat& info;       // of the file itself (links followed)
};

// Calls `visit` for every regular file below `folder`, and `after_folder` (when
// given) once each sub-folder is done. A folder that cannot be listed is
// skipped. Answers false when `folder` itself is not a folder that can be listed.
bool walk_files(const std::string& folder, const std::function<void(const WalkEntry&)>& visit,
                const std::function<void(const std::string&)>& after_folder = {});

}  // namespace vz
