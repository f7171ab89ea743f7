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

#include "images/codec.hpp"
#include "images/common.hpp"
#include "images/media_content.hpp"
#include "assets/image_registry.hpp"
#include "assets/image_source.hpp"
#include "files/path_guard.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/hash.hpp"
#include "core/paths.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {

// Stores pictures in folders below the storage root and hands them to the registry, which gives
// back a reference. The byte and source entry points check the content first and then meet in
// persist_image_bytes, which tests the decoded size, the sub-folder and existing links before it
// makes a folder. The cache folder for previews is made here on demand, and a separate sweep
// clears what interrupted atomic writes left behind. Callers of persist_image_bytes that skip the
// two entry points must check the content themselves.
Result<std::string> ensure_cache_folder() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string folder = *root + "/cache";
  if (auto made = create_folders(folder); !made) return fail("Failed to create cache dir: " + made.error());
  return folder;
}

// Sweeps a fixed list of folders and also the "images" folder inside each directory directly below
// the root, since persist_image_bytes puts pictures in such sub-folders. Returns the number of
// files removed, or 0 when the root is unknown.
size_t remove_leftover_temp_files() {
  static constexpr const char* kWrittenFolders[] = {"images",     "videos", "music",         "tts",
                                                    "director3d", "cache",  "assets/videos", "assets/audios"};
  auto root = effective_storage_root();
  if (!root) return 0;
  std::vector<std::string> folders;
  for (const char* name : kWrittenFolders) folders.push_back(*root + "/" + name);
  std::error_code ec;
  // The error-code forms keep an unreadable root from throwing: the walk just ends, and the
  // folders gathered so far are still swept.
  for (std::filesystem::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Linked directories are passed over, so the sweep does not follow a link out of the storage
    // tree.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) folders.push_back(it->path().string() + "/images");
  }
  size_t removed = 0;
  for (const std::string& folder : folders) removed += remove_atomic_write_leftovers(folder);
  return removed;
}

namespace {

// A folder name that stays one component: not empty, no dot segment, and
// neither separator nor drive colon of either platform.
bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // A slash is not tested here because persist_image_bytes has already split the text at each
    // one.
    return c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

std::string refuse_sub_folder(const std::string& sub_dir) {
  return "Invalid images sub-folder (a relative folder of plain names inside the storage root is required): " +
         sub_dir;
}

// Every part of `relative` below `root` that exists already must resolve
// inside the root, so a link in the storage tree cannot lead the folders
// made next, or the file written there, outside it.
bool existing_parts_stay_within(const std::string& root, const std::vector<std::string_view>& relative) {
  auto canonical_root = canonical_existing(root);
  if (!canonical_root) return true;  // nothing stands below a root that is not there yet
  std::string path = root;
  for (std::string_view part : relative) {
    path += "/" + std::string(part);
    struct stat st {};
    // lstat sees the link itself, so a link with a missing target still counts as existing and
    // goes on to the check below. At the first part that is not there the walk can stop, as
    // nothing can stand beneath it.
    if (::lstat(path.c_str(), &st) != 0) return true;
    auto canonical = canonical_existing(path);
    if (!canonical || !is_within_canonical(*canonical_root, *canonical)) return false;
  }
  return true;
}

}  // namespace

// An absent extension counts as "png"; a given one is normalized before it is looked up, and the
// normalized form is returned. The refusal quotes the text as it was given and lists the accepted
// ones.
Result<std::string> page_image_extension(const std::optional<std::string>& extension) {
  const std::string normalized = extension ? normalize_image_extension(*extension) : "png";
  if (std::find(kPageImageExtensions.begin(), kPageImageExtensions.end(), normalized) != kPageImageExtensions.end()) {
    return normalized;
  }
  std::string allowed;
  for (std::string_view known : kPageImageExtensions) allowed += (allowed.empty() ? "" : ", ") + std::string(known);
  return fail("Unsupported image extension: " + *extension + " (allowed: " + allowed + ")");
}

Result<std::string> persist_image_bytes(std::string_view bytes, std::string_view extension,
                                        const std::optional<std::string>& sub_dir, std::string_view source_hint) {
  // Every road that stores a picture ends here (a video's frame, a tile, a merge): what no command could open
  // afterwards is refused on its header, before anything is written.
  if (auto header = probe_image_header(bytes)) {
    if (auto fits = check_decoded_size(*header); !fits) return fail(fits.error());
  }
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  std::vector<std::string_view> parts;
  if (sub_dir && !sub_dir->empty()) {
    parts = split(*sub_dir, '/');
    if (!std::all_of(parts.begin(), parts.end(), is_plain_folder_name)) return fail(refuse_sub_folder(*sub_dir));
  }
  // The last part is fixed: "assets" leads to assets/images below the root, and no sub-folder
  // leads to images. It is added before the link check so that this folder is tested as well.
  parts.emplace_back("images");
  // Must stay ahead of create_folders, which could otherwise make folders through a link that
  // leads outside.
  if (!existing_parts_stay_within(*root, parts)) return fail(refuse_sub_folder(sub_dir.value_or("")));
  std::string folder = *root;
  for (std::string_view part : parts) folder += "/" + std::string(part);
  if (auto made = create_folders(folder); !made) return fail("Failed to create images dir: " + made.error());
  return register_generated_image_asset(bytes, extension, folder, source_hint);
}

// Checks run from cheap to costly: emptiness, extension, then the content, and nothing is stored
// until all have passed. The content check gets an empty name because the bytes come without one.
Result<std::string> persist_image_binary(const std::vector<uint8_t>& bytes, const std::optional<std::string>& extension,
                                         const std::optional<std::string>& sub_dir) {
  const Stopwatch clock;
  if (bytes.empty()) return fail("Image bytes are empty");
  auto ext = page_image_extension(extension);
  if (!ext) return fail(ext.error());
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto checked = check_media_content(MediaKind::Image, {view, {}}, ""); !checked) return fail(checked.error());
  auto reference = persist_image_bytes(view, *ext, sub_dir);
  if (!reference) return fail(reference.error());
  log::info(kImageLogTarget, "persist_image_binary done: bytes=" + std::to_string(bytes.size()) + ", ext=" + *ext +
                                 ", elapsed=" + std::to_string(clock.elapsed_ms()) + "ms");
  return reference;
}

// Takes the extension that came with the read bytes and does not pass it through
// page_image_extension, unlike persist_image_binary. The picture goes to the "assets" sub-folder.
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
