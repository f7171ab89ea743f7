// Local files the page may look at without any file access of its own: the
// size of a file, and a file's whole content as a list of byte values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/binding.hpp"

namespace vz {

struct AppHandle;

// Largest file fs_read_file_bytes reads: its answer is about four characters per byte.
inline constexpr uint64_t kMaxReadFileBytes = 128ull << 20;

struct FileMetadataResult {
  static constexpr std::string_view kName = "FileMetadataResult";
  uint64_t size = 0;
  static constexpr auto fields() { return std::tuple{field("size", &FileMetadataResult::size)}; }
};

// The storage root, the application data folder, the temporary folder and,
// for files the user chose in this run, the folder the page names.
[[nodiscard]] Result<FileMetadataResult> get_file_metadata(AppHandle& app, const std::string& file_path,
                                                          const std::optional<std::string>& selected_dir);

// A file inside the storage root or the application data folder, as the
// JSON text of its byte list ("[1,2,255]").
[[nodiscard]] Result<JsonText> fs_read_file_bytes(const std::string& path);

// The rest of an open file, refused once it passes `cap` bytes.
[[nodiscard]] Result<std::string> read_descriptor_capped(int fd, uint64_t cap, uint64_t size_hint = 0);

}  // namespace vz
