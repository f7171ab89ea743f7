// Bodies of the node image preparation commands, the user's own copy and the
// in-place registration of a local file.
#include "images/node_image_commands.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "images/codec.hpp"
#include "images/common.hpp"
#include "images/media_content.hpp"
#include "images/persist.hpp"
#include "images/save.hpp"
#include "assets/image_registry.hpp"
#include "assets/image_source.hpp"
#include "images/vips.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/path_scope.hpp"
#include "storage/config.hpp"

namespace vz {
namespace {

// The locale whose character classes know every script; null when the C
// library has none, and then only ASCII letters and digits count.
locale_t unicode_ctype() {
  // Created on the first call and kept for the life of the process, so callers must not free it. A
  // null result is remembered as well, and the look-up is not tried again.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// Setting bit 0x20 folds ASCII capitals onto small letters, so one range test serves both: 'A'
// (0x41) becomes 'a' (0x61).
bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Writes a file under a content-derived name once; a torn file would stay torn.
// The name carries the extension of the user's file, so it is written inside
// the storage tree only.
Status write_cache_file(const std::string& path, std::string_view bytes) {
  // An existing file ends the work without being read or compared. That holds because
  // in_place_preview builds the name from the MD5 of the very bytes it passes, so the same name
  // stands for the same content.
  if (path_exists(path)) return ok();
  auto root = canonical_storage_root();
  if (!root) return fail(root.error());
  if (auto written = write_file_atomically_within_root(path, *root, bytes, "cache preview"); !written) {
    return fail("Failed to write cache preview: " + written.error());
  }
  return ok();
}

// Returns the path of a preview in the cache folder. A picture within the limit is copied there
// byte for byte under its own extension; a larger one is decoded, scaled down and encoded as PNG.
// With a limit of 512, a 400x300 picture is copied, while a 4000x3000 one becomes 512x384.
Result<std::string> in_place_preview(std::string_view bytes, std::string_view extension, uint32_t width,
                                     uint32_t height, uint32_t max_preview) {
  if (std::max(width, height) <= max_preview) {
    auto cache = ensure_cache_folder();
    if (!cache) return fail(cache.error());
    const std::string path = *cache + "/" + md5_hex(bytes) + "." + normalize_image_extension(extension);
    if (auto written = write_cache_file(path, bytes); !written) return fail(written.error());
    return path;
  }
  auto image = decode_image_for_preview(bytes, max_preview);
  if (!image) return fail("Failed to decode image: " + image.error());
  // The target comes from the width and height passed in, which the caller took from the header
  // and raised to at least 1, and not from the size of the decoded picture.
  const PixelSize target = preview_target_size(width, height, max_preview);
  auto resized = fit_resize_rgba(*image, target.width, target.height);
  if (!resized) return fail("Failed to encode preview: " + resized.error());
  auto png = encode_png(*resized);
  if (!png) return fail("Failed to encode preview: " + png.error());
  // The folder is asked for only once the PNG exists, so a picture that fails to decode or encode
  // writes nothing.
  auto cache = ensure_cache_folder();
  if (!cache) return fail(cache.error());
  // Named after the PNG's own bytes, not the source's: two sources that give the same preview
  // share one file.
  const std::string path = *cache + "/" + md5_hex(*png) + ".png";
  if (auto written = write_cache_file(path, *png); !written) return fail(written.error());
  return path;
}

// Registers the user's file where it lies: the picture itself is not copied, only its preview is
// written. The steps run from the header to the limits, the content check, the preview and last
// the registry row, so a refusal at an earlier step leaves no row behind.
Result<PreparedNodeImage> register_in_place(const std::string& guarded_path, const std::string& trimmed_path,
                                            std::string_view bytes, std::string_view extension,
                                            uint32_t max_preview, std::string_view file_name) {
  auto header = probe_image_header(bytes);
  if (!header) return fail("Failed to parse image dimensions: " + header.error());
  // A large picture's preview is decoded: one too large to hold is refused
  // from its header, before the content check would read every row.
  if (std::max(header->width, header->height) > max_preview) {
    if (auto fits = check_decoded_size(*header); !fits) return fail("Failed to decode image: " + fits.error());
  }
  if (auto checked = check_media_content(MediaKind::Image, {bytes, {}}, file_name); !checked) {
    return fail(checked.error());
  }
  const std::string ratio = aspect_ratio_string(header->width, header->height);
  // Sides are raised to 1 here because in_place_preview works with them directly;
  // aspect_ratio_string above already counts a zero side as 1.
  auto preview = in_place_preview(bytes, extension, std::max<uint32_t>(header->width, 1),
                                  std::max<uint32_t>(header->height, 1), max_preview);
  if (!preview) return fail(preview.error());
  // The preview is on disk by now. If the registry cannot be opened or the row is refused, that
  // file stays in the cache, and a later try with the same picture finds it by name and uses it
  // again.
  auto db = open_registry_store("Failed to open DB for asset registration: ");
  if (!db) return fail(db.error());
  // The registry keeps the path that was checked and read (absolute, no
  // "file://" text), so a later look-up finds this very file.
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(guarded_path, ec).string();
  // When the absolute form could not be made, the guarded path is used as it stands instead of the
  // empty result.
  auto relative = relativize_storage_path(ec ? guarded_path : absolute);
  if (!relative) return fail(relative.error());
  // The row pairs the stored path with the MD5 and size of the bytes just read, so it describes
  // the file as it was at this moment. The last value is the path as the caller gave it, trimmed,
  // which may differ from the guarded one.
  auto id = register_image_asset_row(*db, ImageAssetRow{*relative, md5_hex(bytes), bytes.size(),
                                                        image_mime_type(normalize_image_extension(extension)), "path",
                                                        trimmed_path});
  if (!id) return fail(id.error());
  return PreparedNodeImage{"asset:" + *id, *preview, ratio, std::nullopt};
}

}  // namespace

// An absent request gives the default, while a present one is pulled into the range: none gives
// 512, 0 gives 64, 9000 gives 4096.
uint32_t clamp_preview_dimension(std::optional<uint32_t> requested) {
  return requested ? std::clamp(*requested, kMinPreviewDimension, kMaxPreviewDimension) : kDefaultPreviewDimension;
}

// Walks the name one character at a time, testing ASCII directly and decoding longer sequences as
// UTF-8. Dots and slashes become "_", so the result cannot climb out of a folder or bring its own
// extension: "../a 1" gives "___a_1". An empty name gives an empty result.
std::string sanitize_storage_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t locale = unicode_ctype();
  std::mbstate_t state{};
  size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      out.push_back(is_ascii_alnum(byte) || byte == '-' ? static_cast<char>(byte) : '_');
      ++i;
      continue;
    }
    wchar_t wide = 0;
    size_t length = static_cast<size_t>(-1);
    if (locale != nullptr) {
      // mbrtowc reads the encoding from the calling thread's locale, so that is switched for this
      // one call and put back at once; otherwise later code on the thread would run under the
      // wrong locale.
      const locale_t previous = uselocale(locale);
      length = std::mbrtowc(&wide, name.data() + i, name.size() - i, &state);
      uselocale(previous);
    }
    // Covers a malformed sequence (-1), one cut off by the end of the name (-2) and a null
    // character (0), and also a missing locale, since length starts at -1. The state is cleared so
    // that a broken sequence does not spoil the next one, and the walk moves on by a single byte.
    // Without the locale, a three-byte character therefore becomes "___".
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      state = std::mbstate_t{};
      out.push_back('_');
      ++i;
      continue;
    }
    // The locale cannot be null here, because length would still be -1 and the branch above would
    // have taken the byte. The original bytes are appended, so a kept character is not encoded
    // again.
    if (iswalnum_l(static_cast<wint_t>(wide), locale)) {
      out.append(name.substr(i, length));
    } else {
      out.push_back('_');
    }
    i += length;
  }
  return out;
}

namespace {

// A copy in "{folder}/images"; the folder must pass the save commands' guard
// (or be one the user chose in this run).
Result<std::string> copy_to_user_storage(const AppHandle& app, std::string_view bytes, std::string_view extension,
                                         const std::string& folder, const std::optional<std::string>& suggested_name) {
  auto roots = save_allowed_roots();
  if (!roots) return fail(roots.error());
  // The chosen folder joins the allowed roots before the guard runs, tied to the record of user
  // paths; without such a record the save commands' roots stand alone.
  if (app.user_paths != nullptr) roots->push_back(AllowedRoot::user_selected(folder, app.user_paths));
  auto guarded = resolve_guarded_local_path(folder, *roots);
  if (!guarded) return fail("路径校验失败: " + guarded.error());
  // From here on the guarded path is used and not the caller's text, so the folder that was
  // checked is the one written to.
  const std::string images = guarded->path + "/images";
  if (auto made = create_folders(images); !made) {
    return fail("Failed to create user images directory: " + made.error());
  }
  const std::string ext = extension.empty() ? "png" : std::string(extension);
  std::string path;
  if (suggested_name) {
    const std::string stem = sanitize_storage_file_name(*suggested_name);
    path = images + "/" + stem + "." + ext;
    // A taken name gets the first eight hex digits of the content's MD5: "Scene 1" is saved as
    // "Scene_1.png", then as "Scene_1_" plus the digits. Saving the same picture a third time
    // reaches that second name again and replaces it, so copies do not pile up.
    if (path_exists(path)) path = images + "/" + stem + "_" + md5_hex(bytes).substr(0, 8) + "." + ext;
  } else {
    path = images + "/" + md5_hex(bytes) + "." + ext;
    // Without a suggested name the full MD5 is the name, so a file already there counts as this
    // copy and is not rewritten.
    if (path_exists(path)) return path;
  }
  auto written = write_file_within_root(path, guarded->root, bytes, WriteMode::Replace);
  if (!written) return fail("Failed to write image to user storage: " + written.error().text);
  return path;
}

// The source itself when it is an asset whose file lies in the storage root:
// those bytes are stored already (a tool's output in assets/images), and
// storing them again in images/ left a second copy, the registry moved onto
// it and the first file offered for clean-up. A registered file elsewhere (a
// user's own, registered where it lies) is still copied in.
std::optional<std::string> stored_in_root(std::string_view source) {
  if (!starts_with(source, kAssetReferencePrefix)) return std::nullopt;
  auto file = resolve_asset_reference_path(source);
  auto root = canonical_storage_root();
  // A reference that does not resolve or lies elsewhere is no error here: nullopt makes
  // prepare_node_image store the bytes in the usual way.
  if (!file || !root || !is_within_canonical(*root, *file)) return std::nullopt;
  return std::string(source);
}

}  // namespace

// Reads the source once and uses the same bytes for the stored image, the preview and the optional
// copy in the user's folder. The copy comes last, after the preparation has succeeded, because its
// result is only added to the finished answer.
Result<PreparedNodeImage> prepare_node_image_source(AppHandle& app, const std::string& source,
                                                    std::optional<uint32_t> max_preview_dimension,
                                                    const std::optional<std::string>& user_storage_path,
                                                    const std::optional<std::string>& suggested_name) {
  const Stopwatch total;
  // A view into the source text, valid for as long as the caller's string; it must not outlive
  // this call.
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Image source is empty");
  const uint32_t max_preview = clamp_preview_dimension(max_preview_dimension);
  const Stopwatch resolve;
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  const int64_t resolve_ms = resolve.elapsed_ms();
  auto prepared =
      prepare_node_image(read->bytes, read->extension, max_preview, "source", std::nullopt, source_file_name(trimmed),
                         stored_in_root(trimmed));
  if (!prepared) return fail(prepared.error());
  // A folder of blanks counts as no folder, and then user_storage_path stays empty.
  if (user_storage_path && !trim_unicode(*user_storage_path).empty()) {
    auto copy = copy_to_user_storage(app, read->bytes, read->extension, std::string(trim_unicode(*user_storage_path)),
                                     suggested_name);
    if (copy) {
      prepared->user_storage_path = *copy;
    } else {
      // The copy is a convenience: its failure never fails the preparation.
      std::fprintf(stderr, "Failed to copy image to user storage: %s\n", copy.error().c_str());
      log::warn(kImageLogTarget, "Failed to copy image to user storage", {log::text("error", copy.error())});
    }
  }
  log::info(kImageLogTarget, "prepare_node_image_source resolved: bytes=" + std::to_string(read->bytes.size()) +
                                 ", ext=" + read->extension + ", resolve_source=" + std::to_string(resolve_ms) +
                                 "ms, total=" + std::to_string(total.elapsed_ms()) +
                                 "ms, user_storage=" + bool_text(prepared->user_storage_path.has_value()));
  return prepared;
}

// Takes bytes with no source or file behind them, so the extension is checked by
// page_image_extension and the file name passed on is empty. The vector is viewed and not copied.
Result<PreparedNodeImage> prepare_node_image_binary(const std::vector<uint8_t>& bytes,
                                                    const std::optional<std::string>& extension,
                                                    std::optional<uint32_t> max_preview_dimension) {
  const Stopwatch total;
  if (bytes.empty()) return fail("Image bytes are empty");
  const uint32_t max_preview = clamp_preview_dimension(max_preview_dimension);
  auto ext = page_image_extension(extension);
  if (!ext) return fail(ext.error());
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto prepared = prepare_node_image(view, *ext, max_preview, "binary", std::string("assets"), "");
  if (!prepared) return fail(prepared.error());
  log::info(kImageLogTarget, "prepare_node_image_binary resolved: bytes=" + std::to_string(bytes.size()) +
                                 ", ext=" + *ext + ", total=" + std::to_string(total.elapsed_ms()) + "ms");
  return prepared;
}

// Brings in a local file, either stored as a copy or registered in place. The path passes the
// guard before the file is touched, and its size is checked before it is read into memory.
Result<PreparedNodeImage> prepare_node_image_from_path(AppHandle& app, const std::string& file_path,
                                                       std::optional<uint32_t> max_preview_dimension,
                                                       std::optional<bool> copy_to_storage,
                                                       const std::optional<std::string>& selected_dir) {
  const Stopwatch total;
  const std::string trimmed(trim_unicode(file_path));
  if (trimmed.empty()) return fail("File path is empty");
  auto roots = image_source_allowed_roots();
  if (!roots) return fail(roots.error());
  // Must come before the guard call, which judges the path by the roots gathered so far.
  add_page_named_folder(*roots, selected_dir, app.user_paths);
  auto guarded = resolve_guarded_local_path(trimmed, *roots);
  if (!guarded) return fail("路径校验失败: " + guarded.error());
  struct stat st {};
  if (::stat(guarded->path.c_str(), &st) != 0) return fail("File not found: " + trimmed);
  // A file of exactly the limit is still accepted. The size is tested on the guarded path, the
  // same one that is read next.
  if (static_cast<uint64_t>(st.st_size) > kMaxPathImageBytes) {
    return fail("File exceeds image upload limit (50MB): " + std::to_string(st.st_size) + " bytes");
  }
  auto bytes = read_guarded_file(*guarded);
  if (!bytes) return fail("Failed to read file: " + bytes.error());
  // An empty file passes the size limit, so it is caught here before any image code sees it.
  if (bytes->empty()) return fail(std::string(kEmptyImageSourceText));
  const std::string extension = raw_path_extension(guarded->path).value_or("png");
  // Copying is the default; just an explicit false leaves the file where it lies and goes through
  // register_in_place.
  const bool copy = copy_to_storage.value_or(true);
  const uint32_t max_preview = clamp_preview_dimension(max_preview_dimension);
  const std::string file_name = source_file_name(guarded->path);
  auto prepared = copy ? prepare_node_image(*bytes, extension, max_preview, "path", std::string("assets"), file_name)
                       : register_in_place(guarded->path, trimmed, *bytes, extension, max_preview, file_name);
  if (!prepared) return fail(prepared.error());
  log::info(kImageLogTarget, "prepare_node_image_from_path resolved: path=" + describe_source_for_log(trimmed) + ", bytes=" +
                                 std::to_string(bytes->size()) + ", ext=" + extension + ", copy=" + bool_text(copy) +
                                 ", total=" + std::to_string(total.elapsed_ms()) + "ms");
  return prepared;
}

// Follows the same road as prepare_node_image_source up to the preparation, but makes no copy in a
// user folder and passes no existing reference, so the bytes are not marked as stored already.
Result<PreparedNodeImage> prepare_director3d_image(AppHandle& app, const std::string& source,
                                                   std::optional<uint32_t> max_preview_dimension,
                                                   const std::optional<std::string>& suggested_name) {
  const Stopwatch total;
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return fail("Director3d image source is empty");
  const uint32_t max_preview = clamp_preview_dimension(max_preview_dimension);
  const Stopwatch resolve;
  auto read = read_image_source_bytes(app, trimmed);
  if (!read) return fail(read.error());
  const int64_t resolve_ms = resolve.elapsed_ms();
  // The director's captures always go to their own folder; the name is not used.
  auto prepared = prepare_node_image(read->bytes, read->extension, max_preview, kDirector3dLabel, suggested_name,
                                     source_file_name(trimmed));
  if (!prepared) return fail(prepared.error());
  log::info(kImageLogTarget, "prepare_director3d_image done: bytes=" + std::to_string(read->bytes.size()) +
                                 ", ext=" + read->extension + ", resolve=" + std::to_string(resolve_ms) +
                                 "ms, total=" + std::to_string(total.elapsed_ms()) + "ms");
  return prepared;
}

}  // namespace vz
