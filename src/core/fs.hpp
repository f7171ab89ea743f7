// Small file-system steps every layer shares: folders, existence checks, the
// system's text for an errno value, and the one atomic whole-file write
// (exclusive temporary file beside the target, full write loop, fsync, rename,
// then a size check; a write that fails leaves no file behind) with the
// removal of what a killed run's writes left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// The text of an errno value, as file failures report it.
[[nodiscard]] std::string system_error_text(int error_number);

// Creates `folder` with its missing parents; the error is the system's text.
[[nodiscard]] Status create_folders(const std::string& folder);
// Whether anything stands at `path` (links followed).
[[nodiscard]] bool path_exists(const std::string& path);
[[nodiscard]] bool is_regular_file(const std::string& path);

// How an atomic write lands its file.
struct AtomicWriteOptions {
  unsigned permissions = 0644;  // before the process umask
};

// ".{name}.tmp-{pid}-{ms}-{n}" beside `target`; n counts up within the process,
// so two writes in one millisecond never share a temporary file.
[[nodiscard]] Result<std::string> temp_file_path_for(const std::string& target);
// Whether `name` has the form temp_file_path_for gives a file.
[[nodiscard]] bool is_atomic_write_temp_name(std::string_view name);
// Removes the regular files directly in `folder` (never a link or a folder,
// nor `folder` itself when it is a link) whose names have that form: what
// writes of a killed run left. Answers how many went.
size_t remove_atomic_write_leftovers(const std::string& folder);
// The target keeps its old state or holds all of `bytes` (exclusive temporary
// file, flushed to disk, renamed into place, then verified). When a step
// before the rename fails (a full disk, say), the temporary file is removed.
[[nodiscard]] Status write_file_atomically(const std::string& target, std::string_view bytes, std::string_view label,
                                           const AtomicWriteOptions& options = {});
// The same discipline for content produced by `fill` (which writes into the
// temporary file's descriptor); `fill_verb` names the step in its failure text.
[[nodiscard]] Status fill_file_atomically(const std::string& target, uint64_t expected_size, std::string_view label,
                                          std::string_view fill_verb, const std::function<Status(int fd)>& fill,
                                          const AtomicWriteOptions& options = {});
// Both steps inside a folder the caller opened as `dir_fd`: `name` is a plain
// file name there, and every step (temporary file, rename, check) is made
// relative to that descriptor, so a link swapped in on the way cannot move the
// write elsewhere. The folder is not created.
[[nodiscard]] Status fill_file_atomically_in(int dir_fd, const std::string& name, uint64_t expected_size,
                                             std::string_view label, std::string_view fill_verb,
                                             const std::function<Status(int fd)>& fill,
                                             const AtomicWriteOptions& options = {});
// Writes all of `bytes` to a descriptor.
[[nodiscard]] Status write_all(int fd, std::string_view bytes);
// A regular file of exactly `expected_size` bytes.
[[nodiscard]] Status verify_persisted_file(const std::string& path, uint64_t expected_size, std::string_view label);

}  // namespace vz
