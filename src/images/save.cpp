// The four roads of saving: folder, exact path, Downloads and the debug folder.
#include "images/save.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "images/common.hpp"
#include "assets/image_source.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"

namespace vz {
namespace {

// Turns an image source string into a file on disk. Each save trims the source, lets
// read_savable_source load the bytes and settle a checked extension, and then picks a destination:
// one named by the caller passes through guard_save_target, while Downloads and the debug folder
// are resolved here. Saves into a folder go through write_with_free_name and never overwrite,
// whereas a save to an exact path replaces what is there. SaveScope travels down from the public
// functions and decides whether media is accepted beside images. The write comes after all checks
// of source and target, so a refusal leaves no file behind.
constexpr std::string_view kForbiddenNameChars = "\"*/:<>?\\|";

// The plain roads write images only; the receipt roads are also the export of
// generated video, music and speech.
enum class SaveScope { ImagesOnly, ImagesAndMedia };

// Joins the extensions for the refusal text in array order, images first; the media ones appear
// only when the scope would accept them, so the message matches what the check enforces.
std::string allowed_list_text(SaveScope scope) {
  std::string out;
  auto add = [&](std::string_view extension) { out += (out.empty() ? "" : ", ") + std::string(extension); };
  for (std::string_view extension : kAllowedSaveExtensions) add(extension);
  if (scope == SaveScope::ImagesAndMedia) {
    for (std::string_view extension : kAllowedMediaSaveExtensions) add(extension);
  }
  return out;
}

// Shows the extension as it was reported, before normalisation, so the user recognises it. The
// answer is a Status, which is why callers that return a Result wrap its error() in fail() again.
Status refuse_extension(std::string_view reported, SaveScope scope) {
  const std::string_view what = scope == SaveScope::ImagesOnly ? "不允许的图片扩展名: " : "不允许的文件扩展名: ";
  return fail(std::string(what) + std::string(reported) + "（仅允许: " + allowed_list_text(scope) + "）");
}

Status refuse_mismatch(std::string_view extension) {
  return fail("文件内容与扩展名不符: " + std::string(extension));
}

// The comparison is exact, so callers pass the output of normalize_image_extension rather than a
// raw extension.
bool is_allowed_extension(std::string_view normalized) {
  for (std::string_view allowed : kAllowedSaveExtensions) {
    if (normalized == allowed) return true;
  }
  return false;
}

bool is_media_save_extension(std::string_view normalized) {
  for (std::string_view allowed : kAllowedMediaSaveExtensions) {
    if (normalized == allowed) return true;
  }
  return false;
}

// The length is tested before substr, so input shorter than offset plus magic answers false
// instead of throwing.
bool starts_at(std::string_view bytes, size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// Reads past the end give 0, which is never the 0xFF that the audio tests look for, so empty or
// one-byte input fails them without a length check of their own.
unsigned char byte_at(std::string_view bytes, size_t offset) {
  return offset < bytes.size() ? static_cast<unsigned char>(bytes[offset]) : 0;
}

// ISO media boxes; the still-image brands of the same format are not media.
bool is_iso_media(std::string_view bytes) {
  // An ISO file opens with a 4-byte box size, the box type at offset 4 and, for "ftyp", the major
  // brand at offset 8. Without the brand list an AVIF or HEIC picture would count as video, since
  // it starts with the same box.
  if (starts_at(bytes, 4, "ftyp")) {
    for (std::string_view brand : {"avif", "avis", "heic", "heix", "mif1", "msf1"}) {
      if (starts_at(bytes, 8, brand)) return false;
    }
    return true;
  }
  // Files that do not begin with "ftyp" are still recognised by the type of their first box.
  for (std::string_view box : {"moov", "mdat", "free", "wide", "skip"}) {
    if (starts_at(bytes, 4, box)) return true;
  }
  return false;
}
// The EBML magic, shared by WebM and MKV; telling the two apart takes the document type further
// on, which sniff_media_save_extension looks for.
bool is_matroska(std::string_view bytes) { return starts_at(bytes, 0, "\x1A\x45\xDF\xA3"); }
// The form type sits at offset 8, after "RIFF" and a 4-byte size. Checking it keeps a WebP image,
// which is RIFF with the form "WEBP", from passing as AVI or WAV.
bool is_riff_of(std::string_view bytes, std::string_view form) {
  return starts_at(bytes, 0, "RIFF") && starts_at(bytes, 8, form);
}
// Tests the eleven set sync bits of a frame header. FF FB passes, as FB & E0 is E0; a JPEG's FF D8
// does not, as D8 & E0 is C0.
bool is_mpeg_audio_frame(std::string_view bytes) { return byte_at(bytes, 0) == 0xFF && (byte_at(bytes, 1) & 0xE0) == 0xE0; }
// The mask also requires the two layer bits to be zero, which sets ADTS apart from MPEG layers: F1
// & F6 is F0 and matches, while an MP3's FB & F6 is F2 and does not.
bool is_adts(std::string_view bytes) { return byte_at(bytes, 0) == 0xFF && (byte_at(bytes, 1) & 0xF6) == 0xF0; }
bool has_id3_tag(std::string_view bytes) { return starts_at(bytes, 0, "ID3"); }

// The media extension the bytes announce, when they are a container we write.
std::optional<std::string> sniff_media_save_extension(std::string_view bytes) {
  // Brands are padded with spaces to four characters, so the blanks in "M4A " and "qt  " are part
  // of the match. Anything else that is ISO media, including a file with no "ftyp" box, becomes
  // "mp4".
  if (is_iso_media(bytes)) return starts_at(bytes, 8, "M4A ") ? "m4a" : (starts_at(bytes, 8, "qt  ") ? "mov" : "mp4");
  // The document type is stored as plain text near the start of the header, so 64 bytes are
  // searched; when "webm" is not among them the file is named "mkv".
  if (is_matroska(bytes)) return bytes.substr(0, 64).find("webm") != std::string_view::npos ? "webm" : "mkv";
  if (is_riff_of(bytes, "AVI ")) return "avi";
  if (is_riff_of(bytes, "WAVE")) return "wav";
  if (starts_at(bytes, 0, "OggS")) return "ogg";
  if (starts_at(bytes, 0, "fLaC")) return "flac";
  // An ADTS header also satisfies the looser MPEG sync test, so is_adts has to decide inside this
  // branch: FF F1 gives "aac", FF FB gives "mp3". Bytes that start with an ID3 tag give "mp3",
  // because the tag hides the frame header.
  if (has_id3_tag(bytes) || is_mpeg_audio_frame(bytes)) return is_adts(bytes) ? "aac" : "mp3";
  return std::nullopt;
}

// Falls back to the prefix plus the current milliseconds when sanitising leaves nothing, for
// example "storyboard-1700000000000". The clock is checked first, so a time before 1970 fails the
// save even when a usable name was suggested.
Result<std::string> default_stem(std::string_view suggested, std::string_view default_prefix) {
  const int64_t now = now_millis();
  if (now < 0) return fail("Failed to resolve current time: the system clock reads before 1970");
  std::string stem = sanitize_suggested_file_name(suggested);
  if (stem == kEmptyNameMarker) stem = std::string(default_prefix) + std::to_string(now);
  return stem;
}

// Writes into `folder` under "stem.ext" or the first free "stem-N.ext". Each
// name is created exclusively, so concurrent saves never share a file.
Result<std::string> write_with_free_name(const std::string& folder, const std::string& root, const std::string& stem,
                                         const std::string& extension, std::string_view bytes,
                                         std::string_view failure_prefix) {
  // Zero stands for the unnumbered name and the bound is inclusive, so kMaxNumberedNames + 1 names
  // are tried: "cat.png", "cat-1.png", "cat-2.png" and so on.
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string name = n == 0 ? stem + "." + extension : stem + "-" + std::to_string(n) + "." + extension;
    const std::string path = folder + "/" + name;
    // Only a shortcut past names already taken; the exclusive create below is what settles who
    // owns a name.
    if (path_exists(path)) continue;
    auto written = write_file_within_root(path, root, bytes, WriteMode::CreateNew);
    if (written) return path;
    // Another save took the name between the check and the create, so the next number is tried.
    // Any other error ends the loop, since a new number would not cure a full disk or a missing
    // permission.
    if (written.error().exists) continue;
    return fail(std::string(failure_prefix) + written.error().text);
  }
  return fail(std::string(failure_prefix) + "no free file name is left for " + stem + "." + extension);
}

// Asks the file system for the size instead of trusting the length of the buffer, so a receipt
// reports what is on disk.
Result<uint64_t> read_back_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("Failed to read back saved media: " + system_error_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

// realpath resolves links and needs an existing folder, so the folder must be created before this
// is called. PATH_MAX is the buffer size realpath requires.
Result<std::string> canonical_folder(const std::string& folder) {
  char buf[PATH_MAX];
  if (realpath(folder.c_str(), buf) == nullptr) return fail(system_error_text(errno));
  return std::string(buf);
}

// The fixed save roots, and any folder (or file) the user picked in this run's
// dialogs: a download into a picked folder elsewhere would otherwise be refused.
Result<GuardedPath> guard_save_target(const AppHandle& app, std::string_view target) {
  // The list is built anew for each save, so a folder picked in a dialog a moment ago already
  // counts and the picks never end up in the fixed roots.
  auto roots = save_allowed_roots();
  if (!roots) return fail(roots.error());
  if (app.user_paths != nullptr) {
    for (const auto& picked : app.user_paths->entries()) roots->push_back(AllowedRoot::user_selected(picked));
  }
  auto guarded = resolve_guarded_local_path(target, *roots);
  if (!guarded) return fail("路径校验失败: " + guarded.error());
  return guarded;
}

// Whether the leading bytes are a container of the kind a media extension names.
bool media_content_matches_extension(std::string_view extension, std::string_view bytes) {
  // Looser than the sniffing above, because a label only has to be plausible: MP4, MOV and M4A are
  // interchangeable, and FLAC or AAC may start with an ID3 tag. An extension not listed here,
  // image ones included, answers false.
  const std::string e = normalize_image_extension(extension);
  if (e == "mp4" || e == "mov" || e == "m4a") return is_iso_media(bytes);
  if (e == "webm" || e == "mkv") return is_matroska(bytes);
  if (e == "avi") return is_riff_of(bytes, "AVI ");
  if (e == "wav") return is_riff_of(bytes, "WAVE");
  if (e == "ogg" || e == "ogv") return starts_at(bytes, 0, "OggS");
  if (e == "flac") return starts_at(bytes, 0, "fLaC") || has_id3_tag(bytes);
  if (e == "mp3") return has_id3_tag(bytes) || is_mpeg_audio_frame(bytes);
  if (e == "aac") return is_adts(bytes) || has_id3_tag(bytes) || is_iso_media(bytes);
  return false;
}

// Source bytes whose extension may be written. On the media roads a media
// extension must match the bytes, and media bytes labelled as an image (a
// provider URL without a type) take the extension their content announces.
Result<ImageSourceBytes> read_savable_source(const AppHandle& app, std::string_view trimmed_source,
                                             SaveScope scope) {
  auto read = read_image_source_bytes(app, trimmed_source);
  if (!read) return fail(read.error());
  const std::string normalized = normalize_image_extension(read->extension);
  if (scope == SaveScope::ImagesAndMedia) {
    if (is_media_save_extension(normalized)) {
      // A media label that contradicts the bytes is refused here and not corrected by sniffing;
      // only labels outside the media list reach the sniffing step.
      if (!media_content_matches_extension(normalized, read->bytes)) return fail(refuse_mismatch(normalized).error());
      read->extension = normalized;
      return read;
    }
    // Runs before the image check, so MP4 bytes labelled "png" leave with the extension "mp4".
    // Real image bytes match no container and fall through.
    if (auto sniffed = sniff_media_save_extension(read->bytes)) {
      read->extension = *sniffed;
      return read;
    }
  }
  if (!is_allowed_extension(normalized)) return fail(refuse_extension(read->extension, scope).error());
  // Callers rely on the extension being normalised from here on: they compare it with the allowed
  // lists and append it to file names.
  read->extension = normalized;
  return read;
}

// A host-resolved folder: created, then written under a free name.
Result<std::string> save_into_own_folder(const std::string& folder, const ImageSourceBytes& source,
                                         std::string_view suggested, std::string_view default_prefix,
                                         std::string_view failure_prefix) {
  // The caller has already created the folder. Its canonical form serves as the root for the
  // write, as there is no user-supplied path to guard on this road.
  auto stem = default_stem(suggested, default_prefix);
  if (!stem) return fail(stem.error());
  auto root = canonical_folder(folder);
  if (!root) return fail(std::string(failure_prefix) + root.error());
  return write_with_free_name(folder, *root, *stem, source.extension, source.bytes, failure_prefix);
}

// `size` is set only on success, from the file as written; on failure it keeps the caller's value.
Result<std::string> save_image_to_target_path(AppHandle& app, const std::string& source, const std::string& target,
                                              SaveScope scope, uint64_t& size) {
  const std::string_view trimmed_source = trim_unicode(source);
  if (trimmed_source.empty()) return fail("Image source is empty");
  const std::string_view trimmed_target = trim_unicode(target);
  if (trimmed_target.empty()) return fail("Target path is empty");
  auto read = read_savable_source(app, trimmed_source, scope);
  if (!read) return fail(read.error());
  auto guarded = guard_save_target(app, trimmed_target);
  if (!guarded) return fail(guarded.error());
  std::string path = guarded->path;
  if (auto own = raw_path_extension(path)) {
    // The name the user chose keeps its extension, but only one of the same
    // kind as the content: an image extension for an image, a media extension
    // the bytes match for media.
    const std::string chosen = normalize_image_extension(*own);
    // With MP4 bytes, "clip.mov" is kept because both are ISO media, "clip.png" is refused as an
    // extension, and "clip.webm" is refused as a mismatch.
    if (is_media_save_extension(read->extension)) {
      if (!is_media_save_extension(chosen)) return fail(refuse_extension(*own, scope).error());
      if (!media_content_matches_extension(chosen, read->bytes)) return fail(refuse_mismatch(chosen).error());
    } else if (!is_allowed_extension(chosen)) {
      return fail(refuse_extension(*own, scope).error());
    }
  } else {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are gone by now, so a PNG sent to "/out/shot/" becomes "/out/shot.png" and
    // not a file named ".png" inside "shot".
    path += "." + read->extension;
  }
  // A slash at position 0 means the file sits directly under "/", where there is no folder to
  // create.
  if (const size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
    if (auto made = create_folders(path.substr(0, slash)); !made) {
      return fail("Failed to create output dir: " + made.error());
    }
  }
  // An exact path is the user's own choice of file, so an existing one is replaced, unlike the
  // numbered names of the folder saves.
  auto written = write_file_within_root(path, guarded->root, read->bytes, WriteMode::Replace);
  if (!written) return fail("Failed to save image to target path: " + written.error().text);
  auto read_back = read_back_size(path);
  if (!read_back) return fail(read_back.error());
  size = *read_back;
  return path;
}

Result<std::string> save_into_chosen_folder(AppHandle& app, const std::string& source, const std::string& target_dir,
                                            const std::optional<std::string>& suggested_name, SaveScope scope) {
  const std::string_view trimmed_source = trim_unicode(source);
  if (trimmed_source.empty()) return fail("Image source is empty");
  const std::string_view trimmed_dir = trim_unicode(target_dir);
  if (trimmed_dir.empty()) return fail("Target directory is empty");
  auto read = read_savable_source(app, trimmed_source, scope);
  if (!read) return fail(read.error());
  // The guard comes before create_folders, so a folder outside the allowed roots is refused
  // without being created.
  auto guarded = guard_save_target(app, trimmed_dir);
  if (!guarded) return fail(guarded.error());
  std::string folder = guarded->path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (auto made = create_folders(folder); !made) return fail("Failed to create target dir: " + made.error());
  auto stem = default_stem(suggested_name.value_or(""), "storyboard-");
  if (!stem) return fail(stem.error());
  return write_with_free_name(folder, guarded->root, *stem, read->extension, read->bytes,
                              "Failed to save image to target directory: ");
}

}  // namespace

Result<std::vector<AllowedRoot>> save_allowed_roots() {
  auto roots = image_source_allowed_roots();
  if (!roots) return fail(roots.error());
  // Without a home directory the user folders are left out and only the image source roots remain.
  if (!home_dir()) return roots;
  for (auto folder : {downloads_dir(), desktop_dir(), documents_dir(), pictures_dir()}) {
    if (folder) roots->push_back(AllowedRoot::user_selected(*folder));
  }
  return roots;
}

// Yields a single path component: separators are dropped, not replaced, and outer dots are
// stripped, so "../a:b.png" becomes "..ab.png" and then "ab.png", and ".." ends as
// kEmptyNameMarker. Going byte by byte is sound in UTF-8, because the forbidden characters are
// ASCII and never occur inside a multi-byte character.
std::string sanitize_suggested_file_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty()) return std::string(kEmptyNameMarker);
  std::string kept;
  kept.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(trimmed[i]);
    if (byte < 0x20 || byte == 0x7F || kForbiddenNameChars.find(static_cast<char>(byte)) != std::string_view::npos) {
      continue;
    }
    // U+0080..U+009F, the second block of control characters.
    if (byte == 0xC2 && i + 1 < trimmed.size()) {
      const auto next = static_cast<unsigned char>(trimmed[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        // Skips the second byte as well; left alone it would be a stray continuation byte and make
        // the name invalid UTF-8. Other characters led by C2, such as U+00A9, are kept.
        ++i;
        continue;
      }
    }
    kept.push_back(static_cast<char>(byte));
  }
  // Trimmed again because dropping characters can expose blanks: "? cat" has become " cat".
  std::string_view result = trim_unicode(kept);
  while (!result.empty() && result.front() == '.') result.remove_prefix(1);
  while (!result.empty() && result.back() == '.') result.remove_suffix(1);
  if (result.empty()) return std::string(kEmptyNameMarker);
  return std::string(result);
}

Result<std::string> save_image_source_to_directory(AppHandle& app, const std::string& source,
                                                   const std::string& target_dir,
                                                   const std::optional<std::string>& suggested_name) {
  return save_into_chosen_folder(app, source, target_dir, suggested_name, SaveScope::ImagesOnly);
}

Result<SaveReceipt> save_image_source_to_directory_with_receipt(AppHandle& app, const std::string& source,
                                                                const std::string& target_dir,
                                                                const std::optional<std::string>& suggested_name) {
  auto path = save_into_chosen_folder(app, source, target_dir, suggested_name, SaveScope::ImagesAndMedia);
  if (!path) return fail(path.error());
  auto size = read_back_size(*path);
  if (!size) return fail(size.error());
  return SaveReceipt{*path, *size};
}

Result<std::string> save_image_source_to_path(AppHandle& app, const std::string& source,
                                              const std::string& target_path) {
  // Required by the shared function and discarded here, as this variant answers only the path.
  uint64_t size = 0;
  return save_image_to_target_path(app, source, target_path, SaveScope::ImagesOnly, size);
}

Result<SaveReceipt> save_image_source_to_path_with_receipt(AppHandle& app, const std::string& source,
                                                           const std::string& target_path) {
  uint64_t size = 0;
  auto path = save_image_to_target_path(app, source, target_path, SaveScope::ImagesAndMedia, size);
  if (!path) return fail(path.error());
  return SaveReceipt{*path, size};
}

Result<std::string> save_image_source_to_downloads(AppHandle& app, const std::string& source,
                                                   const std::optional<std::string>& suggested_name) {
  const std::string_view trimmed_source = trim_unicode(source);
  if (trimmed_source.empty()) return fail("Image source is empty");
  auto read = read_savable_source(app, trimmed_source, SaveScope::ImagesOnly);
  if (!read) return fail(read.error());
  auto home = home_dir();
  if (!home) return fail("Failed to resolve user dirs");
  // Home itself is the last resort, used when neither a Downloads nor a Desktop folder is known.
  std::string folder = *home;
  if (auto downloads = downloads_dir()) {
    folder = *downloads;
  } else if (auto desktop = desktop_dir()) {
    folder = *desktop;
  }
  if (auto made = create_folders(folder); !made) return fail("Failed to create downloads dir: " + made.error());
  return save_into_own_folder(folder, *read, suggested_name.value_or(""), "storyboard-",
                              "Failed to save image into downloads: ");
}

Result<std::string> save_image_source_to_app_debug_dir(AppHandle& app, const std::string& source,
                                                       const std::optional<std::string>& category,
                                                       const std::optional<std::string>& suggested_name) {
  const std::string_view trimmed_source = trim_unicode(source);
  if (trimmed_source.empty()) return fail("Image source is empty");
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve app data dir: " + data.error());
  // The category comes from the caller, so it is reduced to one plain folder name and cannot lead
  // out of "debug".
  const std::string folder = *data + "/debug/" + sanitize_suggested_file_name(category.value_or("grid"));
  if (auto made = create_folders(folder); !made) return fail("Failed to create app debug dir: " + made.error());
  auto read = read_savable_source(app, trimmed_source, SaveScope::ImagesOnly);
  if (!read) return fail(read.error());
  return save_into_own_folder(folder, *read, suggested_name.value_or(""), "debug-",
                              "Failed to save image to app debug dir: ");
}

}  // namespace vz
