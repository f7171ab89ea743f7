#include "cloud/media_host.hpp"

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "support/fake_platform.hpp"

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

TEST(MediaHost, UploadsAndTheirFailures) {
  test::PlatformWorld w;
  R2ClientSlot slot;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"image/png", "images/"}, {"video/mp4", "videos/"}, {"audio/wav", "music/"}, {"text/plain", "files/"}};
  for (const auto& [type, folder] : cases) {
    auto url = upload_with_r2_config(slot, "bytes", type, "name.bin");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->rfind(std::string("https://cdn.test/") + folder, 0), 0u);
    EXPECT_EQ(url->substr(url->size() - 4), ".bin");
  }
  auto uploads = w.uploads();
  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(uploads[0].headers.find("x-amz-content-sha256")->second, sha256_hex("bytes"));
  EXPECT_NE(uploads[0].authorization.find(
                "/auto/s3/aws4_request, SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="),
            std::string::npos)
      << uploads[0].authorization;
  EXPECT_EQ(uploads[0].body, "bytes");
  auto noext = upload_with_r2_config(slot, "x", "image/jpeg", "video_ref_0");
  EXPECT_EQ(noext->substr(noext->size() - 4), ".jpg");

  EXPECT_EQ(parse_data_url_content_type("data:image/png;base64,AA"), "image/png");
  EXPECT_EQ(parse_data_url_content_type("aGk="), "application/octet-stream");

  ObjectStorageSettings s = *read_r2_config();
  s.endpoint = "http://127.0.0.1:1/";  // nothing listens there
  set_object_storage_settings(s);
  R2ClientSlot fresh;
  EXPECT_EQ(upload_with_r2_config(fresh, "x", "image/png", "a.png").error().rfind("R2 upload failed!\n", 0), 0u);

  w.unconfigure_object_storage();
  EXPECT_EQ(media_host_upload(HttpClient(), "data:image/png;base64,AA==", "a.jpg").error(),
            "Cloudflare R2 not configured. Please set up R2 in Settings > Providers for media uploads.");
  EXPECT_EQ(upload_with_r2_config(fresh, "x", "image/png", "a.png").error(),
            "R2 not configured. Please set up R2 in Settings > Providers.");
}

}  // namespace
}  // namespace vz
