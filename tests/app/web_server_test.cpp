/*
 * Checks the web files built into the program and the rules for serving them: embedded bytes
 * against the build's folder, script hashes, the fallback to the entry page, and the security
 * policy sent with that page. The tests call the lookup and serving functions directly, so no
 * socket is opened.
 */
#include "app/web_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/embedded_assets.hpp"
#include "core/hash.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// The folder the build embedded.
std::string dist_folder() { return VZ_WEB_DIST; }

TEST(EmbeddedAssets, EveryFileMatchesItsSourceByteForByte) {
  const auto paths = embedded_asset_paths();
  ASSERT_FALSE(paths.empty());
  for (const auto& p : paths) {
    const std::string source = dist_folder() + p;
    if (!std::filesystem::exists(source)) continue;  // the dist folder was rebuilt since
    auto bytes = embedded_asset(p);
    ASSERT_TRUE(bytes) << p;
    // Pages leave the loop only after the check above, so they must still be embedded even though
    // their bytes are not compared.
    if (p.size() > 5 && p.substr(p.size() - 5) == ".html") continue;  // pages carry nonce placeholders
    EXPECT_EQ(*bytes, test::read_file(source)) << p;
  }
}

TEST(EmbeddedAssets, ModuleHashesAreOverTheUncompressedModules) {
  const auto hashes = embedded_module_hashes();
  for (const auto& p : embedded_asset_paths()) {
    // The length test comes first because size() - 3 would wrap round on a shorter path and make
    // substr throw.
    if (p.size() < 3 || p.substr(p.size() - 3) != ".js") continue;
    const std::string expected = "'sha256-" + base64_encode(sha256_bytes(*embedded_asset(p))) + "'";
    // A raw 32-byte digest is 44 characters in Base64; "'sha256-" adds 8 and the closing quote 1,
    // which makes 53. A digest in hex would come out longer.
    EXPECT_EQ(expected.size(), 53u);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), expected), hashes.end()) << p;
  }
}

TEST(WebServer, ServingRuleFallsBackToTheEntryPage) {
  for (const char* path : {"/", "", "/index.html", "/no/such/module-Xyz.js", "/assets/", "/settings"}) {
    EXPECT_EQ(resolve_web_path(path), std::string("/index.html")) << path;
  }
  const StaticResponse icon = serve_web_request("/app-icon.png");
  EXPECT_EQ(icon.content_type, "image/png");
  EXPECT_TRUE(icon.content_security_policy.empty());
}

TEST(WebServer, EntryPageGetsFreshNoncesAndThePolicy) {
  const StaticResponse first = serve_web_request("/");
  const StaticResponse second = serve_web_request("/");
  EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(first.body.find(embedded::kStyleNoncePlaceholder), std::string::npos);
  EXPECT_NE(first.body.find("<script src=\"/__vz/page-init.js\"></script>"), std::string::npos);
  const std::string& csp = first.content_security_policy;
  // Browsers that support hashes ignore 'unsafe-inline' in a list that contains one, so it matters
  // only to older ones.
  EXPECT_EQ(csp.rfind("default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-", 0), 0u) << csp;
  // Pictures come from the app alone: one from another host could carry canvas text out in its address.
  EXPECT_NE(csp.find("; img-src 'self' data: blob:; connect-src "), std::string::npos) << csp;
  EXPECT_NE(csp.find("; media-src 'self' data: blob: asset: http://asset.localhost https://asset.localhost https:;"),
            std::string::npos)
      << csp;
  EXPECT_EQ(csp.back(), ';');
  const size_t nonce_at = csp.find("'nonce-");
  ASSERT_NE(nonce_at, std::string::npos);
  // The prefix 'nonce- is 7 characters with its quote. For 'nonce-abc' at 0 the value starts at 7,
  // the closing quote is at 10, and the length is 10 - 0 - 7 = 3.
  const std::string nonce = csp.substr(nonce_at + 7, csp.find('\'', nonce_at + 7) - nonce_at - 7);
  // A nonce works only when the page and its policy carry the same value, so both must come from
  // one response.
  EXPECT_NE(first.body.find("nonce=\"" + nonce + "\""), std::string::npos);
  EXPECT_NE(first.content_security_policy, second.content_security_policy);
}

TEST(WebServer, PageScriptTellsThePageWhereItRuns) {
  const std::string window = serve_web_request(kPageInitScriptPath, PageMode::Window).body;
  const std::string browser = serve_web_request(kPageInitScriptPath, PageMode::Browser).body;
  EXPECT_NE(window.find("var mode = 'window';"), std::string::npos);
  EXPECT_NE(browser.find("var mode = 'browser';"), std::string::npos);
  EXPECT_EQ(browser.find("__VZ_PAGE_MODE__"), std::string::npos);
}

}  // namespace
}  // namespace vz
