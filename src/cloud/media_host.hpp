// Public URLs for media: the object-store upload (an S3-compatible PutObject
// with static credentials, path-style, signed with AWS Signature Version 4) and
// the media host that stores data-URL images there. The least form the
// generation jobs need; error texts are the ones callers put into their own.
#pragma once

#include <chrono>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"
#include "core/result.hpp"
#include "cloud/object_storage.hpp"

namespace vz {

// The object-store configuration when one is set (a copy), else nothing.
[[nodiscard]] std::optional<ObjectStorageSettings> read_r2_config();

struct R2Client {
  std::string endpoint;  // scheme://host[:port], no trailing "/"
  std::string host;      // the Host header value
  std::string bucket;
  std::string access_key_id;
  std::string secret_access_key;
  std::shared_ptr<HttpClient> http;
};

inline constexpr std::string_view kR2Region = "auto";
// Time limits of one object upload.
inline constexpr auto kR2UploadTimeout = std::chrono::seconds(120);

[[nodiscard]] Result<std::shared_ptr<R2Client>> create_r2_client(const ObjectStorageSettings& config);
// Stores `bytes` under "{images|videos|music|files}/{uuid}.{ext}"; the public URL.
[[nodiscard]] Result<std::string> upload_to_r2(const R2Client& client, const ObjectStorageSettings& config,
                                               std::string_view bytes, std::string_view file_name,
                                               std::string_view content_type);

// Holds the client of one list of uploads; filled on first use.
using R2ClientSlot = std::shared_ptr<R2Client>;
[[nodiscard]] Result<std::string> upload_with_r2_config(R2ClientSlot& slot, std::string_view bytes,
                                                        std::string_view content_type, std::string_view file_name);

// The media host handle: the HTTP client it was given (the object-store road does not use it).
struct MediaHost {
  std::shared_ptr<HttpClient> client;
};
[[nodiscard]] bool media_host_configured(const MediaHost& host);
// The media type of a data URL ("image/png"), else "application/octet-stream".
[[nodiscard]] std::string parse_data_url_content_type(std::string_view text);
// Stores a data-URL (or bare Base64) image; the public URL.
[[nodiscard]] Result<std::string> media_host_upload(const HttpClient& client, std::string_view image,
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

}  // namespace vz
