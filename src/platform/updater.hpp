// The updater: reads the release manifest, tells whether a newer version
// exists, downloads it with progress, checks its minisign signature against
// the public key fixed at build time and replaces the executable atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vz {

// The largest update download taken: the executable with its embedded
// interface is some tens of MiB, and the whole download is held in memory
// until its signature is checked.
inline constexpr uint64_t kMaxUpdateDownloadBytes = 256ull << 20;
// The largest release manifest read (a few hundred bytes in practice).
inline constexpr size_t kMaxUpdateManifestBytes = 1 << 20;

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // Base64 of the two-line minisign public-key file
  std::string current_version;
  std::string target = "linux-x86_64";  // key under "platforms" in the manifest
  // The update host's origin as the build or its environment override names it.
  // Every URL the updater takes is https, except on this origin when it is a
  // loopback http one (the tests' update host).
  std::string update_origin;
  uint64_t max_download_bytes = kMaxUpdateDownloadBytes;
};

struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;
  std::string download_url;
  std::string signature;  // Base64 of the minisign signature file
  Json raw;
};

// A newer release, nothing when the installed one is current.
[[nodiscard]] Result<std::optional<UpdateInfo>> check_for_update(const UpdaterSettings& settings, HttpClient& http);

// Progress events: {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
using UpdateProgress = std::function<void(const Json& event)>;

// Downloads, verifies and installs over `install_path`.
[[nodiscard]] Status download_and_install(const UpdateInfo& update, const UpdaterSettings& settings, HttpClient& http,
                                          const UpdateProgress& progress, const std::string& install_path);

// Refuses a manifest or download URL that is not https (see update_origin).
[[nodiscard]] Status check_update_url(std::string_view url, const UpdaterSettings& settings);

// Verifies `data` against a minisign signature (both keys and signature as the
// Base64 of their files, as update manifests carry them); answers the signed
// trusted comment.
[[nodiscard]] Result<std::string> verify_minisign(std::string_view data, std::string_view signature_b64,
                                                  std::string_view pubkey_b64);
// The version a trusted comment names in a "version:X.Y.Z" field (fields are
// separated by tabs or blanks, as release signing writes them); none when it
// names none.
[[nodiscard]] std::optional<std::string> signed_version(std::string_view trusted_comment);

// Negative, zero or positive as `a` is older than, equal to or newer than `b`
// (semantic versions; a pre-release is older than its release).
[[nodiscard]] std::optional<int> compare_semver(std::string_view a, std::string_view b);

// The path of the running executable.
[[nodiscard]] Result<std::string> current_executable_path();

}  // namespace vz
