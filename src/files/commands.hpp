// src/files: what every domain uses to touch user files: the path guard and
// local file metadata.
//
// Local files the page may look at without any file access of its own: the
// size of a file that the path guard admits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/binding.hpp"

namespace vz {

struct AppHandle;

struct FileMetadataResult {
  static constexpr std::string_view kName = "FileMetadataResult";
  uint64_t size = 0;
  static constexpr auto fields() { return std::tuple{field("size", &FileMetadataResult::size)}; }
};

// The storage root, the application data folder, the temporary folder and,
// for files the user chose in this run, the folder the page names.
[[nodiscard]] Result<FileMetadataResult> get_file_metadata(AppHandle& app, const std::string& file_path,
                                                          const std::optional<std::string>& selected_dir);

[[nodiscard]] std::vector<CommandRow> local_file_commands();

}  // namespace vz
