// Media persistence: classification (only local sources are read as paths, and
// "file://" text is converted before the guard), the content check, streaming
// hash and copy of local files, and registration in the image asset registry.
#include "images/media_persist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <future>

#include "images/common.hpp"
#include "images/media_content.hpp"
#include "images/persist.hpp"
#include "assets/image_source.hpp"
#include "files/path_guard.hpp"
#include "storage/config.hpp"
#include "storage/reference_keys.hpp"
#include "core/file_digest.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Reduces the spellings of an extension to one form, so " .MP4" and "mp4" compare equal.
std::string bare_extension(std::string_view extension) {
  std::string_view text = trim_unicode(extension);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return ascii_lower(text);
}

bool is_local_source(std::string_view source) {
  for (std::string_view prefix : {"data:", "http://", "https://", "asset:"}) {
    if (starts_with(source, prefix)) return false;
  }
  return true;
}

// Owns one open descriptor and closes it on every way out. Copying is forbidden because two owners
// would close the same number twice. The constructor does not test its argument, so callers check
// the open first.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { ::close(fd_); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Reads `fd` from its start in blocks, handing each block to `consume`.
Status read_blocks(int fd, const std::function<Status(std::string_view)>& consume) {
  // The same descriptor may have been read for hashing before, so the offset cannot be trusted to
  // be at the start.
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(system_error_text(errno));
  // One buffer serves all blocks, so the view given to consume is valid only during that call.
  std::string block(kMediaCopyBlockBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return ok();
    // A short read is passed on with its real length, and the first failure of consume ends the
    // loop.
    if (auto consumed = consume(std::string_view(block.data(), static_cast<size_t>(n))); !consumed) return consumed;
  }
}

// What is known of the media before it is stored. The hash and the extension form the stored name,
// the size is checked afterwards, and the presence of bytes decides between writing from memory
// and copying from a descriptor.
struct Content {
  std::string md5;
  uint64_t size = 0;
  std::string extension;
  std::optional<std::string> bytes;  // held only for sources that are not local files
};

// The name decides, not the content. A file named "clip" with no extension becomes mp4 for a video
// and mp3 otherwise.
std::string local_file_extension(const std::string& path, std::string_view media_type) {
  auto extension = raw_path_extension(path);
  return extension ? normalize_image_extension(*extension) : default_media_extension(media_type);
}

// Leaves bytes empty on purpose: the caller then copies from the descriptor and does not have to
// hold the file in memory.
Result<Content> hash_local_file(int fd, const std::string& path, std::string_view media_type) {
  auto digest = md5_of_file(fd);
  if (!digest) return fail("Failed to read local file: " + digest.error());
  return Content{std::move(digest->md5), digest->size, local_file_extension(path, media_type), std::nullopt};
}

// For sources that are not local files. A video with an unknown extension has its leading bytes
// examined; audio with an unknown extension is simply called mp3.
Result<Content> fetch_content(const AppHandle& app, std::string_view source, std::string_view media_type) {
  auto read = read_source_bytes_allow_empty(app, source);
  if (!read) return fail(read.error());
  if (read->bytes.empty()) return fail("Resolved media bytes are empty");
  std::string extension = read->extension;
  if (media_type == "video") {
    if (!is_video_extension(extension)) extension = sniff_video_extension(read->bytes);
  } else if (!is_audio_extension(extension)) {
    extension = "mp3";
  }
  const uint64_t size = read->bytes.size();
  // A braced list is evaluated from left to right, so the hash is taken before the bytes are moved
  // away by the last element.
  return Content{md5_hex(read->bytes), size, normalize_image_extension(extension), std::move(read->bytes)};
}

// Into the storage tree only: the name carries the source's extension.
Status copy_media_file(int source_fd, const std::string& destination, uint64_t expected_size) {
  auto root = canonical_storage_root();
  if (!root) return fail(root.error());
  // The helper provides the output descriptor and the callback streams into it, so memory use
  // stays at one block whatever the file size.
  return fill_file_atomically_within_root(destination, *root, expected_size, kMediaLabel, "copy", [&](int out) {
    return read_blocks(source_fd, [&](std::string_view block) { return write_all(out, block); });
  });
}

// Counterpart of copy_media_file for content that is already in memory, held to the same storage
// root.
Status write_media_file(const std::string& destination, std::string_view bytes) {
  auto root = canonical_storage_root();
  if (!root) return fail(root.error());
  return write_file_atomically_within_root(destination, *root, bytes, kMediaLabel);
}

}  // namespace

// Adds the registry row and returns the id that callers put behind "asset:". The path is recorded
// as given: relative for stored files, the source text itself for files left in place.
Result<std::string> register_media_asset(std::string_view file_path, const std::string& md5, uint64_t size,
                                         const std::string& mime, std::string_view media_type,
                                         std::string_view original_path) {
  auto db = kept_registry_store("Failed to open DB for media asset registration: ");
  if (!db) return fail(db.error());
  return register_image_asset_row(**db, ImageAssetRow{std::string(file_path), md5, size, mime, std::string(media_type),
                                                      std::string(original_path)});
}

bool is_video_extension(std::string_view extension) {
  const std::string e = bare_extension(extension);
  return e == "mp4" || e == "mov" || e == "avi" || e == "ogv" || e == "mkv" || e == "webm";
}

bool is_audio_extension(std::string_view extension) {
  const std::string e = bare_extension(extension);
  return e == "mp3" || e == "wav" || e == "ogg" || e == "aac" || e == "m4a" || e == "flac";
}

std::string default_media_extension(std::string_view media_type) { return media_type == "video" ? "mp4" : "mp3"; }

std::string sniff_video_extension(std::string_view bytes) {
  // The length test must come first: the checks below read up to byte 12, and substr throws when
  // its start lies past the end.
  if (bytes.size() < 12 || bytes.substr(4, 4) == "ftyp") return "mp4";
  if (bytes.substr(0, 4) == "OggS" || bytes.substr(0, 4) == "OGGS") return "webm";
  if (bytes.substr(0, 4) == "\x1A\x45\xDF\xA3") return "mkv";
  // RIFF is a general container that WAV uses too, so the form type at byte 8 has to match as
  // well, including its trailing space.
  if (bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "AVI ") return "avi";
  // Unrecognised bytes still get an extension; this function has no failure to report.
  return "mp4";
}

// Expects the extension without its dot. An empty one yields the default of the kind, video/mp4 or
// audio/mpeg, which persist_media_source uses for sources it does not copy.
std::string media_mime_type(std::string_view extension, std::string_view media_type) {
  const std::string e = ascii_lower(trim_unicode(extension));
  if (media_type == "video") {
    if (e == "mov") return "video/quicktime";
    if (e == "avi") return "video/x-msvideo";
    if (e == "webm") return "video/webm";
    return "video/mp4";
  }
  if (e == "wav") return "audio/wav";
  if (e == "ogg") return "audio/ogg";
  if (e == "m4a") return "audio/mp4";
  if (e == "flac") return "audio/flac";
  return "audio/mpeg";
}

Result<std::string> ensure_media_folder(std::string_view media_type, const std::optional<std::string>& category) {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  // Only the exact text "uploaded" changes the folder; another category counts as none. Uploaded
  // speech shares assets/audios with uploaded audio, while otherwise it goes to tts and audio goes
  // to music.
  const bool uploaded = category && *category == "uploaded";
  std::string name;
  if (media_type == "video") {
    name = uploaded ? "assets/videos" : "videos";
  } else if (media_type == "audio") {
    name = uploaded ? "assets/audios" : "music";
  } else {
    name = uploaded ? "assets/audios" : "tts";
  }
  const std::string folder = *root + "/" + name;
  if (auto made = create_folders(folder); !made) return fail("Failed to create " + name + " dir: " + made.error());
  return folder;
}

// Validates, checks the content, hashes, stores, verifies and registers, in that order, so a
// registry row is written only once its file is in place. Returns "asset:" and the row's id.
Result<std::string> persist_media_source(AppHandle& app, const std::string& source, const std::string& media_type,
                                         std::optional<bool> copy_to_storage,
                                         const std::optional<std::string>& category,
                                         const std::optional<std::string>& selected_dir) {
  const Stopwatch total;
  const std::string trimmed(trim_unicode(source));
  if (trimmed.empty()) return fail("Media source is empty");
  const std::string type = ascii_lower(trim_unicode(media_type));
  // This test is also what makes the later dereference of media_kind_of(type) valid, so a new type
  // has to be added in both places.
  if (type != "video" && type != "audio" && type != "tts") {
    return fail("Unsupported media_type: " + media_type + ". Expected 'video', 'audio', or 'tts'.");
  }

  std::optional<GuardedPath> local;
  if (is_local_source(trimmed)) {
    auto roots = image_source_allowed_roots();
    if (!roots) return fail(roots.error());
    // Has to come before the guard, which judges the path by the list as it stands at that moment.
    add_page_named_folder(*roots, selected_dir, app.user_paths);
    // A file URL is turned into its path first, so the guard checks the file
    // that is then read.
    const std::string path = starts_with(trimmed, "file://") ? file_url_to_path(trimmed) : trimmed;
    auto guarded = resolve_guarded_local_path(path, *roots);
    if (!guarded) return fail("Path validation failed: " + guarded.error());
    local = std::move(*guarded);
  }

  // The refusal names the file the user gave; a media type is one of the three checked above.
  const MediaKind kind = *media_kind_of(type);
  // Sources that are not local have no name to show, so their refusal text ends without one.
  const std::string file_name = local ? source_file_name(local->path) : std::string();

  // A missing flag means copy. Without a copy the hash is taken over the source text, not the
  // content, so it identifies the reference. A source that is not local is registered with size 0.
  if (!copy_to_storage.value_or(true)) {
    if (local) {
      if (auto checked = check_media_content(kind, {{}, local->path}, file_name); !checked) return fail(checked.error());
    }
    const uint64_t size = local ? guarded_file_size(*local).value_or(0) : 0;
    auto id = register_media_asset(trimmed, md5_hex(trimmed), size, media_mime_type("", type), type, trimmed);
    if (!id) return fail(id.error());
    log::info(kImageLogTarget, "persist_media_source skip-copy: registered asset=" + *id +
                                   ", source=" + describe_source_for_log(trimmed) + ", type=" + type +
                                   ", elapsed=" + std::to_string(total.elapsed_ms()) + "ms");
    return "asset:" + *id;
  }

  auto folder = ensure_media_folder(type, category);
  if (!folder) return fail(folder.error());
  // Declared outside the branch because the copy further down still reads from this descriptor.
  std::optional<ScopedFd> local_fd;
  // A placeholder failure, replaced in both branches below.
  Result<Content> content = fail(std::string());
  if (local) {
    auto opened = open_guarded_for_read(*local);
    if (!opened) return fail("Failed to open local file: " + opened.error());
    local_fd.emplace(*opened);
    struct stat st {};
    // Asks the open descriptor rather than the path, so the file judged is the one then hashed and
    // copied. Folders and pipes are refused here.
    if (fstat(local_fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return fail("Failed to open local file: not a regular file: " + local->path);
    }
    if (auto checked = check_media_content(kind, {{}, local->path}, file_name); !checked) return fail(checked.error());
    content = hash_local_file(local_fd->get(), local->path, type);
  } else {
    content = fetch_content(app, trimmed, type);
    if (content) {
      // Dereferencing bytes is valid because fetch_content fills it whenever it succeeds.
      if (auto checked = check_media_content(kind, {*content->bytes, {}}, file_name); !checked) {
        return fail(checked.error());
      }
    }
  }
  if (!content) return fail(content.error());

  // The name follows from the content, so storing the same media twice finds the first file and
  // skips the write. The same bytes under .mp4 and .mov still make two files.
  const std::string destination = *folder + "/" + content->md5 + "." + content->extension;
  if (!path_exists(destination)) {
    Status stored = content->bytes ? write_media_file(destination, *content->bytes)
                                   : copy_media_file(local_fd->get(), destination, content->size);
    if (!stored) return fail(stored.error());
  }
  // Runs for a file that was already there too, not just for one written now.
  if (auto verified = verify_persisted_file(destination, content->size, kMediaLabel); !verified) {
    return fail(verified.error());
  }
  auto relative = relativize_storage_path(destination);
  if (!relative) return fail(relative.error());
  auto id = register_media_asset(*relative, content->md5, content->size, media_mime_type(content->extension, type), type, "");
  if (!id) return fail(id.error());
  log::info(kImageLogTarget, "persist_media_source done: type=" + type + ", size=" + std::to_string(content->size) +
                                 ", ext=" + content->extension + ", asset_id=" + *id +
                                 ", elapsed=" + std::to_string(total.elapsed_ms()) + "ms");
  return "asset:" + *id;
}

// Takes over a finished work file: on success it has been moved into storage or deleted as a
// duplicate. The optional check runs alongside the hashing to save time. The media type is
// compared as given, so it must already be trimmed and in lower case.
Result<std::string> adopt_media_work_file(const std::string& path, const std::string& media_type,
                                          const std::optional<std::string>& category,
                                          const std::function<Status()>& check,
                                          const std::optional<FileDigest>& digest) {
  const Stopwatch total;
  // Joined before any answer (the future of std::async waits when dropped too).
  // Without room for a thread the check runs here, when its verdict is asked for.
  std::future<Status> checking;
  if (check) checking = std::async(std::launch::async | std::launch::deferred, check);
  // Lets a failed check win over the failure of a step. get() empties the future, so the verdict
  // is collected once and a later call would just return its argument.
  auto first_failure = [&](Status then) -> Status {
    if (checking.valid()) {
      if (Status checked = checking.get(); !checked) return checked;
    }
    return then;
  };
  auto folder = ensure_media_folder(media_type, category);
  if (!folder) return fail(first_failure(fail(folder.error())).error());
  auto opened = open_regular_file_at(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (!opened) return fail(first_failure(fail("Failed to open local file: " + opened.error())).error());
  Result<Content> content = fail(std::string());
  {
    // Stays open through the rename below, since the copy that replaces a failed rename reads from
    // it.
    ScopedFd fd(*opened);
    // A digest taken as the writer closed the file stands while the length still matches.
    struct stat st {};
    // Saves a full read of the file. If the digest says 5000 bytes and the file now has 5200, it
    // is hashed again.
    if (digest && ::fstat(fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) == digest->size) {
      content = Content{digest->md5, digest->size, local_file_extension(path, media_type), std::nullopt};
    } else {
      content = hash_local_file(fd.get(), path, media_type);
    }
    // Waits for the check here, before the work file is moved or deleted, so a refused file stays
    // where it was.
    if (auto checked = first_failure(content ? ok() : Status(fail(content.error()))); !checked) return fail(checked.error());
    if (content->size > 0) {
      const std::string destination = *folder + "/" + content->md5 + "." + content->extension;
      if (path_exists(destination)) {
        ::unlink(path.c_str());  // the same bytes are stored already
      } else if (::rename(path.c_str(), destination.c_str()) != 0) {
        // EXDEV means that storage lies on another file system, which rename cannot cross. The
        // file is copied instead, and the work file is deleted only after the copy succeeded.
        if (errno != EXDEV) return fail("Failed to store media file: " + system_error_text(errno));
        if (auto copied = copy_media_file(fd.get(), destination, content->size); !copied) return fail(copied.error());
        ::unlink(path.c_str());
      }
      if (auto verified = verify_persisted_file(destination, content->size, kMediaLabel); !verified) {
        return fail(verified.error());
      }
      auto relative = relativize_storage_path(destination);
      if (!relative) return fail(relative.error());
      // Registers the row under kToolOutputHint where persist_media_source records the media type;
      // the MIME type still comes from the real one.
      auto id = register_media_asset(*relative, content->md5, content->size,
                                     media_mime_type(content->extension, media_type), kToolOutputHint, "");
      if (!id) return fail(id.error());
      log::info(kImageLogTarget, "adopt_media_work_file done: type=" + media_type + ", size=" +
                                     std::to_string(content->size) + ", asset_id=" + *id +
                                     ", elapsed=" + std::to_string(total.elapsed_ms()) + "ms");
      return "asset:" + *id;
    }
  }
  // Reached only for an empty file, as the block above returns in every other case. The work file
  // is left in place.
  return fail("Resolved media bytes are empty");
}

}  // namespace vz
