/*
 * Carries an update from manifest to installed executable in two separate steps. check_for_update
 * walks the configured endpoints and turns the first usable manifest into an UpdateInfo; the
 * caller hands that value to download_and_install, which streams the file into memory, verifies it
 * and writes it over the install path. Nothing is remembered between the two, so each puts the
 * URLs it uses through check_update_url itself. The downloaded bytes reach the disk after
 * verify_minisign has accepted them, and the version in the signed comment is compared with the
 * one the manifest offered.
 */
#include "platform/updater.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Set on each endpoint's request, not on the whole check: three endpoints that do not answer can
// take 90 seconds before the check fails.
constexpr auto kManifestTimeout = std::chrono::seconds(30);
constexpr auto kDownloadTimeout = std::chrono::minutes(30);

// Drops one carriage return per line, so files with CRLF endings read like those with LF.
// verify_minisign feeds one of these lines into a signature check, where a leftover '\r' would
// change the signed bytes.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
  }
  return out;
}

// Ed25519 hashes internally, so the digest argument stays null and the message goes in whole, in
// one call. A public key of the wrong length gives a null key and counts as a failed check.
bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // OpenSSL answers 1 for success and 0 or a negative number for failure, so the results are
  // compared with 1: a plain truth test would take a negative error for a valid signature.
  bool valid = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
               EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return valid;
}

// Gives the 64 raw digest bytes, not hex text. They may contain zero bytes, so the string is built
// with an explicit length.
std::string blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

// An empty `pre` means a full release, which compare_semver ranks above its pre-releases. Build
// metadata is not kept, so versions that differ in it alone compare as equal.
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};

std::optional<SemVer> parse_semver(std::string_view text) {
  text = trim(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The build part goes first, because it may hold a dash itself: in "1.2.0+a-b" the search below
  // would otherwise take "b" for a pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  SemVer v;
  // Cut off before the split on dots, so the dot in "rc.1" does not count as a fourth part.
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    if (parts[i].empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    *fields[i] = n;
  }
  return v;
}

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kVersionField = "version:";

// "http://127.0.0.1[:port]", "http://localhost[:port]" or "http://[::1][:port]".
bool is_loopback_http_origin(std::string_view origin) {
  if (!starts_with(origin, kHttp)) return false;
  std::string_view host = origin.substr(kHttp.size());
  // An origin ends before its path, so even a trailing slash disqualifies it. check_update_url
  // relies on this when it looks for the '/' right after the origin.
  if (host.find('/') != std::string_view::npos) return false;
  // The bracketed IPv6 form has colons of its own and must be handled before the search for the
  // colon of the port.
  if (starts_with(host, "[::1]")) {
    host.remove_prefix(5);
  } else {
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name != "127.0.0.1" && name != "localhost") return false;
    host.remove_prefix(name.size());
  }
  // What is left here is the port part: "localhost:8080" leaves ":8080", which passes, while a
  // lone ":" or anything but digits after it does not.
  if (host.empty()) return true;
  if (host.front() != ':' || host.size() == 1) return false;
  return std::all_of(host.begin() + 1, host.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The schemes a request and its redirects may use: https alone, and plain http
// too only on the tests' loopback update host.
std::string allowed_protocols(std::string_view url) { return starts_with(url, kHttps) ? "https" : "http,https"; }

}  // namespace

Status check_update_url(std::string_view url, const UpdaterSettings& settings) {
  if (starts_with(url, kHttps) && url.size() > kHttps.size()) return ok();
  const std::string_view origin = settings.update_origin;
  if (is_loopback_http_origin(origin) && starts_with(url, origin) &&
      (url.size() == origin.size() || url[origin.size()] == '/')) {
    return ok();
  }
  return fail("update URLs must use https: " + std::string(url));
}

// The first matching field wins: "timestamp:17\tversion:1.4.0" gives "1.4.0". Two separators in a
// row make an empty field, which matches nothing and is passed over. A bare "version:" gives an
// empty string rather than nothing, and the comparison in download_and_install then refuses it.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\t ");
    const std::string_view field = rest.substr(0, end);
    if (starts_with(field, kVersionField)) return std::string(field.substr(kVersionField.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Gives nothing when either side does not parse, so callers must tell "not comparable" from 0,
// which means equal.
std::optional<int> compare_semver(std::string_view a, std::string_view b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  if (x->major != y->major) return x->major < y->major ? -1 : 1;
  if (x->minor != y->minor) return x->minor < y->minor ? -1 : 1;
  if (x->patch != y->patch) return x->patch < y->patch ? -1 : 1;
  if (x->pre == y->pre) return 0;
  // The empty string would sort first as text, yet it marks the full release: 1.4.0 must rank
  // above 1.4.0-rc.1.
  if (x->pre.empty()) return 1;
  if (y->pre.empty()) return -1;
  return x->pre < y->pre ? -1 : 1;
}

// Checks two signatures made with the same key: one over the data and one over that signature plus
// the trusted comment. The second ties the comment to this very file, so the returned comment can
// be relied on as much as the data.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view pubkey_b64) {
  auto pubkey_file = base64_decode(trim(pubkey_b64));
  if (!pubkey_file) return fail("the updater public key is not valid Base64");
  const auto key_lines = lines_of(*pubkey_file);
  // The first line is a free comment and is ignored; the key is on the second.
  if (key_lines.size() < 2) return fail("the updater public key is malformed");
  auto key = base64_decode(trim(key_lines[1]));
  // 42 bytes are the 2-byte algorithm mark, the 8-byte key id and the 32-byte Ed25519 key, which
  // the substr calls below take apart.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return fail("the updater public key is malformed");

  auto sig_file = base64_decode(trim(signature_b64));
  if (!sig_file) return fail("the update signature is not valid Base64");
  const auto sig_lines = lines_of(*sig_file);
  if (sig_lines.size() < 4 || !starts_with(sig_lines[2], "trusted comment: ")) {
    return fail("the update signature is malformed");
  }
  auto sig = base64_decode(trim(sig_lines[1]));
  auto global = base64_decode(trim(sig_lines[3]));
  // 74 bytes are the algorithm mark, the key id and a 64-byte signature; the global signature is
  // the bare 64 bytes. The substr calls below depend on these sizes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail("the update signature is malformed");
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("the update signature uses an unknown algorithm");
  // The key id serves a clearer message when the keys differ; the proof lies in the checks below.
  if (sig->substr(2, 8) != key->substr(2, 8)) return fail("the update was signed with a different key");

  const std::string public_key = key->substr(10, 32);
  const std::string signature = sig->substr(10, 64);
  // "ED" marks a prehashed signature, made over the BLAKE2b-512 digest of the file, while "Ed"
  // covers the file's own bytes.
  const std::string message = algorithm == "ED" ? blake2b512(data) : std::string(data);
  if (!ed25519_verify(public_key, signature, message)) return fail("the update signature does not match");
  const std::string trusted_comment = sig_lines[2].substr(std::string_view("trusted comment: ").size());
  if (!ed25519_verify(public_key, *global, signature + trusted_comment)) {
    return fail("the update signature's trusted comment does not match");
  }
  return trusted_comment;
}

// An endpoint that is refused, unreachable or answers with something other than a JSON object is
// skipped for the next one. The first JSON object received settles the outcome: a fault in its
// fields fails the check, and later endpoints are not asked.
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterSettings& settings, HttpClient& http) {
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  std::string last_error;
  for (const auto& endpoint : settings.endpoints) {
    if (auto secure = check_update_url(endpoint, settings); !secure) {
      last_error = secure.error();
      continue;
    }
    HttpRequest request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}};
    request.total_timeout = kManifestTimeout;
    request.max_body_bytes = kMaxUpdateManifestBytes;
    request.allowed_protocols = allowed_protocols(endpoint);
    auto response = http.send(request);
    if (!response) {
      last_error = response.error().message;
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      last_error = "update endpoint answered " + http_status_text(response->status);
      continue;
    }
    auto manifest = parse_json(response->body);
    if (!manifest || !manifest->is_object()) {
      last_error = "the update manifest is not a JSON object";
      continue;
    }
    const Json& m = *manifest;
    if (!m.contains("version") || !m["version"].is_string()) return fail("the update manifest has no version");
    UpdateInfo info;
    info.current_version = settings.current_version;
    info.version = std::string(trim(m["version"].get<std::string>()));
    if (!info.version.empty() && (info.version.front() == 'v' || info.version.front() == 'V')) info.version.erase(0, 1);
    if (m.contains("notes") && m["notes"].is_string()) info.body = m["notes"].get<std::string>();
    if (m.contains("pub_date") && m["pub_date"].is_string()) info.date = m["pub_date"].get<std::string>();
    info.raw = m;
    const auto order = compare_semver(info.version, settings.current_version);
    if (!order) return fail("the update manifest's version is not a semantic version: " + info.version);
    // Settled before the platform entry is looked up, so an installation that is current gets "no
    // update" even from a manifest that lacks its target.
    if (*order <= 0) return std::optional<UpdateInfo>{};
    const Json* platform = nullptr;
    if (m.contains("platforms") && m["platforms"].is_object() && m["platforms"].contains(settings.target)) {
      platform = &m["platforms"][settings.target];
    }
    if (platform == nullptr || !platform->is_object() || !platform->contains("url") ||
        !(*platform)["url"].is_string() || !platform->contains("signature") || !(*platform)["signature"].is_string()) {
      return fail("the update manifest has no entry for " + settings.target);
    }
    info.download_url = (*platform)["url"].get<std::string>();
    if (auto secure = check_update_url(info.download_url, settings); !secure) {
      return fail("the update manifest's download URL is refused: " + secure.error());
    }
    info.signature = (*platform)["signature"].get<std::string>();
    return std::optional<UpdateInfo>{std::move(info)};
  }
  // Names the trouble with the endpoint tried last; earlier ones are overwritten.
  return fail("could not fetch a valid release manifest: " + last_error);
}

Status download_and_install(const UpdateInfo& update, const UpdaterSettings& settings, HttpClient& http,
                            const UpdateProgress& progress, const std::string& install_path) {
  if (settings.pubkey.empty()) return fail("no updater public key is configured");
  if (auto secure = check_update_url(update.download_url, settings); !secure) {
    return fail("update download failed: " + secure.error());
  }
  const std::string too_large = "update download failed: the download is larger than the limit of " +
                                std::to_string(settings.max_download_bytes) + " bytes";
  std::string bytes;
  // Tells the refusal made in on_status apart from other failures. It is tested before the
  // response, so the size message wins over whatever error the stopped transfer reports.
  bool announced_too_large = false;
  HttpRequest request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.total_timeout = kDownloadTimeout;
  request.max_body_bytes = static_cast<size_t>(settings.max_download_bytes);
  request.allowed_protocols = allowed_protocols(update.download_url);
  HttpStream stream;
  stream.on_status = [&](long status, const HttpHeaders& headers) {
    if (status < 200 || status > 299) return false;
    // Stays null when the server announces no length, and the Started event then carries null. The
    // size limit on the request itself still applies.
    Json length = nullptr;
    for (const auto& [name, value] : headers) {
      if (name == "content-length") length = std::strtoull(value.c_str(), nullptr, 10);
    }
    // Refused before any of the body is taken.
    if (length.is_number() && length.get<uint64_t>() > settings.max_download_bytes) {
      announced_too_large = true;
      return false;
    }
    progress(Json{{"event", "Started"}, {"data", Json{{"contentLength", length}}}});
    return true;
  };
  stream.on_data = [&](std::string_view chunk) {
    bytes.append(chunk);
    progress(Json{{"event", "Progress"}, {"data", Json{{"chunkLength", chunk.size()}}}});
    return true;
  };
  auto response = http.send_streaming(request, stream);
  if (announced_too_large) return fail(too_large);
  if (!response) {
    if (response.error().kind == HttpFailure::BodyTooLarge) return fail(too_large);
    return fail("update download failed: " + response.error().message);
  }
  if (response->status < 200 || response->status > 299) {
    return fail("update download failed: status " + http_status_text(response->status));
  }
  auto trusted_comment = verify_minisign(bytes, update.signature, settings.pubkey);
  if (!trusted_comment) return fail(trusted_comment.error());
  // The manifest is not signed; a release signed with its version says which
  // build these bytes are, so an older signed build cannot pass as a newer one.
  if (auto version = signed_version(*trusted_comment); version && compare_semver(*version, update.version) != 0) {
    return fail("the update signature names version " + *version + ", but the manifest offers " + update.version);
  }
  // Sent once the bytes are verified but before they are installed, so a failed write can still
  // follow this event.
  progress(Json{{"event", "Finished"}});

  // The old executable stays whole until the new one is complete.
  if (auto installed = write_file_atomically(install_path, bytes, "update", {.permissions = 0755}); !installed) {
    return fail("failed to install the update over " + install_path + ": " + installed.error());
  }
  return ok();
}

// readlink adds no terminator, so the string is built from the returned length. Linux appends "
// (deleted)" to this link once the running file is unlinked or replaced, so the path should be
// taken before an update is installed.
Result<std::string> current_executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fail("failed to find the running executable");
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace vz
