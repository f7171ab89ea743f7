// The path guard's checks (canonical POSIX paths, whole-component prefixes) and
// the open helpers that re-check the opened file against the admitting root.
#include "files/path_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "core/hash.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"
#include "core/paths.hpp"
#include "platform/path_scope.hpp"
#include "platform/regular_file.hpp"

namespace vz {
namespace {

constexpr std::string_view kFileScheme = "file://";

std::string scheme_refusal(std::string_view trimmed) {
  return "不支持的路径 scheme: " + std::string(trimmed) + "（仅支持本地路径或 file://）";
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A digit may also come first here, so "1a:b" counts as naming a scheme.
bool is_scheme_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The temporary folder is looked up anew at each check, so the empty path of a TempDir root is not
// used for it.
std::string root_path_at_check(const AllowedRoot& root) {
  return root.kind == AllowedRoot::Kind::TempDir ? temp_dir() : root.path;
}

constexpr std::string_view kOutsideRootText = "the opened file lies outside the allowed folders";

// Compares where the open descriptor really lies with `root`, which must already be canonical. A
// descriptor whose location cannot be found counts as outside.
Status check_descriptor_within(int fd, const std::string& root) {
  auto real = descriptor_real_path(fd);
  if (!real || !is_within_canonical(root, *real)) return fail(std::string(kOutsideRootText));
  return ok();
}

// Sole owner of one descriptor, closed on every return path. Copying is deleted because two owners
// would close the same number twice, and by then it could belong to another open file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports a failed close (a late write error).
  int release_close() {
    // The descriptor is forgotten even when close fails, so the destructor does not close that
    // number again.
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string file_too_large_text(uint64_t size, uint64_t limit) {
  return "file too large: " + std::to_string(size) + " bytes (the limit is " + std::to_string(limit) + " bytes)";
}

// The whole regular file behind `fd`, refused before reading when it is over the cap; a file that grows
// while it is read stops at the cap too.
Result<std::string> read_all_capped(int fd, uint64_t limit) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(system_error_text(errno));
  // `st_size` only decides the early refusal and the reservation; the loop below counts the bytes
  // that really arrive.
  if (static_cast<uint64_t>(st.st_size) > limit) return fail(file_too_large_text(st.st_size, limit));
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      // A signal that interrupts the read before any byte arrived is no error, so the read is
      // repeated.
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) break;
    // Checked before appending, so `out` never passes the limit. With a limit of 100, 90 bytes
    // held and 20 just read, the refusal reports 110.
    if (out.size() + static_cast<size_t>(n) > limit) return fail(file_too_large_text(out.size() + n, limit));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

void add_page_named_folder(std::vector<AllowedRoot>& roots, const std::optional<std::string>& folder,
                           const UserChosenPaths* chosen) {
  // Without a list of chosen paths the folder is dropped. Passing the null on would make a
  // UserSelected root that admits everything below the folder.
  if (!folder || chosen == nullptr) return;
  const std::string_view trimmed = trim_unicode(*folder);
  if (!trimmed.empty()) roots.push_back(AllowedRoot::user_selected(std::string(trimmed), chosen));
}

Result<std::string> normalize_guarded_path(std::string_view input) {
  const std::string_view text = trim_unicode(input);
  if (text.empty()) return fail("路径不能为空");
  if (holds_nul(text)) return fail(std::string(kNulInPathText));
  std::string_view candidate;
  if (text.size() >= kFileScheme.size() && starts_with(text, kFileScheme)) {
    candidate = text.substr(kFileScheme.size());
  } else if (text.find("://") != std::string_view::npos) {
    return fail(scheme_refusal(text));
  } else {
    const size_t colon = text.find(':');
    // "C:/a" and "C:\a" have a letter, a colon at index 1 and a separator, so they pass as plain
    // text. "C:a" has no separator and is refused as a scheme below.
    const bool drive_path = colon == 1 && text.size() >= 3 && is_ascii_letter(text[0]) &&
                            (text[2] == '/' || text[2] == '\\');
    if (colon != std::string_view::npos && colon != 0 && !drive_path) {
      // A colon alone does not make a scheme: the text before it must consist of scheme
      // characters. "mailto:x" is refused, while "/tmp/a:b" stays a path because of its slashes.
      bool names_scheme = true;
      for (char c : text.substr(0, colon)) names_scheme = names_scheme && is_scheme_char(c);
      if (names_scheme) return fail(scheme_refusal(text));
    }
    candidate = text;
  }
  // Whole components are compared, so "a/../b" is refused and "a..b" passes.
  for (std::string_view component : split(candidate, '/')) {
    if (component == "..") return fail("路径不能包含 '..' 组件: " + std::string(input));
  }
  return std::string(candidate);
}

Result<std::string> ensure_path_within_allowed_roots(const std::string& path, const std::vector<AllowedRoot>& roots) {
  if (roots.empty()) return fail("未提供允许的根目录列表");
  // The path may be missing, so the place of a file still to be created can be checked too.
  auto candidate = normalize_path_allow_missing(path);
  if (!candidate) return fail(candidate.error());
  bool inside_unchosen_folder = false;
  for (const AllowedRoot& root : roots) {
    // A root that cannot be resolved (a missing folder) admits nothing.
    auto canonical_root = canonical_existing(root_path_at_check(root));
    if (!canonical_root || !is_within_canonical(*canonical_root, *candidate)) continue;
    // An unchosen path does not end the search, since a later root may still admit it. The flag
    // only selects the refusal text once all roots have failed.
    if (root.kind == AllowedRoot::Kind::UserSelected && root.chosen != nullptr && !root.chosen->covers(*candidate)) {
      inside_unchosen_folder = true;
      continue;
    }
    // The first admitting root wins, in the caller's order. Its canonical form is returned because
    // the open helpers compare the descriptor's real location with it.
    return *canonical_root;
  }
  // Listing the folder among the allowed roots would hide why it was refused.
  if (inside_unchosen_folder) return fail(std::string(kNotChosenPrefix) + path + " 不是本次运行中选择或拖入的文件");
  std::string labels;
  for (const std::string& label : describe_allowed_roots(roots)) labels += (labels.empty() ? "" : ", ") + label;
  return fail("路径越界: " + path + " 不在允许目录内 [" + labels + "]");
}

// The labels appear joined in the out-of-bounds refusal, for example "storageRoot(/data),
// tempDir".
std::vector<std::string> describe_allowed_roots(const std::vector<AllowedRoot>& roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (const AllowedRoot& root : roots) {
    switch (root.kind) {
      case AllowedRoot::Kind::StorageRoot: out.push_back("storageRoot(" + root.path + ")"); break;
      case AllowedRoot::Kind::AppData: out.push_back("appData(" + root.path + ")"); break;
      case AllowedRoot::Kind::TempDir: out.emplace_back("tempDir"); break;
      case AllowedRoot::Kind::UserSelected: out.push_back("用户选择(" + root.path + ")"); break;
    }
  }
  return out;
}

// The result pairs the normalized text with the canonical root. The text itself is not canonical
// and may pass through links, which is why the open helpers check the location again.
Result<GuardedPath> resolve_guarded_local_path(std::string_view input, const std::vector<AllowedRoot>& roots) {
  auto path = normalize_guarded_path(input);
  if (!path) return fail(path.error());
  auto root = ensure_path_within_allowed_roots(*path, roots);
  if (!root) return fail(root.error());
  return GuardedPath{std::move(*path), std::move(*root)};
}

Result<int> open_guarded_for_read(const GuardedPath& guarded) {
  auto opened = open_regular_file_at(AT_FDCWD, guarded.path, O_RDONLY);
  if (!opened) return fail(opened.error());
  const int fd = *opened;
  // Checked after opening, because the descriptor stays bound to the file it opened even if the
  // name is changed later. No owner holds it yet, so a refusal has to close it by hand.
  if (auto within = check_descriptor_within(fd, guarded.root); !within) {
    ::close(fd);
    return fail(within.error());
  }
  return fd;
}

Result<std::string> read_guarded_file(const GuardedPath& guarded, uint64_t limit) {
  auto opened = open_guarded_for_read(guarded);
  if (!opened) return fail(opened.error());
  Fd fd(*opened);
  // A caller can lower the cap through `limit` but cannot raise it above kMaxLocalReadBytes.
  return read_all_capped(fd.get(), std::min(limit, kMaxLocalReadBytes));
}

uint64_t max_base64_source_bytes(size_t prefix_bytes) {
  // Without this the unsigned subtraction below would wrap around to a huge limit for an oversized
  // prefix.
  if (prefix_bytes >= kMaxLocalReadBytes) return 0;
  // Base64 turns each 3 bytes into 4 characters, padding included, so whole groups are counted by
  // dividing first. A 22-byte prefix leaves 52,428,778 characters, which is 13,107,194 groups or
  // 39,321,582 source bytes; prefix and text then take 52,428,798 bytes.
  return (kMaxLocalReadBytes - prefix_bytes) / 4 * 3;
}

Result<std::string> base64_answer(std::string_view prefix, std::string_view bytes) {
  const uint64_t limit = max_base64_source_bytes(prefix.size());
  // Tested before encoding, so an oversized answer is never built.
  if (bytes.size() > limit) return fail(file_too_large_text(bytes.size(), limit));
  std::string out(prefix);
  out += base64_encode(bytes);
  return out;
}

Result<uint64_t> guarded_file_size(const GuardedPath& guarded) {
  auto opened = open_guarded_for_read(guarded);
  if (!opened) return fail(opened.error());
  Fd fd(*opened);
  struct stat st {};
  // The size comes from the descriptor that passed the check, so it belongs to that file even if
  // the name now leads elsewhere.
  if (fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

namespace {

// The folder of `path`, opened and found to lie inside `root`; the leaf is
// then created relative to this descriptor.
struct OpenedFolder {
  int fd = -1;
  std::string leaf;
};

Result<OpenedFolder> open_folder_within_root(const std::string& path, const std::string& root) {
  const ParentAndLeaf split = split_parent(path);
  // The leaf must name an entry of the folder itself. "." and ".." would name the folder or its
  // parent, and an empty leaf names nothing.
  if (!split.parent || split.leaf.empty() || split.leaf == "." || split.leaf == "..") {
    return fail("Invalid output file name");
  }
  // An empty parent means the current directory, which has to be spelled out because opening an
  // empty path fails.
  const std::string folder = split.parent->empty() ? "." : *split.parent;
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(system_error_text(errno));
  if (auto within = check_descriptor_within(dir.get(), root); !within) return fail(within.error());
  // Released so that `dir` does not close it on return; the caller becomes the owner and must
  // close it.
  return OpenedFolder{dir.release(), split.leaf};
}

}  // namespace

tl::expected<void, WriteFailure> write_file_within_root(const std::string& path, const std::string& root,
                                                       std::string_view bytes, WriteMode mode) {
  auto folder = open_folder_within_root(path, root);
  if (!folder) return tl::unexpected(WriteFailure{false, folder.error()});
  Fd dir(folder->fd);
  // Truncated only once the name is known to be a regular file.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (mode == WriteMode::CreateNew ? O_EXCL : 0);
  auto opened = open_regular_file(dir.get(), folder->leaf, flags, 0644);
  if (!opened) {
    const RegularOpenFailure& failure = opened.error();
    // The one failure with `exists` set, so a caller can tell a taken name from other errors
    // without reading the text.
    if (failure.error == EEXIST && mode == WriteMode::CreateNew) return tl::unexpected(WriteFailure{true, failure.text});
    if (failure.error == ELOOP) return tl::unexpected(WriteFailure{false, "the target is a symbolic link"});
    return tl::unexpected(WriteFailure{false, failure.text});
  }
  Fd fd(*opened);
  // CreateNew skips this because its file has just been created empty. For Replace the old content
  // is gone from here on and is not restored if the write fails.
  if (mode == WriteMode::Replace && ::ftruncate(fd.get(), 0) != 0) {
    return tl::unexpected(WriteFailure{false, system_error_text(errno)});
  }
  if (auto written = write_all(fd.get(), bytes); !written) return tl::unexpected(WriteFailure{false, written.error()});
  // Closed explicitly because close can report a delayed write error, which the destructor would
  // drop.
  if (fd.release_close() != 0) return tl::unexpected(WriteFailure{false, system_error_text(errno)});
  return {};
}

Status fill_file_atomically_within_root(const std::string& path, const std::string& root, uint64_t expected_size,
                                        std::string_view label, std::string_view fill_verb,
                                        const std::function<Status(int fd)>& fill) {
  auto folder = open_folder_within_root(path, root);
  if (!folder) {
    return fail("Failed to " + std::string(fill_verb) + " " + std::string(label) + " temp file: " + folder.error());
  }
  // Keeps the checked folder open until the fill has ended, since the leaf is resolved against
  // this descriptor and not against the path.
  Fd dir(folder->fd);
  return fill_file_atomically_in(dir.get(), folder->leaf, expected_size, label, fill_verb, fill);
}

Status write_file_atomically_within_root(const std::string& path, const std::string& root, std::string_view bytes,
                                         std::string_view label) {
  return fill_file_atomically_within_root(path, root, bytes.size(), label, "write",
                                          [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace vz
