// Uploads of media in pieces: one record per open upload (its hidden file, the
// running MD5 and the count of bytes received). The table has one lock; each
// upload has its own, held while a piece is written or the upload ends.
#include "images/media_upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "assets/image_registry.hpp"
#include "assets/image_source.hpp"
#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "images/codec.hpp"
#include "images/media_content.hpp"
#include "images/media_persist.hpp"
#include "images/persist.hpp"

namespace vz {
namespace {

// Receives a media file in pieces and turns it into a stored asset. Beginning an upload opens a
// hidden part file and puts a record in a shared table under a random id; each append finds the
// record, checks the offset, then writes and hashes the bytes. Finishing or cancelling takes the
// record out of the table first, so an upload ends once, and marks it ended for appends that
// already hold it. Images leave through the image store, while video and audio are renamed to
// their MD5 and registered. The table lock is released before an upload's own lock is taken, so a
// slow write holds up only its own upload.
struct Upload {
  std::mutex mutex;
  // Set under the mutex by finish and cancel; an append that found the record earlier and waited
  // for the lock sees it and stops.
  bool ended = false;
  std::string media_type;
  std::string file_name;  // as the page names it; only ever shown, never part of a path
  std::string folder;
  std::string extension;
  std::string part_path;
  uint64_t size = 0;
  // Never exceeds size, since append refuses larger pieces; the subtraction there relies on this
  // to stay clear of unsigned wrap-around.
  uint64_t received = 0;
  int fd = -1;
  Md5Stream md5;

  ~Upload() {
    // Runs when the last shared_ptr goes, so a caller still holding the record keeps a valid
    // descriptor even after the table has dropped it.
    if (fd >= 0) ::close(fd);
  }
};

std::mutex table_mutex;
std::map<std::string, std::shared_ptr<Upload>, std::less<>> open_uploads;

std::string unknown_upload(const std::string& id) { return "Unknown media upload: " + id; }

std::shared_ptr<Upload> find_upload(const std::string& id) {
  std::lock_guard lock(table_mutex);
  auto it = open_uploads.find(id);
  return it == open_uploads.end() ? nullptr : it->second;
}

// Lookup and removal happen under one lock, so of two callers ending the same upload only one gets
// the record and the other gets null.
std::shared_ptr<Upload> take_upload(const std::string& id) {
  std::lock_guard lock(table_mutex);
  auto it = open_uploads.find(id);
  if (it == open_uploads.end()) return nullptr;
  auto upload = std::move(it->second);
  open_uploads.erase(it);
  return upload;
}

// An image is read back whole (at most the image limit), recognised by its
// content, and stored through the one image store.
Result<std::string> store_uploaded_image(const Upload& upload) {
  // The size is the announced one; finish has already confirmed that as many bytes arrived.
  std::string bytes(upload.size, '\0');
  const int fd = ::open(upload.part_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Failed to read media upload: " + system_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // A read interrupted by a signal is repeated; an error or an early end of file leaves the loop
    // and is caught by the length check below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != bytes.size()) return fail("Failed to read media upload: short read");
  const std::string_view view(bytes);
  if (auto checked = check_media_content(MediaKind::Image, {view, {}}, upload.file_name); !checked) {
    return fail(checked.error());
  }
  return persist_image_bytes(view, image_format_name(sniff_image_format(view)), std::string("assets"));
}

}  // namespace

Result<std::string> begin_media_upload(const std::string& media_type, const std::string& file_name, uint64_t size) {
  const std::string type = ascii_lower(trim_unicode(media_type));
  if (type != "image" && type != "video" && type != "audio") {
    return fail("Unsupported media_type: " + media_type + ". Expected 'image', 'video' or 'audio'.");
  }
  const uint64_t limit = type == "image" ? kMaxImageUploadBytes
                         : type == "video" ? kMaxVideoUploadBytes
                                           : kMaxAudioUploadBytes;
  if (size == 0) return fail("Media upload is empty: " + file_name);
  if (size > limit) {
    return fail("Media upload too large: " + std::to_string(size) + " bytes > " + std::to_string(limit));
  }
  // Only a known extension of the name is kept; the name never becomes part of a path.
  const auto extension = raw_path_extension(file_name);
  // The extension counts only if it belongs to the announced kind; otherwise video falls back to
  // mp4 and audio to mp3. Images keep none here, as their format is later sniffed from the
  // content.
  const bool known = type != "image" && extension &&
                     (type == "video" ? is_video_extension(*extension) : is_audio_extension(*extension));
  auto folder = type == "image" ? ensure_cache_folder() : ensure_media_folder(type, std::string("uploaded"));
  if (!folder) return fail(folder.error());

  auto upload = std::make_shared<Upload>();
  upload->media_type = type;
  upload->file_name = file_name;
  upload->folder = *folder;
  if (type != "image") upload->extension = known ? normalize_image_extension(*extension) : default_media_extension(type);
  upload->size = size;
  const std::string id = random_hex(16);
  // The part file lies in the destination folder, so finishing can rename it rather than copy it
  // across file systems.
  upload->part_path = *folder + "/.upload-" + id + ".part";
  // Held from the count check to the insertion, so two simultaneous begins cannot both take the
  // last free slot.
  std::lock_guard lock(table_mutex);
  if (open_uploads.size() >= kMaxOpenUploads) return fail("Too many media uploads in progress");
  // O_EXCL makes the open fail if the name already exists, so an existing file is never written
  // into.
  upload->fd = ::open(upload->part_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (upload->fd < 0) return fail("Failed to create media upload file: " + system_error_text(errno));
  open_uploads.emplace(id, std::move(upload));
  return id;
}

Result<uint64_t> append_media_upload(const std::string& upload_id, uint64_t offset, const std::string& piece_base64) {
  auto upload = find_upload(upload_id);
  if (!upload) return fail(unknown_upload(upload_id));
  // Decoded before the upload's lock is taken, which keeps that lock to the checks, the write and
  // the hash.
  auto bytes = base64_decode(piece_base64);
  if (!bytes) return fail("Media upload piece is not base64");
  std::lock_guard lock(upload->mutex);
  if (upload->ended) return fail(unknown_upload(upload_id));
  // Pieces arrive in order; anything else means one was lost or sent twice.
  if (offset != upload->received) {
    return fail("Media upload piece at " + std::to_string(offset) + ", expected " + std::to_string(upload->received));
  }
  // With size 100 and 70 bytes received, a piece of 40 is refused because only 30 remain.
  if (bytes->size() > kMaxUploadPieceBytes || bytes->size() > upload->size - upload->received) {
    return fail("Media upload piece of " + std::to_string(bytes->size()) + " bytes does not fit");
  }
  if (auto written = write_all(upload->fd, *bytes); !written) {
    return fail("Failed to write media upload: " + written.error());
  }
  // Hash and count advance only after a successful write, and in piece order, so the digest is
  // that of the whole file without reading it again.
  upload->md5.update(*bytes);
  upload->received += bytes->size();
  return upload->received;
}

Result<std::string> finish_media_upload(const std::string& upload_id) {
  auto upload = take_upload(upload_id);
  if (!upload) return fail(unknown_upload(upload_id));
  // Waits for an append that is still writing; later ones find the upload ended.
  std::lock_guard lock(upload->mutex);
  upload->ended = true;
  // Whatever happens below, the hidden file goes (after a rename there is none left).
  struct RemovePart {
    const std::string& path;
    ~RemovePart() { ::unlink(path.c_str()); }
  } remove_part{upload->part_path};
  if (upload->received != upload->size) {
    return fail("Media upload incomplete: " + std::to_string(upload->received) + " of " +
                std::to_string(upload->size) + " bytes");
  }
  if (upload->media_type == "image") return store_uploaded_image(*upload);
  // Flushed before the rename, so the final name does not come to stand for data that has not
  // reached the disk.
  if (::fsync(upload->fd) != 0) return fail("Failed to flush media upload: " + system_error_text(errno));
  const MediaKind kind = upload->media_type == "video" ? MediaKind::Video : MediaKind::Audio;
  if (auto checked = check_media_content(kind, {{}, upload->part_path}, upload->file_name); !checked) {
    return fail(checked.error());
  }
  const std::string md5 = upload->md5.finish_hex();
  const std::string destination = upload->folder + "/" + md5 + "." + upload->extension;
  // The same content stored before is kept as it is.
  const bool stored_before = static_cast<bool>(verify_persisted_file(destination, upload->size, kMediaLabel));
  if (!stored_before && ::rename(upload->part_path.c_str(), destination.c_str()) != 0) {
    return fail("Failed to store media upload: " + system_error_text(errno));
  }
  // Checked for both paths, the fresh rename and the file kept from before, so nothing is
  // registered without it.
  if (auto verified = verify_persisted_file(destination, upload->size, kMediaLabel); !verified) {
    return fail(verified.error());
  }
  auto relative = relativize_storage_path(destination);
  if (!relative) return fail(relative.error());
  auto id = register_media_asset(*relative, md5, upload->size, media_mime_type(upload->extension, upload->media_type),
                                 upload->media_type, "");
  if (!id) return fail(id.error());
  return "asset:" + *id;
}

Status cancel_media_upload(const std::string& upload_id) {
  auto upload = take_upload(upload_id);
  if (!upload) return ok();
  std::lock_guard lock(upload->mutex);
  // Set after any running append has let go of the lock; the descriptor closes once the last
  // holder drops the record.
  upload->ended = true;
  ::unlink(upload->part_path.c_str());
  return ok();
}

}  // namespace vz
