// File size and file bytes through the path guard.
#include "media/local_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fs.hpp"
#include "core/text.hpp"
#include "files/path_guard.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"
#include "storage/config.hpp"

namespace vz {
// Answers a file's size or its whole content, for a path that has first passed
// resolve_guarded_local_path with a list of allowed roots. For the content, control goes from a
// size check through opening and read_descriptor_capped to byte_list_json, which turns the bytes
// into JSON text. The capped reader leaves its descriptor open, so the caller closes it on success
// and failure alike.
Result<std::string> read_descriptor_capped(int fd, uint64_t cap, uint64_t size_hint) {
  std::string bytes;
  // The hint only sizes the first allocation, bounded by the cap; a hint of 0 or a wrong one
  // changes no result.
  bytes.reserve(static_cast<size_t>(std::min(size_hint, cap)));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_error_text(errno));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
    // Checked after the append, so the text can pass the cap by at most one buffer before it is
    // refused; exactly `cap` bytes are accepted.
    if (bytes.size() > cap) return fail("file too large: more than " + std::to_string(cap) + " bytes");
  }
}

Result<FileMetadataResult> get_file_metadata(AppHandle& app, const std::string& file_path,
                                             const std::optional<std::string>& selected_dir) {
  auto storage = effective_storage_root();
  if (!storage) return fail(storage.error());
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve app data dir: " + data.error());
  std::vector<AllowedRoot> roots{AllowedRoot::storage_root(*storage), AllowedRoot::app_data(*data),
                                 AllowedRoot::temp_dir()};
  add_page_named_folder(roots, selected_dir, app.user_paths);
  auto guarded = resolve_guarded_local_path(trim_unicode(file_path), roots);
  if (!guarded) return fail("Path validation failed: " + guarded.error());
  auto size = guarded_file_size(*guarded);
  if (!size) return fail("无法读取文件元信息: " + size.error());
  return FileMetadataResult{*size};
}

namespace {

// "[b0,b1,...]" for `bytes`.
std::string byte_list_json(std::string_view bytes) {
  // Each byte's decimal text, made once.
  static const auto* table = [] {
    auto* t = new std::array<std::string, 256>();
    for (int i = 0; i < 256; ++i) (*t)[i] = std::to_string(i);
    return t;
  }();
  std::string out;
  // At most three digits and a comma per byte, plus the brackets: three bytes reserve 14
  // characters, of which [1,2,255] uses 9.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    // Where char is signed, byte 255 reads as -1; the cast keeps the index within 0 to 255.
    out += (*table)[static_cast<unsigned char>(bytes[i])];
  }
  out += ']';
  return out;
}

}  // namespace

Result<JsonText> fs_read_file_bytes(const std::string& path) {
  auto storage = effective_storage_root();
  if (!storage) return fail("Failed to resolve storage root: " + storage.error());
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve app data dir: " + data.error());
  // Narrower than get_file_metadata: neither the temporary folder nor a page-named one is added
  // here.
  const std::vector<AllowedRoot> roots{AllowedRoot::storage_root(*storage), AllowedRoot::app_data(*data)};
  auto guarded = resolve_guarded_local_path(path, roots);
  if (!guarded) return fail("路径校验失败: " + guarded.error());
  struct stat st {};
  if (::stat(guarded->path.c_str(), &st) != 0) return fail("File not found: " + path);
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxReadFileBytes) {
    return fail("Failed to read file " + path + ": file too large: " + std::to_string(st.st_size) + " bytes, at most " +
                std::to_string(kMaxReadFileBytes));
  }
  auto opened = open_guarded_for_read(*guarded);
  if (!opened) return fail("Failed to read file " + path + ": " + opened.error());
  // The cap counts again here, since a file may grow after the stat and one that is not regular
  // skipped the size check.
  auto bytes = read_descriptor_capped(*opened, kMaxReadFileBytes, static_cast<uint64_t>(st.st_size));
  ::close(*opened);
  if (!bytes) return fail("Failed to read file " + path + ": " + bytes.error());
  return JsonText{byte_list_json(*bytes)};
}

}  // namespace vz
