// The object upload, its failure report and the media host. The report and the
// log lines carry sizes and names, never the data, the key id or the secret.
#include "cloud/media_host.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// Stores media bytes in an S3-compatible bucket with one signed PUT and returns the public URL, or
// a multi-line report as the error. Inline media enters through media_host_upload, which reads the
// content type, decodes the Base64 and passes the bytes to upload_with_r2_config; that takes the
// settings from the process-wide holder and builds a client if its slot is empty. upload_to_r2
// then makes the key, has sigv4_authorization sign the request and sends it. Failures of the
// sending are first turned into an UploadFailure, so redaction, logging and the report work on one
// shape.
constexpr std::string_view kR2Target = "vellumora_zezaze_lib::services::cloudflare_r2";
constexpr std::string_view kHostTarget = "vellumora_zezaze_lib::services::image_host";
constexpr std::string_view kSeparator = "[R2] =======================================";

struct ExtensionRow {
  std::string_view content_type;
  std::string_view extension;
};
// Searched only when the file name gives no usable extension. The declared size must equal the
// number of rows: a spare row would be empty, would match an empty content type and would leave a
// key ending in a bare dot.
constexpr std::array<ExtensionRow, 13> kExtensionTable = {{
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"video/mp4", "mp4"},
    {"video/webm", "webm"},
    {"video/quicktime", "mov"},
    {"audio/mpeg", "mp3"},
    {"audio/mp3", "mp3"},
    {"audio/wav", "wav"},
    {"audio/ogg", "ogg"},
    {"audio/aac", "aac"},
}};

// Compares plain ranges, so the answer does not depend on the locale and a byte above 127 is
// simply false.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Each segment percent-encoded, "/" kept (the S3 canonical URI).
std::string encode_key_path(std::string_view path) {
  std::string out;
  // A flag, not out.empty(), decides on the separator: the path starts with "/", so its first
  // segment is empty and a test on the output would drop the leading slash.
  bool first = true;
  for (auto segment : split(path, '/')) {
    if (!first) out.push_back('/');
    first = false;
    out += percent_encode_component(segment);
  }
  return out;
}

// The first <name>…</name> of an S3 error document, entities decoded.
std::optional<std::string> xml_element(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  // Plain text search, not XML parsing: it takes the first match at whatever depth and finds only
  // a tag written without attributes.
  const size_t start = xml.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t end = xml.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  std::string text(xml.substr(start + open.size(), end - start - open.size()));
  // "&amp;" has to come last. Decoded first, "&amp;lt;" would become "&lt;" and then "<", although
  // the document meant the literal text "&lt;".
  for (const auto& [entity, plain] : std::array<std::pair<std::string_view, std::string_view>, 5>{
           {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}}) {
    text = replace_all(text, entity, plain);
  }
  return text;
}

// What went wrong, in the client library's terms: the short description, the
// full debug form, the underlying cause and the service's error code.
struct UploadFailure {
  std::string message;
  std::string debug;
  std::optional<std::string> source;  // already in debug form
  std::optional<std::string> code;
};

UploadFailure construction_failure(std::string_view why) {
  const std::string source = "InvalidEndpoint(" + debug_quoted(why) + ")";
  return {"failed to construct request", "ConstructionFailure(ConstructionFailure { source: " + source + " })", source,
          std::nullopt};
}

// A timeout is tested first, so it is reported as one even if headers had already arrived.
// Otherwise headers_received separates a response that broke off, which has a status to show, from
// a request that never got an answer.
UploadFailure transport_failure(const HttpError& error) {
  if (error.kind == HttpFailure::Timeout) {
    const std::string cause = "TimeoutError { message: " + debug_quoted(error.message) + " }";
    return {"request has timed out", "TimeoutError(TimeoutError { source: " + cause + " })", cause, std::nullopt};
  }
  const std::string kind = error.kind == HttpFailure::Connect ? "Io" : "Other";
  const std::string cause = "ConnectorError { kind: " + kind + ", message: " + debug_quoted(error.message) + " }";
  if (error.headers_received) {
    return {"response error",
            "ResponseError(ResponseError { status: " + std::to_string(error.status) + ", source: " + cause + " })",
            cause, std::nullopt};
  }
  return {"dispatch failure", "DispatchFailure(DispatchFailure { source: " + cause + " })", cause, std::nullopt};
}

// Used for an answer that arrived with a status outside 200 to 299. A body that is not an S3 error
// document still gives a usable failure: the elements not found stay empty optionals and the
// status is kept.
UploadFailure service_failure(const HttpResponse& response) {
  const auto code = xml_element(response.body, "Code");
  const auto message = xml_element(response.body, "Message");
  const auto request_id = xml_element(response.body, "RequestId");
  const std::string cause = "Unhandled { code: " + debug_optional(code) + ", message: " + debug_optional(message) +
                            ", request_id: " + debug_optional(request_id) + " }";
  return {"service error",
          "ServiceError(ServiceError { status: " + std::to_string(response.status) + ", source: " + cause + " })",
          cause, code};
}

// The config also holds both keys, but only the bucket, endpoint and public domain are read from
// it. Keep it so, because the text is logged and returned to the caller. The failure must come in
// already stripped of credentials.
std::string failure_report(const UploadFailure& failure, const ObjectStorageConfig& config, std::string_view key,
                           std::string_view content_type, size_t size) {
  return "R2 upload failed!\n"
         "\n"
         "[Error Details]\n"
         "Message: " + failure.message + "\n" +
         "Code: " + debug_optional(failure.code) + "\n" +
         "Source: " + (failure.source ? "Some(" + *failure.source + ")" : std::string("None")) + "\n" +
         "\n"
         "[Debug Info]\n"
         "Bucket: " + config.bucket + "\n" +
         "Key: " + std::string(key) + "\n" +
         "Content-Type: " + std::string(content_type) + "\n" +
         "Size: " + std::to_string(size) + " bytes\n" +
         "Endpoint: " + config.endpoint + "\n" +
         "Public Domain: " + config.public_domain;
}

// scheme://authority of the cleaned endpoint, plus any path prefix; nothing when it is not an http(s) URL.
struct EndpointParts {
  std::string origin;
  std::string path_prefix;
};
std::optional<EndpointParts> endpoint_parts(std::string_view endpoint) {
  if (!starts_with(endpoint, "https://") && !starts_with(endpoint, "http://")) return std::nullopt;
  // Index of the first character after "://", 8 for https and 7 for http. The search for the
  // path's slash starts there, so the two slashes of the scheme are not taken for it.
  const size_t authority = endpoint.find("://") + 3;
  const size_t slash = endpoint.find('/', authority);
  EndpointParts parts;
  // Without a path slash is npos, substr takes the whole text and the prefix stays empty.
  parts.origin = std::string(endpoint.substr(0, slash));
  if (slash != std::string_view::npos) parts.path_prefix = std::string(endpoint.substr(slash));
  // An origin that ends where the authority should begin has no host, as when a third slash
  // follows the scheme directly.
  if (parts.origin.size() == authority) return std::nullopt;
  return parts;
}

}  // namespace

std::string amz_date_now() {
  const std::time_t now = static_cast<std::time_t>(now_seconds());
  std::tm utc{};
  // gmtime_r fills the local struct, so uploads on several threads do not share the static buffer
  // of gmtime.
  gmtime_r(&now, &utc);
  // Sixteen characters of YYYYMMDDTHHMMSSZ and the terminator. A longer format would need a larger
  // buffer, since strftime leaves the contents undefined when the text does not fit.
  char buffer[17];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

// Works in three steps: the request is written in canonical form, its hash goes into the string to
// sign together with time and scope, and a key derived for that scope signs the string. The
// service repeats the same steps, so a single differing byte makes it refuse the request.
std::string sigv4_authorization(const SigV4Input& in) {
  std::string canonical_headers;
  std::string signed_headers;
  // Headers are taken in the order given, neither sorted nor lower-cased here, so the caller has
  // to keep the rules noted at SigV4Input. Two headers a and b give the signed list "a;b".
  for (const auto& [name, value] : in.headers) {
    canonical_headers += name + ":" + value + "\n";
    signed_headers += (signed_headers.empty() ? "" : ";") + name;
  }
  // Each canonical header already ends in a newline, so the extra one after the block makes the
  // blank line the format demands. An empty query still takes up its own line.
  const std::string canonical_request = in.method + "\n" + in.canonical_path + "\n" + in.canonical_query + "\n" +
                                        canonical_headers + "\n" + signed_headers + "\n" + in.payload_sha256_hex;
  // The first eight characters are the day, YYYYMMDD. It appears in the scope and in the first key
  // step, and both must agree with amz_date.
  const std::string date = in.amz_date.substr(0, 8);
  const std::string scope = date + "/" + in.region + "/" + in.service + "/aws4_request";
  const std::string to_sign = "AWS4-HMAC-SHA256\n" + in.amz_date + "\n" + scope + "\n" + sha256_hex(canonical_request);
  // Each round uses the raw bytes of the previous result as its key, in the fixed order day,
  // region, service, terminator. Only the final signature is written as hex; encoding an
  // intermediate key would change every later step.
  std::string key = hmac_sha256_bytes("AWS4" + in.secret_access_key, date);
  key = hmac_sha256_bytes(key, in.region);
  key = hmac_sha256_bytes(key, in.service);
  key = hmac_sha256_bytes(key, "aws4_request");
  const std::string signature = hex_encode(hmac_sha256_bytes(key, to_sign));
  return "AWS4-HMAC-SHA256 Credential=" + in.access_key_id + "/" + scope + ", SignedHeaders=" + signed_headers +
         ", Signature=" + signature;
}

std::shared_ptr<R2Client> create_r2_client(const ObjectStorageConfig& config) {
  log::info(kR2Target, kSeparator);
  log::info(kR2Target, "[R2] Creating S3 client with endpoint: " + config.endpoint);
  log::info(kR2Target, "[R2] Bucket: " + config.bucket);
  log::info(kR2Target, "[R2] Public Domain: " + config.public_domain);
  // Trailing slashes go because the upload path adds its own "/" before the bucket; a leftover one
  // would put an empty segment into the signed path.
  std::string endpoint = config.endpoint;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  log::info(kR2Target, "[R2] Cleaned endpoint: " + endpoint);
  auto client = std::make_shared<R2Client>();
  client->endpoint = std::move(endpoint);
  client->access_key_id = config.access_key_id;
  client->secret_access_key = config.secret_access_key;
  client->timeout = kR2UploadTimeout;
  client->http = std::make_shared<HttpClient>();
  log::info(kR2Target, "[R2] Using static credentials");
  log::info(kR2Target, "[R2] S3 client created successfully");
  log::info(kR2Target, kSeparator);
  return client;
}

std::string object_key_folder(std::string_view content_type) {
  if (starts_with(content_type, "image/")) return "images";
  if (starts_with(content_type, "video/")) return "videos";
  if (starts_with(content_type, "audio/")) return "music";
  return "files";
}

// Only the text after the last dot counts and its case is kept: "a.tar.gz" gives "gz" and
// "photo.PNG" gives "PNG". A name such as "clip.m_v", or one that ends in a dot, falls through to
// the table, and an unlisted type ends as "bin".
std::string object_key_extension(std::string_view content_type, std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = file_name.substr(dot + 1);
    bool usable = !extension.empty() && extension.size() <= kMaxKeyExtensionLength;
    for (char c : extension) usable = usable && is_ascii_alnum(c);
    if (usable) return std::string(extension);
  }
  for (const auto& row : kExtensionTable) {
    if (row.content_type == content_type) return std::string(row.extension);
  }
  return "bin";
}

namespace {

// Stores `bytes` under "<folder>/<uuid>.<ext>"; the public URL, or the failure report.
Result<std::string> upload_to_r2(const R2Client& client, std::string_view bytes, std::string_view content_type,
                                 const ObjectStorageConfig& config, std::string_view file_name) {
  // The key carries a fresh UUID, so storing the same bytes twice makes two objects and does not
  // overwrite the first. Of the file name only the extension gets in.
  const std::string key = object_key_folder(content_type) + "/" + new_uuid_v4() + "." +
                          object_key_extension(content_type, file_name);
  log::info(kR2Target, "[R2] Uploading " + std::string(content_type) + " to bucket=" + config.bucket +
                           ", key=" + key + ", size=" + std::to_string(bytes.size()) + " bytes");

  // The one exit for failures of the sending: it works on a copy, redacts it, logs it and returns
  // the report as the error. Redaction has to come before the first log line.
  auto report_failure = [&](const UploadFailure& raw) -> Result<std::string> {
    UploadFailure failure = raw;
    // Key texts never leave in a report, whatever a store chose to echo.
    const std::vector<std::string> keys = {client.access_key_id, client.secret_access_key};
    failure.debug = without_credentials(std::move(failure.debug), keys);
    if (failure.source) failure.source = without_credentials(std::move(*failure.source), keys);
    log::error(kR2Target, "[R2] Upload failed! Error (display): " + failure.message);
    log::error(kR2Target, "[R2] Upload failed! Error (debug): " + failure.debug);
    log::error(kR2Target, "[R2] Error source: " + (failure.source ? "Some(" + *failure.source + ")" : "None"));
    if (failure.code) log::error(kR2Target, "[R2] AWS Error code: " + *failure.code);
    const std::string report = failure_report(failure, config, key, content_type, bytes.size());
    log::error(kR2Target, "[R2] Full error report:\n" + report);
    return fail(report);
  };

  // Checked here because building the client accepts whatever endpoint it is given; nothing has
  // been sent yet at this point.
  const auto endpoint = endpoint_parts(client.endpoint);
  if (!endpoint) return report_failure(construction_failure("endpoint is not an http or https URL"));
  // Encoded once and used for both the signature and the URL, so the signed path and the requested
  // path cannot drift apart. With no prefix it has the form "/bucket/images/<uuid>.png".
  const std::string path = encode_key_path(endpoint->path_prefix + "/" + config.bucket + "/" + key);
  const std::string payload_hash = sha256_hex(bytes);
  const std::string amz_date = amz_date_now();
  const std::string host = endpoint->origin.substr(endpoint->origin.find("://") + 3);
  SigV4Input sig;
  sig.method = "PUT";
  sig.canonical_path = path;
  // Already in the sorted, lower-case order that signing needs; a new header must go in at its
  // alphabetical place. The host is signed but not set on the request below, so the Host header
  // sent for the URL must equal this value.
  sig.headers = {{"content-type", std::string(content_type)},
                 {"host", host},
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
  request.url = endpoint->origin + path;
  // The signed values again, taken from the same variables. Hashing or reading the clock a second
  // time could give a date other than the signed one.
  request.headers = {{"Content-Type", std::string(content_type)},
                     {"x-amz-content-sha256", payload_hash},
                     {"x-amz-date", amz_date},
                     {"Authorization", sigv4_authorization(sig)}};
  request.body = std::string(bytes);
  request.total_timeout = client.timeout;
  // The signature covers host and path, so it would not fit another location. A 3xx answer
  // therefore comes back as it is and counts as a service failure below.
  request.follow_redirects = false;
  auto response = client.http->send(request);
  if (!response) return report_failure(transport_failure(response.error()));
  if (response->status < 200 || response->status > 299) return report_failure(service_failure(*response));

  log::info(kR2Target, "[R2] Upload successful! ETag: " + debug_optional(response->header("etag")));
  // The key needs no encoding here: it consists of a fixed folder name, a UUID and an extension of
  // letters and digits. The domain is joined as configured, so it should not end in "/".
  const std::string url = config.public_domain + "/" + key;
  log::info(kR2Target, "[R2] Public URL: " + url);
  return url;
}

}  // namespace

Result<std::string> upload_with_r2_config(R2ClientSlot& slot, std::string_view bytes, std::string_view content_type,
                                          std::string_view file_name) {
  auto config = read_r2_config();
  if (!config) return fail("R2 not configured. Please set up R2 in Settings > Providers.");
  // The new client is left in the caller's slot, so the next upload of the same list reuses it. A
  // filled slot keeps its own endpoint and keys, while the bucket and public domain come from the
  // settings just read.
  if (!slot) slot = create_r2_client(*config);
  return upload_to_r2(*slot, bytes, content_type, *config, file_name);
}

// Looks at the holder on each call and ignores the handle; it tells that settings are present, not
// that the store can be reached.
bool media_host_is_configured(const MediaHost&) {
  const bool configured = read_r2_config().has_value();
  log::info(kHostTarget, std::string("[MediaHost] Configuration status - R2: ") + (configured ? "true" : "false"));
  return configured;
}

// Cuts at the first ";" or ",": "data:image/png;base64,AAAA" leaves "data:image/png", and dropping
// the five characters of "data:" gives "image/png". For "data:,x" the result is empty.
std::string parse_data_url_content_type(std::string_view text) {
  const std::string_view head = text.substr(0, text.find_first_of(";,"));
  if (!starts_with(head, "data:")) return "application/octet-stream";
  return std::string(head.substr(5));
}

// Length and symbols are checked before decoding so that the error can name the byte value and its
// offset, which the decoder's plain failure does not provide.
Result<std::string> decode_strict_base64(std::string_view text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return fail("Invalid input length or padding");
  // Strips at most two "=" from the end. With "====" two remain as data, and the first is reported
  // as symbol 61 at offset 0.
  size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=' && text.size() - data_end < 2) --data_end;
  for (size_t i = 0; i < data_end; ++i) {
    if (kAlphabet.find(text[i]) == std::string_view::npos) {
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                  std::to_string(i) + ".");
    }
  }
  auto bytes = base64_decode(text);
  // With length and symbols already checked, this blames the last data symbol, whose unused low
  // bits must be zero. "QR==" is such a case: R is 17, binary 010001, and its low four bits belong
  // to no byte, so the text names symbol 82 at offset 1.
  if (!bytes) return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[data_end - 1])) +
                          ", offset " + std::to_string(data_end - 1) + ".");
  return std::move(*bytes);
}

Result<std::string> media_host_upload(const HttpClient&, std::string_view media, std::string_view file_name) {
  const std::string content_type = parse_data_url_content_type(media);
  log::info(kHostTarget, "[MediaHost] Uploading media to R2, content-type: " + content_type);
  auto config = read_r2_config();
  if (!config) return fail("Cloudflare R2 not configured. Please set up R2 in Settings > Providers for media uploads.");
  // Base64 has no comma, so the first one can only end a data URL header; text without one is
  // decoded whole.
  const size_t comma = media.find(',');
  const std::string_view payload = comma == std::string_view::npos ? media : media.substr(comma + 1);
  log::info(kHostTarget, "[MediaHost] Uploading media to R2, content-type: " + content_type +
                             ", original length: " + std::to_string(media.size()) +
                             " chars, pure data: " + std::to_string(payload.size()) + " bytes");
  auto bytes = decode_strict_base64(payload);
  if (!bytes) {
    log::error(kHostTarget, "[MediaHost] Failed to decode base64 for R2 upload: " + bytes.error());
    return fail("Failed to decode base64 data: " + bytes.error());
  }
  // The slot lives for this call only, so each media upload builds its own client from the current
  // settings.
  R2ClientSlot slot = create_r2_client(*config);
  return upload_with_r2_config(slot, *bytes, content_type, file_name);
}

}  // namespace vz
