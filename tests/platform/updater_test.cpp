/*
 * Drives the updater with signatures made on the spot and an HTTP server on the loopback address.
 * SigningKey yields a public key and signature texts, ReleaseHost serves a manifest and an
 * artifact, and the download tests fill both before calling check_for_update and passing what it
 * found to download_and_install. A manifest carries the signature of the artifact as it was when
 * the manifest was built, so changing the artifact afterwards gives a mismatch unless the manifest
 * is built again. The smaller tests call the signature, version and URL checks directly, with no
 * server.
 */
#include "platform/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/hash.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// A minisign key pair made for the test, writing files as the minisign tool does.
class SigningKey {
 public:
  // The key id is eight random bytes drawn apart from the key pair. It goes into the public key
  // and the signatures alike, which lets a verifier tell a foreign key from a bad signature.
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    key_id_ = random_bytes(8);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }

  // Base64 is applied twice. The inner line encodes 42 raw bytes: the two letters "Ed", the 8-byte
  // key id and the 32-byte Ed25519 key. The outer layer encodes the whole two-line text, comment
  // line included.
  std::string public_key_b64() const {
    unsigned char pk[32];
    size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_, pk, &len);
    const std::string line = base64_encode("Ed" + key_id_ + std::string(reinterpret_cast<char*>(pk), len));
    return base64_encode("untrusted comment: minisign public key\n" + line + "\n");
  }

  // `prehashed` picks both what is signed and the tag that says so: true signs the BLAKE2b digest
  // and writes "ED", false signs the data itself and writes "Ed". The two must change together. An
  // empty `key_id` means this key's own id; another value changes the id written in the line,
  // while the signature is still made with key_.
  std::string sign_b64(const std::string& data, bool prehashed = true, std::string key_id = "",
                       const std::string& trusted = "timestamp:1700000000\tfile:vellumora-vurevo") const {
    const std::string message = prehashed ? blake2b(data) : data;
    const std::string signature = sign(message);
    // The second signature covers the 64 bytes of the first one followed by the trusted comment.
    // That binds the comment to this signature, so the text written below must be exactly the text
    // signed here.
    const std::string global = sign(signature + trusted);
    const std::string sig_line =
        base64_encode(std::string(prehashed ? "ED" : "Ed") + (key_id.empty() ? key_id_ : key_id) + signature);
    // Four lines, encoded once more as a whole: the untrusted comment, the signature line (2 + 8 +
    // 64 = 74 bytes before its base64), the trusted comment and the second signature.
    return base64_encode("untrusted comment: signature from minisign secret key\n" + sig_line +
                         "\ntrusted comment: " + trusted + "\n" + base64_encode(global) + "\n");
  }

 private:
  // Returns the 64 raw digest bytes, not hex, because they are signed as they are.
  static std::string blake2b(const std::string& data) {
    unsigned char out[64];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
  }
  std::string sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest argument stays null and the message goes through
    // EVP_DigestSign in a single call, with no update steps.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }
  // Owned by this object and freed in its destructor, so hand a SigningKey around by reference, as
  // signed_manifest does.
  EVP_PKEY* key_ = nullptr;
  std::string key_id_;
};

TEST(Minisign, AcceptsGoodSignaturesAndRefusesTampering) {
  SigningKey key;
  SigningKey other;
  const std::string data = "new executable bytes";
  EXPECT_TRUE(verify_minisign(data, key.sign_b64(data), key.public_key_b64()));
  // The form that signs the data itself, without hashing it first, is accepted too.
  EXPECT_TRUE(verify_minisign(data, key.sign_b64(data, false), key.public_key_b64()));
  // One added byte: the key ids still agree, so the failure is reported as a mismatch.
  EXPECT_EQ(verify_minisign(data + "!", key.sign_b64(data), key.public_key_b64()).error(),
            "the update signature does not match");
  // Here the ids differ, and that gets its own message rather than the mismatch one.
  EXPECT_EQ(verify_minisign(data, other.sign_b64(data), key.public_key_b64()).error(),
            "the update was signed with a different key");
  EXPECT_FALSE(verify_minisign(data, "not base64!", key.public_key_b64()));
  EXPECT_FALSE(verify_minisign(data, key.sign_b64(data), ""));
}

// Parts compare as numbers: 10 is above 9, although as text "10" sorts before "9". A leading v
// does not count, and a pre-release such as 2.0.0-beta.1 comes before its own release.
TEST(SemVer, Ordering) {
  EXPECT_EQ(compare_semver("2.0.1", "2.0.0"), 1);
  EXPECT_EQ(compare_semver("v2.0.0", "2.0.0"), 0);
  EXPECT_EQ(compare_semver("2.0.0-beta.1", "2.0.0"), -1);
  EXPECT_EQ(compare_semver("10.0.0", "9.9.9"), 1);
  EXPECT_FALSE(compare_semver("2.0", "2.0.0"));
}

// The version is a `version:` field that may stand first or last, with a tab or a space between
// fields, and it is returned as written, v included. "release version 2.1.0" has the word but no
// such field, so it names none.
TEST(Minisign, TheSignedTrustedCommentMayNameTheVersion) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"timestamp:1700000000\tfile:vellumora-vurevo", std::nullopt},
      {"timestamp:1700000000\tfile:vellumora-vurevo\tversion:2.1.0", "2.1.0"},
      {"version:v3.0.0 file:vellumora-vurevo", "v3.0.0"},
      {"release version 2.1.0", std::nullopt},
  };
  SigningKey key;
  for (const auto& [comment, version] : cases) {
    auto verified = verify_minisign("bytes", key.sign_b64("bytes", true, "", comment), key.public_key_b64());
    ASSERT_TRUE(verified) << verified.error();
    // Success hands back the trusted comment itself, which is the text signed_version then reads.
    EXPECT_EQ(*verified, comment);
    EXPECT_EQ(signed_version(*verified), version) << comment;
  }
}

TEST(Updater, OnlyHttpsOrTheLoopbackUpdateHostIsTaken) {
  struct Case {
    std::string origin, url;
    bool taken;
  };
  const Case cases[] = {
      {"https://updates.example", "https://cdn.example/v2/app", true},
      {"https://updates.example", "http://updates.example/app", false},
      {"https://updates.example", "file:///etc/passwd", false},
      {"https://updates.example", "ftp://updates.example/app", false},
      {"https://updates.example", "https://", false},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123/app", true},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8124/app", false},
      {"http://127.0.0.1:8123", "http://127.0.0.1:81234/app", false},
      {"http://localhost:9", "http://localhost:9/update-manifest.json", true},
      {"http://[::1]:9", "http://[::1]:9/app", true},
      {"http://10.0.0.5:8123", "http://10.0.0.5:8123/app", false},
      {"http://127.0.0.1.evil.example", "http://127.0.0.1.evil.example/app", false},
  };
  for (const Case& c : cases) {
    UpdaterSettings settings;
    settings.update_origin = c.origin;
    auto checked = check_update_url(c.url, settings);
    EXPECT_EQ(static_cast<bool>(checked), c.taken) << c.origin << " " << c.url;
    if (!c.taken) {
      EXPECT_EQ(checked.error(), "update URLs must use https: " + c.url);
    }
  }
}

// A server that runs on its own thread for as long as the object lives. The handlers read
// manifest, artifact and chunked when a request arrives, so a test may change them between updater
// calls, but not while a request is running.
class ReleaseHost {
 public:
  ReleaseHost() {
    // Reads the member at request time because a manifest holds base(), which is known only once
    // the constructor has bound a port.
    server_.Get("/update-manifest.json",
                [this](const httplib::Request&, httplib::Response& res) { res.set_content(manifest, "application/json"); });
    server_.Get("/download", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads;
      if (!chunked) {
        res.set_content(artifact, "application/octet-stream");
        return;
      }
      // No length announced: the size shows only as the body arrives.
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // Sends up to 4096 bytes from `offset`: an artifact of 200,000 bytes goes out as 48 full
        // pieces and one of 3,392. After that `offset` equals the size, the piece is 0 and done()
        // ends the body.
        const size_t piece = std::min<size_t>(artifact.size() - offset, 4096);
        if (piece == 0) {
          sink.done();
          return true;
        }
        // The result is passed on, so a client that has gone away ends the transfer.
        return sink.write(artifact.data() + offset, piece);
      });
    });
    // Binding comes before the thread starts, so the port is known when the constructor returns
    // and base() can be used at once. The system picks a free port, which keeps tests from
    // colliding.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ReleaseHost() {
    // Stop first: the thread sits in the listen loop, and join() would wait for it without end.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string manifest;
  std::string artifact;
  bool chunked = false;
  // Atomic because the server's side counts while the test thread reads.
  std::atomic<int> downloads{0};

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
  // Without this the host's plain http URLs would be refused before a request is made.
  settings.update_origin = host.base();
  HttpClient http;
  auto found = check_for_update(settings, http);
  ASSERT_TRUE(found) << found.error();
  // Two layers: the outer one fails when the check itself fails, the inner one is empty when there
  // is nothing newer.
  ASSERT_TRUE(*found);
  // The manifest says "v2.1.0"; the v is gone from what the check returns.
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
  // How the body is split is left open, but the chunk lengths must add up to 300,000.
  EXPECT_EQ(received, host.artifact.size());
  EXPECT_EQ(test::read_file(target), host.artifact);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The server sends bare bytes, so the install has to make the file executable itself.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // A tampered download leaves the installed file as it was.
  host.artifact += "tampered";
  // `found` still carries the signature over the 300,000 original bytes, while the server now
  // sends 300,008.
  test::write_file(target, "old executable");
  auto refused = download_and_install(**found, settings, http, [](const Json&) {}, target);
  EXPECT_EQ(refused.error(), "the update signature does not match");
  EXPECT_EQ(test::read_file(target), "old executable");

  // With the offered version already running, the check succeeds but holds no update.
  settings.current_version = "2.1.0";
  auto current = check_for_update(settings, http);
  ASSERT_TRUE(current);
  EXPECT_FALSE(*current);
}

// A manifest for `version` whose download the release host serves, signed
// with `trusted` as the signature's trusted comment.
std::string signed_manifest(const ReleaseHost& host, const SigningKey& key, const std::string& version,
                            const std::string& url, const std::string& trusted) {
  // `version` is the unsigned claim and `trusted` the signed one, so a test can make them
  // disagree. The signature covers host.artifact as it is now: set the artifact first.
  return Json{{"version", version},
              {"platforms",
               {{"linux-x86_64", {{"url", url}, {"signature", key.sign_b64(host.artifact, true, "", trusted)}}}}}}
      .dump();
}

// The manifest is not signed, and the signature used to say nothing about the
// version: an older signed build offered as the newer version was installed.
TEST(Updater, AnOlderSignedBuildOfferedAsNewerIsRefused) {
  test::TempHome home;
  SigningKey key;
  ReleaseHost host;
  host.artifact = "release 2.0.5 bytes";
  UpdaterSettings settings{{host.base() + "/update-manifest.json"}, key.public_key_b64(), "2.0.0"};
  settings.update_origin = host.base();
  const std::string target = home.path("bin/vellumora-vurevo");
  struct Case {
    std::string trusted;
    bool installed;
  };
  // The manifest offers 2.1.0 in each case. The signed 2.0.5 is newer than the running 2.0.0, so
  // comparing it with that alone would let it through; it must equal the offer. "v2.1.0" does, as
  // the v does not count.
  const Case cases[] = {
      {"timestamp:1700000000\tfile:vellumora-vurevo\tversion:2.0.5", false},
      {"timestamp:1700000000\tfile:vellumora-vurevo\tversion:not-a-version", false},
      {"timestamp:1700000000\tfile:vellumora-vurevo\tversion:v2.1.0", true},
  };
  HttpClient http;
  for (const Case& c : cases) {
    host.manifest = signed_manifest(host, key, "2.1.0", host.base() + "/download", c.trusted);
    test::write_file(target, "old executable");
    auto found = check_for_update(settings, http);
    ASSERT_TRUE(found && *found) << c.trusted;
    std::vector<std::string> events;
    auto installed = download_and_install(**found, settings, http,
                                          [&](const Json& e) { events.push_back(e["event"].get<std::string>()); }, target);
    EXPECT_EQ(static_cast<bool>(installed), c.installed) << c.trusted;
    if (!c.installed) {
      // Each comment ends with its version field, so the text after the last colon is the version:
      // "2.0.5" in the first case.
      const std::string named = c.trusted.substr(c.trusted.rfind(':') + 1);
      EXPECT_EQ(installed.error(), "the update signature names version " + named + ", but the manifest offers 2.1.0");
      EXPECT_EQ(test::read_file(target), "old executable");
      // Other events may have been sent before the refusal, but not the one that reports success.
      EXPECT_EQ(std::count(events.begin(), events.end(), "Finished"), 0);
    } else {
      EXPECT_EQ(test::read_file(target), host.artifact);
    }
  }
}

// Any size used to be buffered whole before the signature was looked at.
TEST(Updater, ADownloadOverTheCapIsRefused) {
  test::TempHome home;
  SigningKey key;
  ReleaseHost host;
  host.artifact = std::string(200'000, 'x');
  UpdaterSettings settings{{host.base() + "/update-manifest.json"}, key.public_key_b64(), "2.0.0"};
  settings.update_origin = host.base();
  settings.max_download_bytes = 100'000;
  host.manifest = signed_manifest(host, key, "2.1.0", host.base() + "/download", "version:2.1.0");
  const std::string target = home.path("bin/vellumora-vurevo");
  HttpClient http;
  // The first round announces 200,000 bytes, twice the cap; the second announces nothing, so the
  // cap must also hold while the body is being received.
  for (bool chunked : {false, true}) {
    host.chunked = chunked;
    test::write_file(target, "old executable");
    auto found = check_for_update(settings, http);
    ASSERT_TRUE(found && *found);
    std::vector<std::string> events;
    auto refused = download_and_install(**found, settings, http,
                                        [&](const Json& e) { events.push_back(e["event"].get<std::string>()); }, target);
    ASSERT_FALSE(refused) << "chunked=" << chunked;
    EXPECT_EQ(refused.error(), "update download failed: the download is larger than the limit of 100000 bytes");
    EXPECT_EQ(test::read_file(target), "old executable");
    // An announced length is refused before the body is taken.
    if (!chunked) {
      EXPECT_TRUE(events.empty());
    }
  }
  // At the cap it still installs.
  settings.max_download_bytes = host.artifact.size();
  // host.chunked is still true from the last round, so this run has no announced length either:
  // exactly 200,000 bytes against a limit of 200,000.
  auto found = check_for_update(settings, http);
  ASSERT_TRUE(found && *found);
  EXPECT_TRUE(download_and_install(**found, settings, http, [](const Json&) {}, target));
}

// Any URL scheme used to be taken for the manifest and the download.
TEST(Updater, ANonHttpsUrlIsRefusedBeforeAnyRequest) {
  test::TempHome home;
  SigningKey key;
  ReleaseHost host;
  // Same loopback address, different port: a server that would answer if it were asked, so its
  // count of 0 below shows that no download was requested.
  ReleaseHost other;
  host.artifact = other.artifact = "bytes";
  UpdaterSettings settings{{host.base() + "/update-manifest.json"}, key.public_key_b64(), "2.0.0"};
  settings.update_origin = host.base();
  HttpClient http;
  for (const std::string& url : {other.base() + "/download", std::string("file:///etc/passwd"),
                                 std::string("ftp://127.0.0.1/download")}) {
    host.manifest = signed_manifest(host, key, "2.1.0", url, "version:2.1.0");
    auto found = check_for_update(settings, http);
    ASSERT_FALSE(found) << url;
    EXPECT_EQ(found.error(), "the update manifest's download URL is refused: update URLs must use https: " + url);

    // The check gave nothing to install, so the offer is built by hand, with a good signature. The
    // install must refuse the URL by itself and not rely on an earlier check.
    UpdateInfo offered;
    offered.version = "2.1.0";
    offered.download_url = url;
    offered.signature = key.sign_b64(host.artifact);
    auto refused = download_and_install(offered, settings, http, [](const Json&) {}, home.path("bin/app"));
    EXPECT_EQ(refused.error(), "update download failed: update URLs must use https: " + url);
  }
  EXPECT_EQ(other.downloads.load(), 0);

  // A manifest endpoint off the update host is not fetched either.
  UpdaterSettings elsewhere = settings;
  elsewhere.endpoints = {other.base() + "/update-manifest.json"};
  auto refused = check_for_update(elsewhere, http);
  EXPECT_EQ(refused.error(), "could not fetch a valid release manifest: update URLs must use https: " +
                                 other.base() + "/update-manifest.json");
}

}  // namespace
}  // namespace vz
