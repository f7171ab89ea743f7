// Public URLs for media: the object-store upload (an S3-compatible PutObject
// with static credentials, path-style, signed with AWS Signature Version 4),
// its multi-line failure report, and the media host that stores inline media
// (a data URL or bare Base64) there.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.hpp"
#include "core/result.hpp"
#include "cloud/object_storage.hpp"

namespace vz {

// The signing client of one store. Building it sends nothing and cannot fail:
// a bad endpoint shows when the upload is sent.
struct R2Client {
  std::string endpoint;  // as configured, every trailing "/" removed
  std::string access_key_id;
  std::string secret_access_key;
  std::chrono::milliseconds timeout;  // the whole request
  std::shared_ptr<HttpClient> http;
};

inline constexpr std::string_view kR2Region = "auto";
// Time limit of one object upload, the connection included.
inline constexpr auto kR2UploadTimeout = std::chrono::seconds(120);
// A file-name extension enters the key only as this many ASCII letters or digits.
inline constexpr size_t kMaxKeyExtensionLength = 12;

[[nodiscard]] std::shared_ptr<R2Client> create_r2_client(const ObjectStorageConfig& config);

// "images", "videos", "music" or "files" by the content type's prefix.
[[nodiscard]] std::string object_key_folder(std::string_view content_type);
// The file name's extension when it is 1 to 12 ASCII letters or digits, else by the exact content type.
[[nodiscard]] std::string object_key_extension(std::string_view content_type, std::string_view file_name);

// Holds the client of one list of uploads: given by the caller, or built on first use.
using R2ClientSlot = std::shared_ptr<R2Client>;
[[nodiscard]] Result<std::string> upload_with_r2_config(R2ClientSlot& slot, std::string_view bytes,
                                                        std::string_view content_type, std::string_view file_name);

// The media host handle: the HTTP client it was given (the object-store road does not use it).
struct MediaHost {
  std::shared_ptr<HttpClient> client;
};
[[nodiscard]] bool media_host_is_configured(const MediaHost& host);
// The media type of a data URL ("image/png"), possibly empty; "application/octet-stream" for other text.
[[nodiscard]] std::string parse_data_url_content_type(std::string_view text);
// Strict standard Base64 (padded, no whitespace, no stray bits); the fault's description on failure.
[[nodiscard]] Result<std::string> decode_strict_base64(std::string_view text);
// Stores inline media (a data URL or bare Base64); the public URL.
[[nodiscard]] Result<std::string> media_host_upload(const HttpClient& client, std::string_view media,
                                                    std::string_view file_name);

// ---- AWS Signature Version 4 (exposed for tests) ----------------------------------------
struct SigV4Input {
  std::string method;
  std::string canonical_path;   // already URI-encoded
  std::string canonical_query;  // already encoded and sorted
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, sorted, trimmed values
  std::string payload_sha256_hex;
  std::string access_key_id;
  std::string secret_access_key;
  std::string region;
  std::string service;
  std::string amz_date;  // YYYYMMDDTHHMMSSZ
};
[[nodiscard]] std::string sigv4_authorization(const SigV4Input& input);
// The current time in the form of the x-amz-date header.
[[nodiscard]] std::string amz_date_now();

}  // namespace vz
