/*
 * Answers a request for the size of a local file and offers that as a bindable command row. The
 * roots are collected first, then the path guard judges the trimmed path against them, and only a
 * path it admits reaches stat.
 */
#include "files/commands.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "files/path_guard.hpp"
#include "storage/config.hpp"
#include "core/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"

namespace vz {

Result<FileMetadataResult> get_file_metadata(AppHandle& app, const std::string& file_path,
                                             const std::optional<std::string>& selected_dir) {
  // Both folders must resolve before any path is judged, so a failure here ends the request even
  // for a file under another root.
  auto storage = effective_storage_root();
  if (!storage) return fail(storage.error());
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve app data dir: " + data.error());
  std::vector<AllowedRoot> roots{AllowedRoot::storage_root(*storage), AllowedRoot::app_data(*data),
                                 AllowedRoot::temp_dir()};
  add_page_named_folder(roots, selected_dir, app.user_paths);
  auto guarded = resolve_guarded_local_path(trim_unicode(file_path), roots);
  if (!guarded) return fail("Path validation failed: " + guarded.error());
  struct stat st {};
  if (::stat(guarded->path.c_str(), &st) != 0) return fail("无法读取文件元信息: " + system_error_text(errno));
  return FileMetadataResult{static_cast<uint64_t>(st.st_size)};
}

std::vector<CommandRow> local_file_commands() {
  return {
      plain("get_file_metadata", get_file_metadata, arg<std::string>("filePath"),
            arg<std::optional<std::string>>("selectedDir")),
  };
}

}  // namespace vz
