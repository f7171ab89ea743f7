#include "storage/reference_keys.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/text.hpp"

namespace vz {

bool names_no_local_file(std::string_view trimmed) {
  const std::string lower = ascii_lower(trimmed.substr(0, 8));
  return std::any_of(kNonFileReferencePrefixes.begin(), kNonFileReferencePrefixes.end(),
                     [&](std::string_view prefix) { return starts_with(lower, prefix); });
}

std::optional<std::string> reference_file_text(std::string_view reference) {
  std::string_view text = trim_unicode(reference);
  if (text.empty() || names_no_local_file(text)) return std::nullopt;
  if (starts_with(text, kFileReferencePrefix)) text.remove_prefix(kFileReferencePrefix.size());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> resolve_reference_path(const std::string& storage_root, std::string_view reference) {
  auto text = reference_file_text(reference);
  if (!text) return std::nullopt;
  // With the root "/s", "/m/a.png" stays as it is and "m/a.png" becomes "/s/m/a.png".
  if (text->front() == '/') return text;
  return storage_root + "/" + *text;
}

std::string canonical_path_key(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&free)> resolved(::realpath(path.c_str(), nullptr), &free);
  if (!resolved) return utf8_lossy(path);
  return utf8_lossy(resolved.get());
}

// A failure is stored too, so many files below one missing folder cost a single realpath. The
// returned reference survives later inserts, because an unordered_map does not move its elements.
const std::optional<std::string>& PathKeyMemo::folder(const std::string& path) {
  auto it = folders_.find(path);
  if (it == folders_.end()) {
    std::unique_ptr<char, decltype(&free)> resolved(::realpath(path.c_str(), nullptr), &free);
    it = folders_.emplace(path, resolved ? std::optional<std::string>(resolved.get()) : std::nullopt).first;
  }
  return it->second;
}

// Resolves the folder through the cache and then looks at the last name alone. The answer is kept
// as first found: a file created or removed later keeps its old key for the life of the memo.
const std::string& PathKeyMemo::key(const std::string& path) {
  auto it = keys_.find(path);
  if (it != keys_.end()) return it->second;
  std::string key;
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  // These need a full realpath. "a.png" has no folder part, "/a.png" would give an empty one, and
  // "/a/b/.." names "/a", which the resolved folder plus ".." would not spell.
  if (slash == std::string::npos || slash == 0 || leaf.empty() || leaf == "." || leaf == "..") {
    key = canonical_path_key(path);
  } else if (const auto& parent = folder(path.substr(0, slash)); !parent) {
    key = utf8_lossy(path);  // a missing folder: the file cannot be there either
  } else {
    // The root is the one resolved folder that ends in a slash: "/./a.png" has the parent "/" and
    // must give "/a.png", not "//a.png".
    const std::string joined = (*parent == "/" ? std::string() : *parent) + "/" + leaf;
    struct stat info{};
    // lstat does not follow a link, so a link is noticed here and keyed by its target below.
    if (::lstat(joined.c_str(), &info) != 0) {
      key = utf8_lossy(path);
    } else if (S_ISLNK(info.st_mode)) {
      key = canonical_path_key(joined);
    } else {
      key = utf8_lossy(joined);
    }
  }
  return keys_.emplace(path, std::move(key)).first->second;
}

void add_protection_reason(ReasonMap& map, const std::string& key, std::string_view reason) {
  if (trim_unicode(key).empty()) return;
  map[key].emplace(reason);
}

void add_reference(const std::string& storage_root, ReferenceScan& scan, std::string_view reference,
                   std::string_view reason, PathKeyMemo& memo) {
  const std::string_view trimmed = trim_unicode(reference);
  if (starts_with(trimmed, kAssetReferencePrefix)) {
    // "asset:" with nothing after it gives a blank key, which add_protection_reason drops.
    add_protection_reason(scan.asset_reasons, std::string(trimmed.substr(kAssetReferencePrefix.size())), reason);
    return;
  }
  auto path = resolve_reference_path(storage_root, reference);
  if (!path) return;
  add_protection_reason(scan.path_reasons, memo.key(*path), reason);
}

std::vector<std::string> sorted_reasons(const ReasonMap& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return {};
  return {it->second.begin(), it->second.end()};
}

// Unlike reference_file_text, this does not trim, and "asset:" and "blob:" texts come back
// unchanged.
std::string local_reference_path(std::string_view text) {
  const std::string lower = ascii_lower(text.substr(0, 8));
  if (starts_with(lower, "http://") || starts_with(lower, "https://") || starts_with(lower, "data:")) return "";
  if (starts_with(text, kFileReferencePrefix)) return std::string(text.substr(kFileReferencePrefix.size()));
  return std::string(text);
}

bool is_audio_generation_path(std::string_view path) {
  std::string lower = ascii_lower(path);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  // Whole segments are compared: "/s/TTS/a.mp3" matches, "/s/music2/a.mp3" does not.
  for (std::string_view segment : split(lower, '/')) {
    if (segment == "music" || segment == "tts") return true;
  }
  return false;
}

// The order of the tests is the rule: an audio folder beats the reasons, "myAssets" beats
// "generationHistory", and the words of the path count last.
std::string origin_from_path_words(std::string_view path, std::string_view hint,
                                   const std::vector<std::string>& reasons) {
  auto has = [&](std::string_view word) { return std::find(reasons.begin(), reasons.end(), word) != reasons.end(); };
  if (is_audio_generation_path(path)) return "aiGeneration";
  if (has("myAssets")) return "myAssets";
  if (has("generationHistory")) return "aiGeneration";
  // Before the plain word tests: a content-hash name may hold "3d" or "ai".
  if (hint == kToolOutputHint) return "toolGenerated";
  std::string words = ascii_lower(std::string(path) + " " + std::string(hint));
  auto contains = [&](std::string_view part) { return words.find(part) != std::string::npos; };
  if (contains("generation") || contains("ai")) return "aiGeneration";
  if (contains("director3d") || contains("3d")) return "director3d";
  // Earlier words win: "/s/uploads/crop_1.png" holds both "crop" and "upload" and becomes
  // "toolGenerated".
  if (contains("crop") || contains("split") || contains("annot") || contains("tool")) return "toolGenerated";
  if (contains("upload") || contains("assets/")) return "upload";
  return "unknownPhysicalFile";
}

std::string material_source_label(std::string_view origin) {
  static const std::map<std::string_view, std::string_view> labels = {
      {"aiGeneration", "aiGenerationMaterial"},   {"myAssets", "myAssetsMaterial"},
      {"director3d", "director3dMaterial"},       {"toolGenerated", "toolGeneratedMaterial"},
      {"upload", "uploadedMaterial"},             {"generationHistory", "generationHistoryMaterial"},
      {"brokenRecord", "brokenRecord"}};
  auto it = labels.find(origin);
  return std::string(it == labels.end() ? "unknownMaterial" : it->second);
}

}  // namespace vz
