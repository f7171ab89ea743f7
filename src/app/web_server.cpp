/*
 * Turns a request path into a complete response from data built into the program, without reading
 * the disk. The host's script is matched first, then the path is resolved to an embedded file, and
 * HTML files take a further step that ties the markup to its security policy. Nonces are drawn for
 * each response, so a page and its policy header belong together and must not be mixed with those
 * of another response.
 */
#include "app/web_server.hpp"

#include "app/config.hpp"
#include "app/embedded_assets.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr char kPageInitScript[] = {
#include "page_init.js.inc"
};

// The page script's stand-in for the mode, replaced as it is served.
constexpr std::string_view kPageModePlaceholder = "__VZ_PAGE_MODE__";

std::string content_type_of(std::string_view path) {
  // Lower case first, so "LOGO.PNG" is still served as image/png.
  const std::string lower = ascii_lower(path);
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".webp", "image/webp"}, {".gif", "image/gif"}, {".ico", "image/x-icon"},
      {".wav", "audio/wav"}, {".mp3", "audio/mpeg"}, {".glb", "model/gltf-binary"}, {".wasm", "application/wasm"},
      {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(lower, ext)) return type;
  }
  return "application/octet-stream";
}

StaticResponse serve_page(const std::string& web_path, std::string html) {
  auto directives = config::content_security_policy();
  // Extends a directive that the base policy already has; a name not found there adds nothing.
  auto add = [&](std::string_view directive, const std::string& source) {
    for (auto& d : directives) {
      if (d.name == directive) d.sources.push_back(source);
    }
  };
  for (const auto& hash : embedded_module_hashes()) add("script-src", hash);
  for (const auto& hash : embedded_page_hashes(web_path)) add("script-src", hash);
  if (html.find(embedded::kStyleNoncePlaceholder) != std::string::npos) {
    // The same nonce must go into the markup and the policy, or the browser blocks the styles. A
    // page without the placeholder gets no nonce, which keeps its policy narrower.
    const std::string nonce = base64_encode(random_bytes(16));
    html = replace_all(std::move(html), embedded::kStyleNoncePlaceholder, nonce);
    add("style-src", "'nonce-" + nonce + "'");
  }
  if (html.find(embedded::kScriptNoncePlaceholder) != std::string::npos) {
    const std::string nonce = base64_encode(random_bytes(16));
    html = replace_all(std::move(html), embedded::kScriptNoncePlaceholder, nonce);
    add("script-src", "'nonce-" + nonce + "'");
  }
  // The host's page script runs first, before the page's own modules.
  const std::string init_tag = "<script src=\"" + std::string(kPageInitScriptPath) + "\"></script>";
  if (const size_t head = html.find("<head>"); head != std::string::npos) {
    // 6 is the length of "<head>", so the tag lands right after it, ahead of any script in the
    // head.
    html.insert(head + 6, init_tag);
  } else {
    html.insert(0, init_tag);
  }
  StaticResponse response;
  response.content_type = "text/html; charset=utf-8";
  response.body = std::move(html);
  response.content_security_policy = config::render_csp(directives);
  return response;
}

}  // namespace

StaticResponse serve_web_request(std::string_view path, PageMode mode) {
  if (path == kPageInitScriptPath) {
    // The length comes from the array, so the script needs no terminating zero.
    std::string script(kPageInitScript, sizeof kPageInitScript);
    script = replace_all(std::move(script), kPageModePlaceholder, mode == PageMode::Window ? "window" : "browser");
    return StaticResponse{200, "text/javascript; charset=utf-8", std::move(script), ""};
  }
  auto web_path = resolve_web_path(path);
  if (!web_path) return StaticResponse{404, "text/plain", "Not Found", ""};
  auto bytes = embedded_asset(*web_path);
  // The path is known but its bytes could not be produced, so this is a server error and not a
  // 404.
  if (!bytes) return StaticResponse{500, "text/plain", "embedded asset is damaged", ""};
  if (ends_with(*web_path, ".html")) return serve_page(*web_path, std::move(*bytes));
  return StaticResponse{200, content_type_of(*web_path), std::move(*bytes), ""};
}

}  // namespace vz
