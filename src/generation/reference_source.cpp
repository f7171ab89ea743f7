/*
 * Reads one source into bytes plus an extension, by one of two routes. A local path or file URL
 * goes through the path guard here when the app has a record of user-chosen paths, which widens
 * the allowed roots. Everything else, local sources without that record included, is left to the
 * general image source reader.
 */
#include "generation/reference_source.hpp"

#include "assets/image_source.hpp"
#include "files/path_guard.hpp"

namespace vz {

Result<ReferenceSourceBytes> read_image_source_for_upload(const AppHandle& app, std::string_view source) {
  const ImageSourceKind kind = classify_image_source(app, source);
  const bool local = kind == ImageSourceKind::LocalPath || kind == ImageSourceKind::FileUrl;
  if (local && app.user_paths != nullptr) {
    // Besides the reader's own roots, a file the user chose through the window in this run.
    auto roots = image_source_allowed_roots();
    if (!roots) return fail(roots.error());
    roots->push_back(AllowedRoot::user_selected("/", app.user_paths));
    // The guard works on paths, so a file URL is converted before it is checked.
    const std::string path = kind == ImageSourceKind::FileUrl ? file_url_to_path(source) : std::string(source);
    auto guarded = resolve_guarded_local_path(path, *roots);
    if (!guarded) return fail("路径校验失败: " + guarded.error());
    auto bytes = read_guarded_file(*guarded);
    if (!bytes) return fail("Failed to read local image source: " + bytes.error());
    if (bytes->empty()) return fail(std::string(kEmptyImageSourceText));
    // The extension comes from the path the guard resolved, the same one the bytes were read from,
    // not from the text the caller passed.
    return ReferenceSourceBytes{std::move(*bytes), path_image_extension(guarded->path)};
  }
  auto read = read_image_source_bytes(app, source);
  if (!read) return fail(read.error());
  return ReferenceSourceBytes{std::move(read->bytes), std::move(read->extension)};
}

}  // namespace vz
