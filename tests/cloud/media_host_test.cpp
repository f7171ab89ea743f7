// The object upload and the media host: key names, inline-media decoding, the
// settings' all-or-none rule, and uploads against a real S3 server (moto) whose
// signature checks refuse a wrong secret, plus a closed port and a stalled server.
#include "cloud/media_host.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "cloud/moto_store.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_listener.hpp"

namespace vz {
namespace {

// The GET Object example of the AWS Signature Version 4 documentation.
TEST(MediaHost, SignatureVersion4KnownAnswer) {
  SigV4Input in;
  in.method = "GET";
  in.canonical_path = "/test.txt";
  in.headers = {{"host", "examplebucket.s3.amazonaws.com"},
                {"range", "bytes=0-9"},
                {"x-amz-content-sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                {"x-amz-date", "20130524T000000Z"}};
  in.payload_sha256_hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  in.access_key_id = "AKIAIOSFODNN7EXAMPLE";
  in.secret_access_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  in.region = "us-east-1";
  in.service = "s3";
  in.amz_date = "20130524T000000Z";
  EXPECT_EQ(sigv4_authorization(in),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(MediaHost, ObjectKeyFolderAndExtension) {
  struct Case {
    const char* content_type;
    const char* file_name;
    const char* folder;
    const char* extension;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"image/png", "", "images", "png"},
           {"image/png", "chat_image.jpg", "images", "jpg"},  // the file name wins
           {"image/JPEG", "", "images", "bin"},               // the table matches exactly
           {"image/jpg", "", "images", "jpg"},
           {"video/quicktime", "", "videos", "mov"},
           {"audio/mpeg", "", "music", "mp3"},
           {"audio/aac", "", "music", "aac"},
           {"application/pdf", "report.pdf", "files", "pdf"},
           {"", "", "files", "bin"},
           {"image", "", "files", "bin"},               // shorter than a folder prefix
           {"image/webp", "name.", "images", "webp"},   // an empty extension falls back
           {"video/mp4", ".hidden", "videos", "hidden"},
           {"video/mp4", "CLIP.MP4", "videos", "MP4"},  // capitals stay
           {"image/png", "a.b#c", "images", "png"},     // characters that would break the URL
           {"image/png", "x.p?g", "images", "png"},
           {"image/png", "dir.d/name", "images", "png"},
           {"image/png", "a.abcdefghijklm", "images", "png"},  // longer than twelve
           {"image/png", "a.abcdefghijkl", "images", "abcdefghijkl"},
           {"image/gif", "a.\xE5\x9B\xBE", "images", "gif"},  // not ASCII
       }) {
    EXPECT_EQ(object_key_folder(c.content_type), c.folder) << c.content_type;
    EXPECT_EQ(object_key_extension(c.content_type, c.file_name), c.extension) << c.content_type << " " << c.file_name;
  }
}

TEST(MediaHost, InlineMediaContentTypeAndStrictBase64) {
  for (const auto& [text, type] : std::initializer_list<std::pair<const char*, const char*>>{
           {"data:image/png;base64,AA==", "image/png"},
           {"data:image/png,AA==", "image/png"},  // no ";"
           {"data:;base64,AA==", ""},
           {"aGk=", "application/octet-stream"},
           {"", "application/octet-stream"},
           {"xdata:image/png;base64,", "application/octet-stream"},
       }) {
    EXPECT_EQ(parse_data_url_content_type(text), type) << text;
  }
  EXPECT_EQ(*decode_strict_base64(""), "");
  EXPECT_EQ(*decode_strict_base64("aGk="), "hi");
  EXPECT_EQ(*decode_strict_base64("+/8="), std::string("\xfb\xff", 2));
  for (const auto& [text, fault] : std::initializer_list<std::pair<const char*, const char*>>{
           {"aGk", "Invalid input length or padding"},
           {"aGl=", "Invalid last symbol 108, offset 2."},  // stray bits in the last character
           {"aG k", "Invalid symbol 32, offset 2."},
           {"a%20", "Invalid symbol 37, offset 1."},
           {"aG-_", "Invalid symbol 45, offset 2."},  // the URL-safe alphabet is not standard
       }) {
    auto decoded = decode_strict_base64(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), fault) << text;
  }
}

TEST(MediaHost, SettingsComeAllOrNone) {
  test::capture_log();
  const char* names[] = {"VZ_R2_ACCESS_KEY_ID", "VZ_R2_SECRET_ACCESS_KEY", "VZ_R2_BUCKET", "VZ_R2_ENDPOINT",
                         "VZ_R2_PUBLIC_DOMAIN"};
  for (const char* name : names) ::unsetenv(name);
  test::clear_captured_lines();
  EXPECT_FALSE(object_storage_config_from_environment());
  EXPECT_TRUE(test::captured_lines().empty());  // nothing configured is no fault

  ::setenv("VZ_R2_ACCESS_KEY_ID", "KEYID-ENV", 1);
  ::setenv("VZ_R2_SECRET_ACCESS_KEY", "SECRET-ENV", 1);
  ::setenv("VZ_R2_BUCKET", "media", 1);
  EXPECT_FALSE(object_storage_config_from_environment());
  EXPECT_TRUE(test::log_contains("missing: VZ_R2_ENDPOINT, VZ_R2_PUBLIC_DOMAIN"));

  ::setenv("VZ_R2_ENDPOINT", "https://store.test/", 1);
  ::setenv("VZ_R2_PUBLIC_DOMAIN", "https://cdn.test", 1);
  init_r2_client();
  auto held = read_r2_config();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->public_domain, "https://cdn.test");
  EXPECT_TRUE(test::log_contains("[R2] Initializing with built-in config: bucket=media, endpoint=https://store.test/"));
  for (const auto& line : test::captured_lines()) {
    EXPECT_EQ(line.find("KEYID-ENV"), std::string::npos) << line;
    EXPECT_EQ(line.find("SECRET-ENV"), std::string::npos) << line;
  }
  for (const char* name : names) ::unsetenv(name);
  set_object_storage_settings(std::nullopt);
}

TEST(MediaHost, NotConfiguredTexts) {
  set_object_storage_settings(std::nullopt);
  R2ClientSlot slot;
  EXPECT_EQ(upload_with_r2_config(slot, "x", "image/png", "a.png").error(),
            "R2 not configured. Please set up R2 in Settings > Providers.");
  EXPECT_EQ(media_host_upload(HttpClient(), "data:image/png;base64,AA==", "a.jpg").error(),
            "Cloudflare R2 not configured. Please set up R2 in Settings > Providers for media uploads.");
  EXPECT_FALSE(media_host_is_configured(MediaHost{}));
}

// The key of a public URL after the configured domain and "/".
std::string key_of(const std::string& url, const std::string& domain) { return url.substr(domain.size() + 1); }

TEST(MediaHost, UploadsReachARealStoreAndReadBack) {
  test::capture_log();
  test::MotoStore store;
  ASSERT_TRUE(store.ready()) << "moto_server did not start (./dev.sh installs it)";
  ObjectStorageConfig config = store.config();
  config.endpoint = store.origin() + "//";
  set_object_storage_settings(config);
  test::clear_captured_lines();

  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  auto url = media_host_upload(HttpClient(), "data:image/png;base64," + base64_encode(png), "chat_image.jpg");
  ASSERT_TRUE(url) << url.error();
  const std::regex images(R"(https://cdn\.test/images/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.jpg)");
  EXPECT_TRUE(std::regex_match(*url, images)) << *url;
  auto object = store.get_object(key_of(*url, config.public_domain));
  EXPECT_EQ(object.status, 200);
  EXPECT_EQ(object.body, png);
  EXPECT_EQ(object.header("content-type").value_or(""), "image/png");
  EXPECT_TRUE(test::log_contains("[R2] Creating S3 client with endpoint: " + store.origin() + "//"));
  EXPECT_TRUE(test::log_contains("[R2] Cleaned endpoint: " + store.origin()));
  EXPECT_TRUE(test::log_contains("[R2] Upload successful! ETag: Some(\"\\\""));
  EXPECT_TRUE(test::log_contains("[MediaHost] Uploading media to R2, content-type: image/png, original length: "));

  // Bare Base64 and an empty text; a domain ending in "/" is used as configured.
  config.public_domain = "https://cdn.test/";
  set_object_storage_settings(config);
  auto bare = media_host_upload(HttpClient(), base64_encode("plain bytes"), "");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->starts_with("https://cdn.test//files/")) << *bare;
  EXPECT_TRUE(bare->ends_with(".bin")) << *bare;
  EXPECT_EQ(store.get_object(key_of(*bare, config.public_domain)).body, "plain bytes");
  auto empty = media_host_upload(HttpClient(), "", "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(store.get_object(key_of(*empty, config.public_domain)).body, "");

  // Every upload a new key.
  R2ClientSlot slot;
  EXPECT_NE(*upload_with_r2_config(slot, "a", "video/mp4", ""), *upload_with_r2_config(slot, "a", "video/mp4", ""));

  for (const auto& line : test::captured_lines()) {
    EXPECT_EQ(line.find(config.secret_access_key), std::string::npos) << line;
    EXPECT_EQ(line.find(config.access_key_id), std::string::npos) << line;
  }
  set_object_storage_settings(std::nullopt);
}

// The report's lines after "Message: ", and the debug lines that must match the settings.
std::vector<std::string> report_lines(const std::string& report) {
  std::vector<std::string> lines;
  for (auto line : split(report, '\n')) lines.emplace_back(line);
  return lines;
}

void expect_report(const std::string& report, const ObjectStorageConfig& config, const std::string& message,
                   const std::string& code, std::string_view content_type, size_t size) {
  const auto lines = report_lines(report);
  ASSERT_EQ(lines.size(), 14u) << report;
  EXPECT_EQ(lines[0], "R2 upload failed!");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "[Error Details]");
  EXPECT_EQ(lines[3], "Message: " + message);
  EXPECT_EQ(lines[4], "Code: " + code);
  EXPECT_TRUE(lines[5].starts_with("Source: Some(")) << lines[5];
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "[Debug Info]");
  EXPECT_EQ(lines[8], "Bucket: " + config.bucket);
  EXPECT_TRUE(std::regex_match(lines[9], std::regex(R"(Key: images/[0-9a-f-]{36}\.png)"))) << lines[9];
  EXPECT_EQ(lines[10], "Content-Type: " + std::string(content_type));
  EXPECT_EQ(lines[11], "Size: " + std::to_string(size) + " bytes");
  EXPECT_EQ(lines[12], "Endpoint: " + config.endpoint);
  EXPECT_EQ(lines[13], "Public Domain: " + config.public_domain);
  EXPECT_EQ(report.find(config.secret_access_key), std::string::npos);
  EXPECT_EQ(report.find(config.access_key_id), std::string::npos);
}

TEST(MediaHost, FailureReports) {
  test::capture_log();
  test::clear_captured_lines();
  {
    test::MotoStore store;
    ASSERT_TRUE(store.ready()) << "moto_server did not start (./dev.sh installs it)";
    ObjectStorageConfig wrong = store.config();
    wrong.secret_access_key = "not-" + wrong.secret_access_key;
    set_object_storage_settings(wrong);
    R2ClientSlot slot;
    auto refused = upload_with_r2_config(slot, "12345", "image/png", "");
    ASSERT_FALSE(refused);
    expect_report(refused.error(), wrong, "service error", "Some(\"SignatureDoesNotMatch\")", "image/png", 5);
    EXPECT_TRUE(test::log_contains("[R2] AWS Error code: SignatureDoesNotMatch"));
    EXPECT_TRUE(test::log_contains("[R2] Full error report:\nR2 upload failed!\n"));
    for (const auto& line : test::captured_lines()) {
      EXPECT_EQ(line.find(wrong.secret_access_key), std::string::npos) << line;
      EXPECT_EQ(line.find(wrong.access_key_id), std::string::npos) << line;
    }
  }

  ObjectStorageConfig config{.access_key_id = "KEYIDCLOSED",
                             .secret_access_key = "SECRETCLOSED",
                             .bucket = "media",
                             .public_domain = "https://cdn.test"};
  {
    test::LoopbackListener closed = test::listen_on_loopback(1);
    config.endpoint = "http://127.0.0.1:" + std::to_string(closed.port) + "/";
    ::close(closed.fd);
    set_object_storage_settings(config);
    R2ClientSlot slot;
    auto refused = upload_with_r2_config(slot, "abc", "image/png", "");
    ASSERT_FALSE(refused);
    expect_report(refused.error(), config, "dispatch failure", "None", "image/png", 3);
  }
  {
    test::LoopbackListener stalled = test::listen_on_loopback(8);  // accepts into the backlog, never answers
    config.endpoint = "http://127.0.0.1:" + std::to_string(stalled.port);
    set_object_storage_settings(config);
    R2ClientSlot slot = create_r2_client(config);
    slot->timeout = std::chrono::milliseconds(500);
    auto timed_out = upload_with_r2_config(slot, "abcd", "image/png", "");
    ::close(stalled.fd);
    ASSERT_FALSE(timed_out);
    expect_report(timed_out.error(), config, "request has timed out", "None", "image/png", 4);
  }
  {
    config.endpoint = "store.test";
    set_object_storage_settings(config);
    R2ClientSlot slot;
    auto unbuilt = upload_with_r2_config(slot, "", "image/png", "");
    ASSERT_FALSE(unbuilt);
    expect_report(unbuilt.error(), config, "failed to construct request", "None", "image/png", 0);
  }
  set_object_storage_settings(std::nullopt);
}

}  // namespace
}  // namespace vz
