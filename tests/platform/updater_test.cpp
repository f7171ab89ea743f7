#include "platform/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <thread>

#include "core/hash.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// A minisign key pair made for the test, writing files as the minisign tool does.
class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    key_id_ = random_bytes(8);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }

  std::string public_key_b64() const {
    unsigned char pk[32];
    size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_, pk, &len);
    const std::string line = base64_encode("Ed" + key_id_ + std::string(reinterpret_cast<char*>(pk), len));
    return base64_encode("untrusted comment: minisign public key\n" + line + "\n");
  }

  std::string sign_b64(const std::string& data, bool prehashed = true, std::string key_id = "") const {
    const std::string message = prehashed ? blake2b(data) : data;
    const std::string signature = sign(message);
    const std::string trusted = "timestamp:1700000000\tfile:vellumora-vurevo";
    const std::string global = sign(signature + trusted);
    const std::string sig_line =
        base64_encode(std::string(prehashed ? "ED" : "Ed") + (key_id.empty() ? key_id_ : key_id) + signature);
    return base64_encode("untrusted comment: signature from minisign secret key\n" + sig_line +
                         "\ntrusted comment: " + trusted + "\n" + base64_encode(global) + "\n");
  }

 private:
  static std::string blake2b(const std::string& data) {
    unsigned char out[64];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
  }
  std::string sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }
  EVP_PKEY* key_ = nullptr;
  std::string key_id_;
};

TEST(Minisign, AcceptsGoodSignaturesAndRefusesTampering) {
  SigningKey key;
  SigningKey other;
  const std::string data = "new executable bytes";
  EXPECT_TRUE(verify_minisign(data, key.sign_b64(data), key.public_key_b64()));
  EXPECT_TRUE(verify_minisign(data, key.sign_b64(data, false), key.public_key_b64()));
  EXPECT_EQ(verify_minisign(data + "!", key.sign_b64(data), key.public_key_b64()).error(),
            "the update signature does not match");
  EXPECT_EQ(verify_minisign(data, other.sign_b64(data), key.public_key_b64()).error(),
            "the update was signed with a different key");
  EXPECT_FALSE(verify_minisign(data, "not base64!", key.public_key_b64()));
  EXPECT_FALSE(verify_minisign(data, key.sign_b64(data), ""));
}

TEST(SemVer, Ordering) {
  EXPECT_EQ(compare_semver("2.0.1", "2.0.0"), 1);
  EXPECT_EQ(compare_semver("v2.0.0", "2.0.0"), 0);
  EXPECT_EQ(compare_semver("2.0.0-beta.1", "2.0.0"), -1);
  EXPECT_EQ(compare_semver("10.0.0", "9.9.9"), 1);
  EXPECT_FALSE(compare_semver("2.0", "2.0.0"));
}

class ReleaseHost {
 public:
  ReleaseHost() {
    server_.Get("/update-manifest.json",
                [this](const httplib::Request&, httplib::Response& res) { res.set_content(manifest, "application/json"); });
    server_.Get("/download", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(artifact, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ReleaseHost() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string manifest;
  std::string artifact;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(Updater, ChecksDownloadsVerifiesAndInstallsAtomically) {
  test::TempHome home;
  SigningKey key;
  ReleaseHost host;
  host.artifact = std::string(300'000, 'x');
  host.manifest = Json{{"version", "v2.1.0"},
                       {"notes", "fixes"},
                       {"pub_date", "2026-12-01T00:00:00Z"},
                       {"platforms",
                        {{"linux-x86_64", {{"url", host.base() + "/download"}, {"signature", key.sign_b64(host.artifact)}}}}}}
                      .dump();
  UpdaterSettings settings{{host.base() + "/update-manifest.json"}, key.public_key_b64(), "2.0.0"};
  HttpClient http;
  auto found = check_for_update(settings, http);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "2.1.0");
  EXPECT_EQ((*found)->body, "fixes");

  const std::string target = home.path("bin/vellumora-vurevo");
  test::write_file(target, "old executable");
  std::vector<std::string> events;
  size_t received = 0;
  auto installed = download_and_install(**found, settings, http, [&](const Json& e) {
    events.push_back(e["event"].get<std::string>());
    if (events.back() == "Progress") received += e["data"]["chunkLength"].get<size_t>();
  }, target);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(received, host.artifact.size());
  EXPECT_EQ(test::read_file(target), host.artifact);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // A tampered download leaves the installed file as it was.
  host.artifact += "tampered";
  test::write_file(target, "old executable");
  auto refused = download_and_install(**found, settings, http, [](const Json&) {}, target);
  EXPECT_EQ(refused.error(), "the update signature does not match");
  EXPECT_EQ(test::read_file(target), "old executable");

  settings.current_version = "2.1.0";
  auto current = check_for_update(settings, http);
  ASSERT_TRUE(current);
  EXPECT_FALSE(*current);
}

}  // namespace
}  // namespace vz
