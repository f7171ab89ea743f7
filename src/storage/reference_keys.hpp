// The storage reference keys: how a string found on the canvas or in a
// database becomes a key compared with files on disk. One table of the
// reference forms that name no file (web, data, blob and "asset:" texts, in any
// letter case) serves the clean-up scan, the health check and safe media
// deletion alike. A file's key is its canonical path when it exists, else the
// resolved path as text, so a reference to a missing file matches no file.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vz {

// Compared on a lower-case copy of the trimmed text.
inline constexpr std::array<std::string_view, 5> kNonFileReferencePrefixes = {"http://", "https://", "data:", "asset:",
                                                                             "blob:"};
// Case-sensitive: "ASSET:x" is neither an asset reference nor a path.
inline constexpr std::string_view kAssetReferencePrefix = "asset:";
inline constexpr std::string_view kFileReferencePrefix = "file://";

// Protection reasons; the sets keep them once each, in ascending byte order.
using ReasonMap = std::unordered_map<std::string, std::set<std::string>>;

struct ReferenceScan {
  ReasonMap path_reasons;   // canonical path key -> reasons
  ReasonMap asset_reasons;  // image-registry asset id -> reasons
  // Set when a store that exists could not be read: nothing may be deleted on
  // the strength of this scan. Holds the reason.
  std::optional<std::string> incomplete;
};

// True for a text (trimmed) that names a web, data, blob or asset resource.
[[nodiscard]] bool names_no_local_file(std::string_view trimmed);

// The file text of a reference: trimmed, "file://" removed; none for a blank
// or non-file text. May be relative.
[[nodiscard]] std::optional<std::string> reference_file_text(std::string_view reference);
// The local path a reference names: trimmed, "file://" removed, a relative path
// joined to the storage root; none for a blank or non-file text.
[[nodiscard]] std::optional<std::string> resolve_reference_path(const std::string& storage_root,
                                                                std::string_view reference);

// The canonical path as text (invalid UTF-8 replaced) when it resolves, else the path unchanged.
[[nodiscard]] std::string canonical_path_key(const std::string& path);

// canonical_path_key remembered for one call (one scan resolves the same
// reference text many times). Folders are resolved once each: a file below a
// known folder costs one metadata read unless it is a link.
class PathKeyMemo {
 public:
  [[nodiscard]] const std::string& key(const std::string& path);

 private:
  const std::optional<std::string>& folder(const std::string& path);
  std::unordered_map<std::string, std::string> keys_;
  std::unordered_map<std::string, std::optional<std::string>> folders_;  // canonical, none when unresolvable
};

// Adds `reason` under `key`; a blank key is ignored.
void add_protection_reason(ReasonMap& map, const std::string& key, std::string_view reason);
// Files one reference: "asset:{id}" under the id, anything naming a local file under its key.
void add_reference(const std::string& storage_root, ReferenceScan& scan, std::string_view reference,
                   std::string_view reason, PathKeyMemo& memo);
// The reasons of `key`, sorted; empty when it has none.
[[nodiscard]] std::vector<std::string> sorted_reasons(const ReasonMap& map, const std::string& key);

// A stored library URL as the referenced-file set keeps it: web and data
// texts give "", a lower-case "file://" is removed, anything else stays.
[[nodiscard]] std::string local_reference_path(std::string_view text);
// A "/"- or "\"-separated segment equal to "music" or "tts", in any case.
[[nodiscard]] bool is_audio_generation_path(std::string_view path);

// The source hint a media tool's output is registered with (crop, transforms,
// storyboard split and merge, video work and frames): it names the output
// "toolGenerated" whatever folder it lies in ("assets/images" holds uploads too)
// and whatever its content-hash name holds ("3d", "ai"), unless a reason or an
// audio folder says otherwise.
inline constexpr std::string_view kToolOutputHint = "tool";

// The origin word of a material, and its label.
[[nodiscard]] std::string origin_from_path_words(std::string_view path, std::string_view hint,
                                                 const std::vector<std::string>& reasons);
[[nodiscard]] std::string material_source_label(std::string_view origin);

}  // namespace vz
