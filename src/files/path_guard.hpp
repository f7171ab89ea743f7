// The path guard: every local path the page hands to a command passes here
// before anything is read, written, listed or measured there. It accepts a
// plain local path or "file://" text without a ".." component whose canonical
// location lies inside one of the roots the caller allows; refusals are fixed
// texts that the caller puts its own prefix before. The checks keep no state.
// After the check, files are opened through the helpers at the end, which make
// sure the opened file still lies inside the root that admitted it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "platform/regular_file.hpp"

namespace vz {

class UserChosenPaths;

// Opens the refusal of a file inside a folder the page named that the user did
// not pick or drop in this run.
inline constexpr std::string_view kNotChosenPrefix = "未授权的文件: ";

struct AllowedRoot {
  enum class Kind { StorageRoot, AppData, TempDir, UserSelected };
  Kind kind = Kind::TempDir;
  std::string path;  // as the caller built it; unused for TempDir (the temporary folder at check time)
  // For a folder the page named: it admits only paths the user chose in this
  // run (picked in a dialog or dropped on the window). Null: the folder itself
  // was resolved by the host (a known folder) and admits everything below it.
  const UserChosenPaths* chosen = nullptr;

  static AllowedRoot storage_root(std::string path) { return {Kind::StorageRoot, std::move(path), nullptr}; }
  static AllowedRoot app_data(std::string path) { return {Kind::AppData, std::move(path), nullptr}; }
  static AllowedRoot temp_dir() { return {Kind::TempDir, {}, nullptr}; }
  static AllowedRoot user_selected(std::string path, const UserChosenPaths* chosen = nullptr) {
    return {Kind::UserSelected, std::move(path), chosen};
  }
};

// A path that passed the guard: the text to open (step 1's result: trimmed,
// "file://" removed, not canonical) and the canonical root that admitted it.
struct GuardedPath {
  std::string path;
  std::string root;
};

// Step 1: trims, refuses empty text, other URI schemes and ".." components;
// strips a leading "file://" (nothing is percent-decoded).
[[nodiscard]] Result<std::string> normalize_guarded_path(std::string_view input);
// The canonicaliser and the containment guard (is_path_within) are core's.
// Step 2: the canonical root (of the first root in `roots` that admits `path`), or a refusal.
[[nodiscard]] Result<std::string> ensure_path_within_allowed_roots(const std::string& path,
                                                                   const std::vector<AllowedRoot>& roots);
// Adds the folder the page names (trimmed; nothing when blank or without a
// list): it admits only the files and folders the user chose in this run.
void add_page_named_folder(std::vector<AllowedRoot>& roots, const std::optional<std::string>& folder,
                           const UserChosenPaths* chosen);
// One label per root, in order: "storageRoot(..)", "appData(..)", "tempDir", "用户选择(..)".
[[nodiscard]] std::vector<std::string> describe_allowed_roots(const std::vector<AllowedRoot>& roots);
// Steps 1 and 2 in a row.
[[nodiscard]] Result<GuardedPath> resolve_guarded_local_path(std::string_view input,
                                                             const std::vector<AllowedRoot>& roots);

// ---- opening after the check ---------------------------------------------------
// A link swapped in between the check and the open must not lead outside the
// root: reads verify the opened file's real location, writes open the folder
// first, verify it, and create the file in it without following a link.
// Only regular files are opened: a FIFO, socket, device or folder is refused
// at once instead of blocking a thread until another process shows up.

// Largest local file read whole into memory (and so the largest content an
// answer is built from).
inline constexpr uint64_t kMaxLocalReadBytes = 52'428'800;

// The whole file at `guarded`, at most `limit` bytes (never more than
// kMaxLocalReadBytes): a larger file is refused ("file too large: ...") before
// anything is read. Other errors are the system's text or the refusal of a file
// that is not a regular one.
[[nodiscard]] Result<std::string> read_guarded_file(const GuardedPath& guarded, uint64_t limit = kMaxLocalReadBytes);
// An answer that carries a file as Base64 stays within kMaxLocalReadBytes too:
// the largest source that `prefix` plus its Base64 text leaves room for.
[[nodiscard]] uint64_t max_base64_source_bytes(size_t prefix_bytes);
// `prefix` followed by the Base64 of `bytes`, refused ("file too large: ...")
// when that answer would pass kMaxLocalReadBytes.
[[nodiscard]] Result<std::string> base64_answer(std::string_view prefix, std::string_view bytes);
// A read-only descriptor of the regular file at `guarded` (the caller closes it).
[[nodiscard]] Result<int> open_guarded_for_read(const GuardedPath& guarded);
// Size in bytes of the regular file at `guarded`, or the system's text.
[[nodiscard]] Result<uint64_t> guarded_file_size(const GuardedPath& guarded);

enum class WriteMode {
  Replace,    // create or truncate
  CreateNew,  // fail with FileExists when anything stands at the name
};

struct WriteFailure {
  bool exists = false;  // CreateNew found the name taken
  std::string text;
};

// The one writer of files whose name a caller gave: writes `bytes` to `path`,
// whose folder must exist and lie inside `root` (canonical), never through a
// link at the name.
[[nodiscard]] tl::expected<void, WriteFailure> write_file_within_root(const std::string& path,
                                                                     const std::string& root,
                                                                     std::string_view bytes, WriteMode mode);
// The same check, then core's atomic write (temporary sibling, fsync, rename,
// size check) inside that folder; the failure texts are the atomic write's,
// with `label`. A link standing at the name is replaced, never followed.
[[nodiscard]] Status write_file_atomically_within_root(const std::string& path, const std::string& root,
                                                       std::string_view bytes, std::string_view label);
// The same for content produced by `fill`, as core's fill_file_atomically.
[[nodiscard]] Status fill_file_atomically_within_root(const std::string& path, const std::string& root,
                                                      uint64_t expected_size, std::string_view label,
                                                      std::string_view fill_verb,
                                                      const std::function<Status(int fd)>& fill);


}  // namespace vz
