/*
 * Stores media given as a source text in the storage folder of its kind, and creates those
 * folders. save_media_to_storage takes the folder name and texts from row_of, reads the source and
 * writes the bytes. ensure_storage_directory makes the folders ahead of time, though a save
 * doesn't depend on it, as it creates its own.
 */
#include "maintenance/media_saves.hpp"

#include "assets/image_source.hpp"
#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "storage/config.hpp"
#include "storage/media_naming.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";

// folder_failure and saved are prefixes: an error text or a path is appended straight to them,
// hence their trailing space.
struct KindRow {
  const char* folder;
  const char* empty_source;
  const char* folder_failure;
  const char* saved;
};

KindRow row_of(StoredMediaKind kind) {
  switch (kind) {
    case StoredMediaKind::Image:
      return {"images", "Image source is empty", "Failed to create images directory: ", "Saved image to "};
    case StoredMediaKind::Video:
      return {"videos", "Video source is empty", "Failed to create videos directory: ", "Saved video to "};
    case StoredMediaKind::Music:
      return {"music", "Music source is empty", "Failed to create music directory: ", "Saved music to "};
    case StoredMediaKind::Tts:
      return {"tts", "TTS source is empty", "Failed to create tts directory: ", "Saved TTS to "};
  }
  // Reached only by a value outside the enumerators, which is treated as an image.
  return {"images", "Image source is empty", "Failed to create images directory: ", "Saved image to "};
}

}  // namespace

// A source of white space alone fails with the kind's own text before a folder is made. The folder
// is created before the source is read, so it stays behind when the read fails.
Result<std::string> save_media_to_storage(const AppHandle& app, StoredMediaKind kind, const std::string& source,
                                          const std::optional<std::string>& suggested_file_name) {
  const KindRow row = row_of(kind);
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail(row.empty_source);
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string folder = *root + "/" + row.folder;
  if (auto made = create_folders(folder); !made) return fail(row.folder_failure + made.error());
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  auto path = write_media_to_storage_folder(read->bytes, normalize_media_extension(read->extension), folder,
                                            suggested_file_name);
  if (!path) return fail(path.error());
  log::info(kTarget, row.saved + *path);
  return utf8_lossy(*path);
}

Status ensure_storage_directory() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  // Stops at the first folder that fails; those already made stay. director3d is not a folder that
  // row_of gives to a media kind.
  for (const char* name : {"images", "videos", "music", "tts", "director3d"}) {
    const std::string folder = *root + "/" + name;
    if (auto made = create_folders(folder); !made) {
      return fail("Failed to create directory " + folder + ": " + made.error());
    }
  }
  log::info(kTarget, "Ensured storage directories at " + *root);
  return ok();
}

Result<std::string> get_default_documents_directory() { return default_storage_root(); }

}  // namespace vz
