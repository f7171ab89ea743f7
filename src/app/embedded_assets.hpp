// The web interface compiled into the executable: every file of the web
// build as one Brotli stream, indexed by its absolute web path, plus the
// policy hashes of the script modules and of each page's inline scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::embedded {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/audio/tts/孟琛.wav", ...
  uint64_t offset;   // into the blob
  uint64_t compressed_size;
  uint64_t size;
};

struct PageHashes {
  const char* path;
  std::vector<const char*> hashes;
};

extern const EmbeddedFile kFiles[];
extern const size_t kFileCount;
extern const char* const kModuleHashes[];
extern const size_t kModuleHashCount;
extern const PageHashes kPageHashes[];
extern const size_t kPageHashCount;

// Placeholders the build puts on a page's inline style and script elements.
inline constexpr std::string_view kStyleNoncePlaceholder = "__VZ_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__VZ_SCRIPT_NONCE__";

}  // namespace vz::embedded

namespace vz {

// The decompressed bytes of the file at `path`, or nothing.
[[nodiscard]] std::optional<std::string> embedded_asset(std::string_view path);
[[nodiscard]] std::vector<std::string> embedded_asset_paths();
// The 'sha256-...' sources of every script module.
[[nodiscard]] std::vector<std::string> embedded_module_hashes();
// Hashes of the inline scripts of the page at `path` (none for other paths).
[[nodiscard]] std::vector<std::string> embedded_page_hashes(std::string_view path);

// The serving rule: drop the leading and trailing "/" (empty means index.html),
// then try the path, the path + ".html", the path + "/index.html" and last the
// entry page. Answers the web path found, or nothing when even the entry page is missing.
[[nodiscard]] std::optional<std::string> resolve_web_path(std::string_view request_path);

}  // namespace vz
