// Folder and existence helpers of the image command bodies.
#include "commands/image_common.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "commands/path_guard.hpp"

namespace vz {

// Creates folder trees and answers questions about paths for the image commands. An existing
// folder counts as created; the two checks follow symbolic links, and a failed stat reads as
// false.
Status create_folders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return ok();
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vz
