/*
 * Looks up web files by absolute path and unpacks them from one compressed blob. resolve_web_path
 * turns a request path into one the index holds; embedded_asset takes such a path exactly as it
 * stands and decompresses the file anew on each call. The index is built on first use and only
 * read afterwards.
 */
#include "app/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

extern "C" const unsigned char vz_embedded_blob[];

namespace vz {
namespace {

// The keys are views of the path strings in kFiles, so no text is copied; for a repeated path the
// first entry stays.
const std::unordered_map<std::string_view, const embedded::EmbeddedFile*>& file_index() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const embedded::EmbeddedFile*>();
    for (size_t i = 0; i < embedded::kFileCount; ++i) map->emplace(embedded::kFiles[i].path, &embedded::kFiles[i]);
    return map;
  }();
  return *index;
}

}  // namespace

std::optional<std::string> embedded_asset(std::string_view path) {
  const auto& index = file_index();
  auto it = index.find(path);
  if (it == index.end()) return std::nullopt;
  const embedded::EmbeddedFile& file = *it->second;
  std::string out(file.size, '\0');
  size_t decoded = file.size;
  // decoded goes in as the buffer's capacity and comes back as the bytes written, so a stream
  // longer or shorter than the recorded size gives nothing rather than a partial file.
  if (BrotliDecoderDecompress(file.compressed_size, vz_embedded_blob + file.offset, &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file.size) {
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> embedded_asset_paths() {
  std::vector<std::string> paths;
  for (size_t i = 0; i < embedded::kFileCount; ++i) paths.emplace_back(embedded::kFiles[i].path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> embedded_module_hashes() {
  std::vector<std::string> out;
  for (size_t i = 0; i < embedded::kModuleHashCount; ++i) out.emplace_back(embedded::kModuleHashes[i]);
  return out;
}

std::vector<std::string> embedded_page_hashes(std::string_view path) {
  for (size_t i = 0; i < embedded::kPageHashCount; ++i) {
    if (path == embedded::kPageHashes[i].path) {
      return std::vector<std::string>(embedded::kPageHashes[i].hashes.begin(), embedded::kPageHashes[i].hashes.end());
    }
  }
  return {};
}

std::optional<std::string> resolve_web_path(std::string_view request_path) {
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  while (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  const std::string base = request_path.empty() ? "index.html" : std::string(request_path);
  const auto& index = file_index();
  // "/docs/" is trimmed to "docs" and tried as "/docs", "/docs.html" and "/docs/index.html"; with
  // none of them present, the entry page answers.
  for (const std::string& candidate : {"/" + base, "/" + base + ".html", "/" + base + "/index.html"}) {
    if (index.count(candidate) != 0) return candidate;
  }
  if (index.count("/index.html") != 0) return std::string("/index.html");
  return std::nullopt;
}

}  // namespace vz
