// Content-named files under the storage root and their rows in `image_assets`.
#include "images/persist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "images/common.hpp"
#include "images/media_content.hpp"
#include "assets/image_registry.hpp"
#include "assets/image_source.hpp"
#include "files/path_guard.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {

Result<std::string> ensure_cache_folder() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string folder = *root + "/cache";
  if (auto made = create_folders(folder); !made) return fail("Failed to create cache dir: " + made.error());
  return folder;
}

Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                        const std::optional<std::string>& sub_dir) {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  std::string folder = *root;
  if (sub_dir && !sub_dir->empty()) {
    bool safe = sub_dir->front() != '/';
    for (std::string_view component : split(*sub_dir, '/')) safe = safe && component != "..";
    if (!safe) return fail("Invalid images sub-folder (a relative folder without '..' is required): " + *sub_dir);
    folder += "/" + *sub_dir;
  }
  folder += "/images";
  if (auto made = create_folders(folder); !made) return fail("Failed to create images dir: " + made.error());
  return register_generated_image_asset(bytes, extension, folder);
}

Result<std::string> persist_image_binary(const std::vector<uint8_t>& bytes, const std::optional<std::string>& extension,
                                         const std::optional<std::string>& sub_dir) {
  const Stopwatch clock;
  if (bytes.empty()) return fail("Image bytes are empty");
  const std::string ext = extension ? normalize_image_extension(*extension) : "png";
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto checked = check_media_content(MediaKind::Image, {view, {}}, ""); !checked) return fail(checked.error());
  auto reference = persist_image_bytes(view, ext, sub_dir);
  if (!reference) return fail(reference.error());
  log::info(kImageLogTarget, "persist_image_binary done: bytes=" + std::to_string(bytes.size()) + ", ext=" + ext +
                                 ", elapsed=" + std::to_string(clock.elapsed_ms()) + "ms");
  return reference;
}

Result<std::string> persist_image_source(AppHandle& app, const std::string& source) {
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  if (auto checked = check_media_content(MediaKind::Image, {read->bytes, {}}, source_file_name(trimmed)); !checked) {
    return fail(checked.error());
  }
  return persist_image_bytes(read->bytes, read->extension, std::string("assets"));
}

}  // namespace vz
