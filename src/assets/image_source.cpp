// The image source reader: kinds of source, their reading, and the extension
// rules that name a source's format without looking into its bytes.
#include "assets/image_source.hpp"

#include <array>
#include <utility>

#include "assets/image_registry.hpp"
#include "core/fs.hpp"
#include "storage/config.hpp"
#include "core/hash.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "platform/channel.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace {

// Turns a source text (asset reference, data URL, display URL, web URL, file URL or plain path)
// into its bytes and a format extension. The text is classified by prefix, and the kind picks one
// reader. Paths from display URLs, file URLs and plain text pass the path guard with a fixed set
// of roots, asset references go through the registry, data URLs are decoded in memory and web URLs
// are downloaded. The extension comes from a file name or a declared type, with PNG as the
// fallback. The outer entry point additionally refuses a successful read of zero bytes.
constexpr std::string_view kAssetPrefix = "asset:";
constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kFilePrefix = "file://";
constexpr std::string_view kBlobPrefix = "blob:";
// The host name under which the desktop framework of other platforms serves
// local files to the page; the page may still hold such URLs.
constexpr std::array<std::string_view, 2> kLegacyDisplayPrefixes = {"http://asset.localhost/",
                                                                    "https://asset.localhost/"};
constexpr std::string_view kAssetRoute = "/asset/";

constexpr std::string_view kBlobRefusal =
    "Blob URLs are temporary references that exist only inside the browser page and cannot be read by the host. "
    "Use a real file path, asset: reference, or data URL instead.";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only after `is_hex` has accepted the character. Digits sort below letters in ASCII, and
// setting bit 0x20 folds upper case to lower: 'F' becomes 'f', giving 5 + 10 = 15.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Percent-decoding that leaves malformed escapes as they are; the undecoded
// text when the result is not UTF-8.
std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the percent sign, so "%41%zz" becomes "A%zz" and a lone
    // "%4" at the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  // The fallback is all or nothing: for "a%20%FF" the byte 0xFF is not valid UTF-8, so "%20" stays
  // encoded as well.
  return is_valid_utf8(out) ? out : std::string(text);
}

// "/C:/x" -> "C:/x": a drive path written as a URL path.
std::string strip_drive_slash(std::string path) {
  if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  return path;
}

// The path part after `prefix`, without query and fragment.
std::string_view url_path_after(std::string_view url, size_t prefix_length) {
  std::string_view rest = url.substr(prefix_length);
  // The cut is made on the still encoded text, so an escaped "%3F" in a file name survives and
  // only a real "?" ends the path.
  const size_t end = rest.find_first_of("?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

// The local path a display URL stands for, or nothing when `source` is none.
std::optional<std::string> display_url_path(const AppHandle& app, std::string_view source) {
  for (std::string_view prefix : kLegacyDisplayPrefixes) {
    // Passing one less than the prefix length keeps its final slash, so the result is an absolute
    // path: the prefix followed by "a/b.png?v=1" gives "/a/b.png".
    if (starts_with(source, prefix)) return std::string(url_path_after(source, prefix.size() - 1));
  }
  if (app.channel != nullptr) {
    const std::string route = app.channel->origin() + std::string(kAssetRoute);
    // The slash kept from the route comes on top of the encoded one: "/asset/%2Fhome%2Fa.png"
    // gives "/%2Fhome%2Fa.png", which decodes to "//home/a.png". `read_display_url` removes the
    // extra slash.
    if (starts_with(source, route)) return std::string(url_path_after(source, route.size() - 1));
  }
  return std::nullopt;
}

// Only the fixed roots count here. Registration in image_registry.cpp starts from the same list
// but also admits files the user chose, so a path accepted there may be refused here.
Result<GuardedPath> guard_local(std::string_view path) {
  auto roots = image_source_allowed_roots();
  if (!roots) return fail(roots.error());
  auto guarded = resolve_guarded_local_path(path, *roots);
  if (!guarded) return fail("路径校验失败: " + guarded.error());
  return guarded;
}

Result<ImageSourceBytes> read_guarded_source(std::string_view path, std::string_view read_failure) {
  auto guarded = guard_local(path);
  if (!guarded) return fail(guarded.error());
  auto bytes = read_guarded_file(*guarded);
  if (!bytes) return fail(std::string(read_failure) + bytes.error());
  // The extension is taken from the path the guard resolved, not from the text the caller passed.
  return ImageSourceBytes{std::move(*bytes), path_image_extension(guarded->path)};
}

Result<ImageSourceBytes> read_display_url(const AppHandle& app, std::string_view source) {
  const std::string not_found = "Asset localhost file not found (URL was treated as display URL): " + std::string(source);
  auto encoded = display_url_path(app, source);
  if (!encoded) return fail(not_found);
  // Decoding has to precede the guard, so that the guard judges the same path that is then opened.
  std::string path = percent_decode_lenient(*encoded);
  // The route takes a whole encoded absolute path after "/asset/", so the
  // decoded text may start with two slashes.
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
  // Must follow the slash loop: in "//C:/x" the third character is "C", so the drive form is
  // recognised only once the text is "/C:/x".
  path = strip_drive_slash(std::move(path));
  auto guarded = guard_local(path);
  if (!guarded) return fail(guarded.error());
  // Asked only after the guard has accepted the path, and separately from the read, so that a
  // missing file is reported as an unresolved display URL.
  if (!path_exists(guarded->path)) return fail(not_found);
  auto bytes = read_guarded_file(*guarded);
  if (!bytes) return fail("Failed to read asset localhost file: " + bytes.error());
  return ImageSourceBytes{std::move(*bytes), path_image_extension(guarded->path)};
}

bool is_visible_header_text(std::string_view value) {
  for (char c : value) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where `char` is signed. An
    // empty value passes, as there is nothing in it to refuse.
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

}  // namespace

// The client enforces both time limits and the body cap. Each failure becomes a text that tells
// whether the cap, the body or the request itself was the cause.
Result<ImageSourceBytes> download_image_source(std::string_view source, size_t max_body_bytes) {
  HttpClient client;
  HttpRequest request;
  request.url = std::string(source);
  request.total_timeout = kRemoteImageTimeout;
  request.stall_timeout = kRemoteImageStallTimeout;
  request.max_body_bytes = max_body_bytes;
  auto response = client.send(request);
  if (!response) {
    const HttpError& error = response.error();
    // Tested before `headers_received`, so that an oversized body is reported with its limit and
    // not as a general body failure.
    if (error.kind == HttpFailure::BodyTooLarge) {
      return fail("Remote image body exceeds the download limit of " + std::to_string(max_body_bytes) +
                  " bytes");
    }
    if (error.headers_received) return fail("Failed to read remote image body: " + error.message);
    return fail("Failed to download remote image: " + error.message);
  }
  if (response->status < 200 || response->status > 299) {
    return fail("Remote image request failed with status " + http_status_text(response->status));
  }
  // A Content-Type with invisible characters counts as absent.
  const std::string content_type = response->header("content-type").value_or(std::string());
  // `value_or` makes a missing header look like an empty one, so the header's presence is asked
  // for again.
  const bool typed = response->header("content-type").has_value() && is_visible_header_text(content_type);
  // A usable header wins over the URL, even when its type is unknown and therefore gives "png".
  // The URL's name counts only without such a header: one ending in "a.JPEG?x=1" gives "jpg".
  std::string extension =
      typed ? extension_from_content_type(content_type) : extension_from_url(source).value_or("png");
  return ImageSourceBytes{std::move(response->body), std::move(extension)};
}

namespace {

Result<ImageSourceBytes> read_asset_reference(std::string_view source) {
  const std::string id(source.substr(kAssetPrefix.size()));
  auto stored = lookup_image_asset_path(id);
  if (!stored) return fail(stored.error());
  auto path = check_asset_file_exists(*stored);
  if (!path) return fail(path.error());
  // Registry paths are the host's own, so they are read without the guard.
  auto bytes = read_guarded_file(GuardedPath{*path, "/"});
  if (!bytes) return fail("Failed to read asset file: " + bytes.error());
  return ImageSourceBytes{std::move(*bytes), path_image_extension(*path)};
}

}  // namespace

ImageSourceKind classify_image_source(const AppHandle& app, std::string_view source) {
  if (starts_with(source, kAssetPrefix)) return ImageSourceKind::AssetReference;
  if (starts_with(source, kDataPrefix)) return ImageSourceKind::DataUrl;
  if (display_url_path(app, source)) return ImageSourceKind::DisplayUrl;
  if (starts_with(source, "http://") || starts_with(source, "https://")) return ImageSourceKind::WebUrl;
  if (starts_with(source, kFilePrefix)) return ImageSourceKind::FileUrl;
  if (starts_with(source, kBlobPrefix)) return ImageSourceKind::BrowserBlob;
  return ImageSourceKind::LocalPath;
}

namespace {

Result<ImageSourceBytes> decode_data_url(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return fail("Invalid data URL format");
  const std::string_view header = text.substr(0, comma);
  constexpr std::string_view kBase64Marker = ";base64";
  // The header must hold both the prefix (5 characters) and the marker (7), which keeps the length
  // subtraction below from wrapping. In "data:image/png;base64,QUJD" the header has 21 characters,
  // leaving 9 for "image/png". A header without a type gives an empty one, hence "png".
  if (header.size() < 7 || !starts_with(header, kDataPrefix) || !ends_with(header, kBase64Marker)) {
    return fail("Only base64 data URL is supported");
  }
  const std::string_view media_type =
      header.size() >= kDataPrefix.size() + kBase64Marker.size()
          ? header.substr(kDataPrefix.size(), header.size() - kDataPrefix.size() - kBase64Marker.size())
          : std::string_view();
  const std::string_view payload = text.substr(comma + 1);
  // Standard alphabet with the padding required.
  if (payload.size() % 4 != 0) return fail("Failed to decode data URL: Invalid padding");
  auto bytes = base64_decode(payload);
  if (!bytes) return fail("Failed to decode data URL: Invalid symbol or padding");
  return ImageSourceBytes{std::move(*bytes), extension_from_content_type(media_type)};
}

}  // namespace

Result<ImageSourceBytes> read_source_bytes_allow_empty(const AppHandle& app, std::string_view source) {
  switch (classify_image_source(app, source)) {
    case ImageSourceKind::AssetReference: return read_asset_reference(source);
    case ImageSourceKind::DataUrl: return decode_data_url(source);
    case ImageSourceKind::DisplayUrl: return read_display_url(app, source);
    case ImageSourceKind::WebUrl: return download_image_source(source);
    case ImageSourceKind::FileUrl:
      // The converted path is a temporary that lives until the whole return expression is done, so
      // the view passed on stays valid during the read.
      return read_guarded_source(file_url_to_path(source), "Failed to read file:// image source: ");
    case ImageSourceKind::BrowserBlob: return fail(std::string(kBlobRefusal));
    case ImageSourceKind::LocalPath: return read_guarded_source(source, "Failed to read local image source: ");
  }
  // Each kind listed above returns, so only a value outside those cases gets here.
  return fail(std::string(kBlobRefusal));
}

Result<ImageSourceBytes> read_image_source_bytes(const AppHandle& app, std::string_view source) {
  auto read = read_source_bytes_allow_empty(app, source);
  // Nothing is an image: refused here so that no command stores or registers it.
  if (read && read->bytes.empty()) return fail(std::string(kEmptyImageSourceText));
  return read;
}

// Either folder failing to resolve fails the whole call; callers never work with a shortened list.
Result<std::vector<AllowedRoot>> image_source_allowed_roots() {
  auto storage = effective_storage_root();
  if (!storage) return fail("Failed to resolve storage root: " + storage.error());
  auto data = app_data_dir();
  if (!data) return fail("Failed to resolve app data dir: " + data.error());
  return std::vector<AllowedRoot>{AllowedRoot::storage_root(*storage), AllowedRoot::app_data(*data),
                                  AllowedRoot::temp_dir()};
}

std::string file_url_to_path(std::string_view text) {
  while (starts_with(text, kFilePrefix)) text.remove_prefix(kFilePrefix.size());
  return strip_drive_slash(percent_decode_lenient(text));
}

Result<std::string> check_asset_file_exists(std::string_view stored_path) {
  const std::string_view trimmed = trim_unicode(stored_path);
  if (trimmed.empty()) return fail("Asset file path is empty");
  // Only a file URL is percent-decoded; a plain stored path is used literally, so a "%20" in it
  // means those three characters.
  const std::string path = starts_with(trimmed, kFilePrefix) ? file_url_to_path(trimmed) : std::string(trimmed);
  if (!path.empty() && path.front() == '/') {
    if (is_regular_file(path)) return path;
    return fail("Asset file missing: " + path);
  }
  // A relative registry path is relative to the storage root, never to the
  // process's current folder.
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::string joined = *root + "/" + path;
  if (is_regular_file(joined)) return joined;
  return fail("Asset file missing: " + std::string(trimmed));
}

std::string extension_from_content_type(std::string_view content_type) {
  // The declared size must equal the number of pairs. If it were larger, the spare entries would
  // be blank, and an empty content type would match one and yield an empty extension instead of
  // "png".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {"image/png", "png"},      {"image/jpeg", "jpg"},      {"image/jpg", "jpg"},        {"image/gif", "gif"},
      {"image/bmp", "bmp"},      {"image/webp", "webp"},     {"image/avif", "avif"},      {"video/mp4", "mp4"},
      {"video/webm", "webm"},    {"video/quicktime", "mov"}, {"video/x-msvideo", "avi"},  {"video/ogg", "ogv"},
      {"audio/mpeg", "mp3"},     {"audio/wav", "wav"},       {"audio/ogg", "ogg"},        {"audio/aac", "aac"},
      {"audio/mp4", "m4a"},      {"audio/flac", "flac"},
  }};
  // Letter case and outer spaces are ignored, but the rest must equal a listed type in full.
  const std::string lowered = ascii_lower(trim_unicode(content_type));
  for (const auto& [type, extension] : kTypes) {
    if (lowered == type) return std::string(extension);
  }
  return "png";
}

// Only "jpeg" is renamed; other names pass through in lower case, known or not. " .JPEG" gives
// "jpg", and text made only of dots gives "png".
std::string normalize_image_extension(std::string_view extension) {
  std::string_view text = trim_unicode(extension);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  std::string lowered = ascii_lower(text);
  if (lowered == "jpeg") return "jpg";
  if (lowered.empty()) return "png";
  return lowered;
}

std::optional<std::string> raw_path_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  // The last dot decides, so "a.tar.gz" gives "gz". A dot in first place marks a hidden file such
  // as ".png", which has no extension. "a." gives an empty extension, which
  // `normalize_image_extension` turns into "png".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return std::string(extension);
}

std::string path_image_extension(std::string_view path) {
  auto extension = raw_path_extension(path);
  return extension ? normalize_image_extension(*extension) : "png";
}

// Answers nothing when the last segment has no extension, leaving the fallback to the caller.
// Backslashes separate segments as well as slashes.
std::optional<std::string> extension_from_url(std::string_view url) {
  url = url.substr(0, url.find('#'));
  url = url.substr(0, url.find('?'));
  const size_t separator = url.find_last_of("/\\");
  const std::string_view name = separator == std::string_view::npos ? url : url.substr(separator + 1);
  auto extension = raw_path_extension(name);
  if (!extension) return std::nullopt;
  return normalize_image_extension(*extension);
}

std::string describe_source_for_log(std::string_view source) {
  if (starts_with(source, kDataPrefix)) {
    const size_t end = source.find_first_of(";,");
    // Keeps the declared type and drops the payload: "data:image/png;base64,..." is logged as
    // "data:image/png". Without a delimiter just the prefix is kept, as the rest could be data of
    // any length.
    return std::string(source.substr(0, end == std::string_view::npos ? kDataPrefix.size() : end));
  }
  if (starts_with(source, kBlobPrefix)) return std::string(kBlobPrefix);
  if (starts_with(source, kFilePrefix)) return std::string(source);
  if (const size_t scheme_end = source.find("://"); scheme_end != std::string_view::npos) {
    std::string_view rest = source.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(source.substr(0, scheme_end + 3)) + std::string(rest);
  }
  return std::string(source);
}

}  // namespace vz
