#include "cloud/media_host.hpp"

#include <ctime>

#include "core/hash.hpp"
#include "core/time.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kR2Target = "vellumora_zezaze_lib::services::cloudflare_r2";
constexpr std::string_view kHostTarget = "vellumora_zezaze_lib::services::image_host";

std::string folder_for(std::string_view content_type) {
  if (starts_with(content_type, "image/")) return "images";
  if (starts_with(content_type, "video/")) return "videos";
  if (starts_with(content_type, "audio/")) return "music";
  return "files";
}

std::string extension_for(std::string_view file_name, std::string_view content_type) {
  const size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < file_name.size()) return std::string(file_name.substr(dot + 1));
  std::string_view subtype = content_type.substr(content_type.find('/') == std::string_view::npos
                                                     ? content_type.size()
                                                     : content_type.find('/') + 1);
  subtype = subtype.substr(0, subtype.find(';'));
  if (subtype == "jpeg") return "jpg";
  if (subtype == "mpeg") return "mp3";
  return subtype.empty() ? "bin" : std::string(subtype);
}

// Each segment percent-encoded, "/" kept (the S3 canonical URI).
std::string encode_key_path(std::string_view path) {
  std::string out;
  bool first = true;
  for (auto segment : split(path, '/')) {
    if (!first) out.push_back('/');
    first = false;
    out += percent_encode_component(segment);
  }
  return out;
}

std::string amz_date_now() {
  const std::time_t now = static_cast<std::time_t>(now_seconds());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[17];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

}  // namespace

std::optional<ObjectStorageSettings> read_r2_config() {
  auto settings = object_storage_settings();
  if (!settings || !settings->configured()) return std::nullopt;
  return settings;
}

std::string sigv4_authorization(const SigV4Input& in) {
  std::string canonical_headers;
  std::string signed_headers;
  for (const auto& [name, value] : in.headers) {
    canonical_headers += name + ":" + value + "\n";
    signed_headers += (signed_headers.empty() ? "" : ";") + name;
  }
  const std::string canonical_request = in.method + "\n" + in.canonical_path + "\n" + in.canonical_query + "\n" +
                                        canonical_headers + "\n" + signed_headers + "\n" + in.payload_sha256_hex;
  const std::string date = in.amz_date.substr(0, 8);
  const std::string scope = date + "/" + in.region + "/" + in.service + "/aws4_request";
  const std::string to_sign = "AWS4-HMAC-SHA256\n" + in.amz_date + "\n" + scope + "\n" + sha256_hex(canonical_request);
  std::string key = hmac_sha256_bytes("AWS4" + in.secret_access_key, date);
  key = hmac_sha256_bytes(key, in.region);
  key = hmac_sha256_bytes(key, in.service);
  key = hmac_sha256_bytes(key, "aws4_request");
  const std::string signature = hex_encode(hmac_sha256_bytes(key, to_sign));
  return "AWS4-HMAC-SHA256 Credential=" + in.access_key_id + "/" + scope + ", SignedHeaders=" + signed_headers +
         ", Signature=" + signature;
}

Result<std::shared_ptr<R2Client>> create_r2_client(const ObjectStorageSettings& config) {
  log::info(kR2Target, "[R2] Creating S3 client with endpoint: " + config.endpoint);
  log::info(kR2Target, "[R2] Bucket: " + config.bucket);
  std::string endpoint = config.endpoint;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  const size_t scheme = endpoint.find("://");
  if (scheme == std::string::npos || (!starts_with(endpoint, "https://") && !starts_with(endpoint, "http://"))) {
    return fail("Invalid R2 endpoint: " + config.endpoint);
  }
  std::string host = endpoint.substr(scheme + 3);
  host = host.substr(0, host.find('/'));
  if (host.empty()) return fail("Invalid R2 endpoint: " + config.endpoint);
  log::info(kR2Target, "[R2] Using static credentials");
  auto client = std::make_shared<R2Client>();
  client->endpoint = endpoint;
  client->host = host;
  client->bucket = config.bucket;
  client->access_key_id = config.access_key_id;
  client->secret_access_key = config.secret_access_key;
  client->http = std::make_shared<HttpClient>();
  log::info(kR2Target, "[R2] S3 client created successfully");
  return client;
}

Result<std::string> upload_to_r2(const R2Client& client, const ObjectStorageSettings& config, std::string_view bytes,
                                 std::string_view file_name, std::string_view content_type) {
  const std::string key =
      folder_for(content_type) + "/" + new_uuid_v4() + "." + extension_for(file_name, content_type);
  const std::string path = encode_key_path("/" + client.bucket + "/" + key);
  const std::string payload_hash = sha256_hex(bytes);
  const std::string amz_date = amz_date_now();
  SigV4Input sig;
  sig.method = "PUT";
  sig.canonical_path = path;
  sig.headers = {{"content-type", std::string(content_type)},
                 {"host", client.host},
                 {"x-amz-content-sha256", payload_hash},
                 {"x-amz-date", amz_date}};
  sig.payload_sha256_hex = payload_hash;
  sig.access_key_id = client.access_key_id;
  sig.secret_access_key = client.secret_access_key;
  sig.region = std::string(kR2Region);
  sig.service = "s3";
  sig.amz_date = amz_date;

  HttpRequest request;
  request.method = "PUT";
  request.url = client.endpoint + path;
  request.headers = {{"Content-Type", std::string(content_type)},
                     {"x-amz-content-sha256", payload_hash},
                     {"x-amz-date", amz_date},
                     {"Authorization", sigv4_authorization(sig)}};
  request.body = std::string(bytes);
  request.total_timeout = kR2UploadTimeout;
  auto response = client.http->send(request);
  if (!response) {
    return fail("R2 upload failed!\nBucket: " + client.bucket + "\nKey: " + key + "\nError: " +
                response.error().message);
  }
  if (response->status < 200 || response->status > 299) {
    return fail("R2 upload failed!\nBucket: " + client.bucket + "\nKey: " + key +
                "\nStatus: " + http_status_text(response->status) + "\nBody: " + response->body);
  }
  std::string base = config.public_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + key;
}

Result<std::string> upload_with_r2_config(R2ClientSlot& slot, std::string_view bytes, std::string_view content_type,
                                          std::string_view file_name) {
  auto config = read_r2_config();
  if (!config) return fail("R2 not configured. Please set up R2 in Settings > Providers.");
  if (!slot) {
    auto client = create_r2_client(*config);
    if (!client) return fail(client.error());
    slot = std::move(*client);
  }
  return upload_to_r2(*slot, *config, bytes, file_name, content_type);
}

bool media_host_configured(const MediaHost&) {
  const bool configured = read_r2_config().has_value();
  log::info(kHostTarget, std::string("[MediaHost] Configuration status - R2: ") + (configured ? "true" : "false"));
  return configured;
}

std::string parse_data_url_content_type(std::string_view text) {
  if (!starts_with(text, "data:")) return "application/octet-stream";
  std::string_view rest = text.substr(5);
  return std::string(rest.substr(0, rest.find(';')));
}

Result<std::string> media_host_upload(const HttpClient&, std::string_view image, std::string_view file_name) {
  const std::string content_type = parse_data_url_content_type(image);
  log::info(kHostTarget, "[MediaHost] Uploading media to R2, content-type: " + content_type);
  auto config = read_r2_config();
  if (!config) return fail("Cloudflare R2 not configured. Please set up R2 in Settings > Providers for media uploads.");
  const size_t comma = image.find(',');
  const std::string_view base64 = comma == std::string_view::npos ? image : image.substr(comma + 1);
  auto bytes = base64_decode(base64);
  // Canonical padding only: a decoder that accepts missing padding still must not accept a short text.
  if (!bytes || base64.size() % 4 != 0) return fail("Failed to decode base64 data: Invalid input length or padding");
  auto client = create_r2_client(*config);
  if (!client) return fail(client.error());
  R2ClientSlot slot = std::move(*client);
  return upload_with_r2_config(slot, *bytes, content_type, file_name);
}

}  // namespace vz
