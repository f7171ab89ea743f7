/*
 * Turns bytes and an optional suggested name into a file inside a given folder. The extension is
 * checked before anything is written, then the suggestion is reduced to a stem, and whether a stem
 * remains picks one of two write paths. With a stem, the name is claimed first and the bytes go
 * through that same descriptor. Without one, the name comes from the content, and a file of that
 * name and size is reused. No state is kept between calls, so the file system alone decides which
 * names are taken.
 */
#include "storage/media_naming.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

bool is_reserved_suggestion(std::string_view text) {
  return text == "file" || text == "image" || text == "storyboard-image";
}

// The quotation mark, * / : < > ? \ | and the C0 and C1 control characters.
std::string remove_forbidden_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F are the UTF-8 pairs C2 80 to C2 9F, so both bytes must go together; C2 A9
    // falls through and is kept whole.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': continue;
      default: out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string cut_to_whole_characters(const std::string& text, size_t max_bytes) {
  // `text[end]` is the first byte left out. While it is a continuation byte the cut would split a
  // character, so `end` steps back to the lead byte: a three-byte character starting at 46 with a
  // limit of 47 gives 46 bytes.
  size_t end = std::min(max_bytes, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

Result<std::string> write_content_addressed(std::string_view bytes, std::string_view extension,
                                            const std::string& folder) {
  const std::string path = folder + "/" + md5_hex(bytes) + "." + std::string(extension);
  struct stat info{};
  // The name already carries the digest, so comparing the size is enough to reuse the file without
  // reading it.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == bytes.size()) {
    return path;
  }
  if (auto written = write_file_atomically(path, bytes, "media file"); !written) {
    return fail("Failed to write file: " + written.error());
  }
  return path;
}

// Creates `path` only when nothing is there; EEXIST tells the caller to try the next name.
Result<int> create_exclusively(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // The errno value travels as decimal text; the caller compares it with EEXIST and turns it back
  // into a number for the message.
  if (fd < 0) return fail(std::to_string(errno));
  return fd;
}

// An extension becomes part of a file name: letters and digits only, so it can
// never carry a separator or a dot segment out of the folder.
bool is_safe_extension(std::string_view extension) {
  // Upper case is refused too, so "PNG" has to pass through normalize_media_extension first.
  if (extension.empty() || extension.size() > kMaxMediaExtensionLength) return false;
  return std::all_of(extension.begin(), extension.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string normalize_media_extension(std::string_view extension) {
  std::string lower = ascii_lower(extension);
  return lower == "jpeg" ? "jpg" : lower;
}

std::optional<std::string> readable_stem(const std::optional<std::string>& suggested) {
  if (!suggested || suggested->empty() || *suggested == "file" || *suggested == "storyboard-image") return std::nullopt;
  // Trimmed twice because removing characters can expose new outer spaces: a quoted " cat " loses
  // its quotes first, then its spaces.
  std::string cleaned(trim_unicode(remove_forbidden_characters(trim_unicode(*suggested))));
  // Checked again after cleaning, since "file?" only now reads "file"; a plain "image" is also
  // turned away here.
  if (cleaned.empty() || is_reserved_suggestion(cleaned)) return std::nullopt;
  // 47 bytes plus the three dots stay within 50; a stem of exactly 50 bytes is kept whole.
  if (cleaned.size() > kMaxReadableStemBytes) cleaned = cut_to_whole_characters(cleaned, kCutReadableStemBytes) + "...";
  return cleaned;
}

namespace {

// "%Y%m%d_%H%M%S" of the wall clock, local time.
std::string local_timestamp_for_name() {
  const std::time_t seconds = static_cast<std::time_t>(now_millis() / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

}  // namespace

Result<std::string> write_media_to_storage_folder(std::string_view bytes, std::string_view extension,
                                                  const std::string& folder,
                                                  const std::optional<std::string>& suggested) {
  if (!is_safe_extension(extension)) return fail("Unsupported media file extension: " + std::string(extension));
  const auto stem = readable_stem(suggested);
  if (!stem) return write_content_addressed(bytes, extension, folder);
  const std::string base = *stem + "_" + local_timestamp_for_name();
  const std::string suffix = "." + std::string(extension);
  std::string path = folder + "/" + base + suffix;
  auto fd = create_exclusively(path);
  // No upper bound on the counter: each clash is a file that really exists.
  for (uint64_t n = 1; !fd && fd.error() == std::to_string(EEXIST); ++n) {
    path = folder + "/" + base + "-" + std::to_string(n) + suffix;
    fd = create_exclusively(path);
  }
  if (!fd) return fail("Failed to write semantic file: " + system_error_text(std::stoi(fd.error())));
  Status written = write_all(*fd, bytes);
  // Flushed before the path is answered, and only after a complete write, so the first error is
  // the one reported. On either failure the claimed name is unlinked rather than left holding
  // partial content.
  if (written && ::fsync(*fd) != 0) written = fail(system_error_text(errno));
  ::close(*fd);
  if (!written) {
    ::unlink(path.c_str());
    return fail("Failed to write semantic file: " + written.error());
  }
  return path;
}

}  // namespace vz
