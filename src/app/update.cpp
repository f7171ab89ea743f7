/*
 * Fetches the release manifest, decodes it and returns its version as bare text, ready to compare.
 * Each step that can fail returns its own message, so the page's report tells a failed request
 * from an unreadable manifest. No comparison with the running version happens here.
 */
#include "app/update.hpp"

#include "core/http.hpp"
#include "core/text.hpp"

namespace vz {

namespace {

Result<UpdateManifest> parse_update_manifest(std::string_view body) { return decode_json_text<UpdateManifest>(body); }

// Trims Unicode white space, then drops every leading "v" or "V".
std::string normalize_manifest_version(std::string_view version) {
  // White space goes first, or it would hide the prefix: " v1.2.0" becomes "1.2.0".
  std::string_view v = trim_unicode(version);
  while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  return std::string(v);
}

}  // namespace

Result<std::string> check_latest_release_tag(const std::string& manifest_url, std::chrono::milliseconds time_limit) {
  // A client of its own per call: the check keeps nothing between calls.
  HttpClient client;
  HttpRequest request;
  request.url = manifest_url;
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "Vellumora-Vurevo-Updater"}};
  request.total_timeout = time_limit;
  auto response = client.send(request);
  if (!response) {
    // Once headers have arrived the server did answer, so a broken body counts as a decoding
    // failure.
    if (response.error().headers_received) return fail("failed to decode update manifest: " + response.error().message);
    return fail("update manifest request failed: " + response.error().message);
  }
  if (response->status < 200 || response->status > 299) {
    return fail("update manifest request failed: status " + http_status_text(response->status));
  }
  auto manifest = parse_update_manifest(response->body);
  if (!manifest) return fail("failed to decode update manifest: " + manifest.error());
  std::string version = normalize_manifest_version(manifest->version.value_or(""));
  // Covers a missing version, a blank one and a lone "v".
  if (version.empty()) return fail("update manifest is missing version");
  return version;
}

std::vector<CommandRow> update_commands(std::string manifest_url) {
  return {
      async("check_latest_release_tag", [url = std::move(manifest_url)] { return check_latest_release_tag(url); }),
  };
}

}  // namespace vz
