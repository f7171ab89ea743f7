// Skill sources: the address check's table of cases, and the fetch against a
// loopback HTTPS server with its own test certificate authority.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <thread>

#include "agent/agent_fixture.hpp"
#include "agent/skill_source.hpp"

namespace vz::test {
namespace {

// Passed to the address check as the only accepted host. It is written in lower case, so the
// accepted row with `GitHub.TEST` also shows that the host is compared without regard to case.
constexpr const char* kHost = "github.test";
const std::string kGood = "https://github.test/acme/skill-pack/blob/main/skills/review.md";
// Forty hex digits in mixed case, so a successful fetch also shows that upper-case digits are
// accepted and go into the raw address unchanged.
const std::string kRevision = "0123456789abcdef0123456789ABCDEF01234567";

TEST(SkillSourceAddressTest, AcceptsOnlyCleanMarkdownBlobAddresses) {
  const std::string clean = "[AGENT_SKILL_SOURCE_URL] source must be a clean https://github.test blob URL";
  const std::string blob = "[AGENT_SKILL_SOURCE_URL] source must identify a GitHub Markdown blob";
  const std::string markdown = "[AGENT_SKILL_SOURCE_URL] only Markdown files under a GitHub blob are allowed";
  // An accepted address and a refusal are both reduced to one string, so a single comparison
  // covers either outcome and a wrong verdict prints what was produced instead.
  struct Case {
    std::string address;
    std::string expected;  // "owner|repo|path" or the error text
  };
  // The accepted rows show what is normalised: outer blanks, scheme and host case, empty segments,
  // a trailing slash, a space turned into `%20`, and `x/../a.md` resolved to `a.md`. Refusals are
  // strict: a bare trailing `?` counts as a query, `Blob` and `.MD` fail on case alone, and a dot
  // is allowed in the repository name but not in the owner.
  const Case cases[] = {
      {kGood, "acme|skill-pack|skills/review.md"},
      {"  HTTPS://GitHub.TEST/acme/skill-pack/blob/main/skills/review.md\n", "acme|skill-pack|skills/review.md"},
      {"https://user@github.test:8443/o/my.repo/blob/x/a.md", "o|my.repo|a.md"},
      {"https://github.test/owner//repo/blob/main/a.md/", "owner|repo|a.md"},
      {"https://github.test/owner/repo/blob/main/.md", "owner|repo|.md"},
      {"https://github.test/o/r/blob/main/my skill.md", "o|r|my%20skill.md"},
      {"https://github.test/o/r/blob/main/x/../a.md", "o|r|a.md"},
      {"http://github.test/o/r/blob/main/a.md", clean},
      {"https://www.github.test/o/r/blob/main/a.md", clean},
      {"https://github.test/o/r/blob/main/a.md?plain=1", clean},
      {"https://github.test/o/r/blob/main/a.md#L10", clean},
      {"https://github.test/o/r/blob/main/a.md?", clean},
      {"https://github.test/owner/repo/tree/main/a.md", blob},
      {"https://github.test/owner/repo/Blob/main/a.md", blob},
      {"https://github.test/owner/repo/blob/main", blob},
      {"https://github.test/own.er/repo/blob/main/a.md", blob},
      {"https://github.test/owner/re%41po/blob/main/a.md", blob},
      {"https://github.test/owner/repo/blob/main/README.MD", markdown},
      {"https://github.test/owner/repo/blob/main/notes.txt", markdown},
      {"https://github.test/owner/repo/blob/main/md", markdown},
      // Encoded separators would leave the repository once the raw host decodes them.
      {"https://github.test/owner/repo/blob/main/..%2F..%2Fother/a.md", markdown},
      {"https://github.test/owner/repo/blob/main/x%5c..%5Ca.md", markdown},
      {"owner/repo/blob/main/a.md", "[AGENT_SKILL_SOURCE_URL] relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto checked = check_github_skill_source_url(c.address, kHost);
    const std::string got = checked ? checked->owner + "|" + checked->repo + "|" + checked->path : checked.error();
    EXPECT_EQ(got, c.expected) << c.address;
  }
}

// A self-signed certificate for 127.0.0.1 that is also its own CA.
void write_test_certificate(const std::string& cert_path, const std::string& key_path) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  // A fatal assertion returns only from this helper, not from the SetUp that called it. The helper
  // must return void for the macro to compile.
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that may carry the
  // extensions added below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Validity starts a minute in the past, so a certificate made in this very second is already
  // valid, and it ends an hour from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  // This points into the certificate itself, so adding the entry edits the subject directly and
  // the name must not be freed here. Using the same name as issuer makes the certificate
  // self-issued.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Subject and issuer are the same certificate, so extension values are built against it in both
  // roles.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // A client that connects to an IP address matches it against the IP entry of the alternative
  // name, and `CA:TRUE` lets the same certificate serve as the trust anchor in the settings' CA
  // file.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // The certificate stores its own copy of the extension, which is why the local one is freed
    // right after. The -1 appends it at the end.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above. The call returns the
  // signature length, or 0 on failure.
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  FILE* f = fopen(cert_path.c_str(), "w");
  PEM_write_X509(f, cert);
  fclose(f);
  f = fopen(key_path.c_str(), "w");
  // No cipher and no passphrase are given, so the key is written unencrypted and the server can
  // load it without asking for one.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

class SkillSourceFetchTest : public AgentTest {
 protected:
  void SetUp() override {
    // The server's constructor reads both files, so they must be written before it runs.
    write_test_certificate(home.path("cert.pem"), home.path("key.pem"));
    server = std::make_unique<httplib::SSLServer>(home.path("cert.pem").c_str(), home.path("key.pem").c_str());
    ASSERT_TRUE(server->is_valid());
    // Group 1 takes whatever stands in the revision's place and group 2 the file name, which picks
    // the answer. A wrong revision would still be served, so tests must look at `requested` to
    // check it.
    server->Get(R"(/acme/skill-pack/([^/]+)/skills/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      requested = req.path;
      user_agent = req.get_header_value("User-Agent");
      const std::string file = req.matches[2];
      if (file == "moved.md") {
        // The redirect points to another host. The test expects the 301 itself to be reported, so
        // following the redirect would show up as a different error.
        res.status = 301;
        res.set_header("Location", "https://elsewhere/");
      } else if (file == "missing.md") {
        res.status = 404;
      } else if (file == "exact.md") {
        // Exactly at the cap and one byte over it, in the next branch, pin the limit as inclusive.
        res.set_content(std::string(kMaxSkillSourceBytes, 'a'), "text/markdown");
      } else if (file == "large.md") {
        res.set_content(std::string(kMaxSkillSourceBytes + 1, 'a'), "text/markdown");
      } else if (file == "undeclared.md") {
        // Chunked: no length is declared, the cap must still hold.
        res.set_chunked_content_provider("text/markdown", [](size_t sent, httplib::DataSink& sink) {
          // The provider is called again and again with the bytes sent so far. With the 200 KiB
          // cap named in the refusal text it would end after 50 blocks of 16 KiB, four times what
          // a client may accept.
          if (sent >= 4 * kMaxSkillSourceBytes) {
            sink.done();
            return true;
          }
          const std::string block(16'384, 'b');
          return sink.write(block.data(), block.size());
        });
      } else if (file == "latin1.md") {
        // 0xE9 opens a three-byte UTF-8 sequence, but the string ends there, so the body cannot be
        // decoded.
        res.set_content(std::string("caf\xE9"), "text/markdown");
      } else {
        res.set_content("# Review\n审阅", "text/markdown");
      }
    });
    // Binding happens before the thread starts, so the port the system picked is known here and
    // can go into the settings.
    port = server->bind_to_any_port("127.0.0.1");
    // Listening blocks until the server is stopped, hence its own thread. The loop below holds the
    // test back until the server runs.
    worker = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    settings = SkillSourceSettings{kHost, "127.0.0.1:" + std::to_string(port), home.path("cert.pem")};
  }
  void TearDown() override {
    // Stopping must come before joining: the worker returns only once listening ends, and
    // destroying a thread that was not joined would terminate the process.
    server->stop();
    worker.join();
  }
  // Folds the result into one string: `ok:` with the raw address and the body size, or the error
  // text alone.
  std::string fetch(const std::string& file, const std::string& revision = kRevision) {
    auto got = fetch_github_skill_source("https://github.test/acme/skill-pack/blob/main/skills/" + file, revision, settings);
    return got ? "ok:" + got->raw_url + ":" + std::to_string(got->content.size()) : got.error();
  }

  std::unique_ptr<httplib::SSLServer> server;
  std::thread worker;
  int port = 0;
  SkillSourceSettings settings;
  std::string requested, user_agent;
};

TEST_F(SkillSourceFetchTest, FetchesThePinnedRevisionAndAnswersTheSourceDocument) {
  auto got = fetch_github_skill_source(kGood, kRevision, settings);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(requested, "/acme/skill-pack/" + kRevision + "/skills/review.md") << "the branch in the address is ignored";
  EXPECT_EQ(user_agent, "Vellumora-Vurevo-Skill-Draft-Review/1.0");
  // Comparing the whole serialised document also catches an added, missing or renamed key, not
  // just wrong values.
  EXPECT_EQ(write_json(encode_json(*got)),
            write_json(Json{{"sourceUrl", kGood},
                            {"sourceRevision", kRevision},
                            {"rawUrl", "https://" + settings.raw_host + "/acme/skill-pack/" + kRevision + "/skills/review.md"},
                            {"content", "# Review\n审阅"}}));
}

TEST_F(SkillSourceFetchTest, EveryRefusalHasItsCode) {
  const std::string size = "[AGENT_SKILL_SOURCE_SIZE] skill Markdown exceeds the 200 KiB review limit";
  // Only the prefix is compared because the address that follows contains a port that changes from
  // run to run.
  EXPECT_EQ(fetch("exact.md").substr(0, 3), "ok:");
  EXPECT_EQ(fetch("large.md"), size);
  EXPECT_EQ(fetch("undeclared.md"), size);
  EXPECT_EQ(fetch("moved.md"), "[AGENT_SKILL_SOURCE_NETWORK] GitHub returned 301 Moved Permanently");
  EXPECT_EQ(fetch("missing.md"), "[AGENT_SKILL_SOURCE_NETWORK] GitHub returned 404 Not Found");
  EXPECT_EQ(fetch("latin1.md"), "[AGENT_SKILL_SOURCE_CONTENT] skill Markdown is not UTF-8");
  const std::string revision = "[AGENT_SKILL_SOURCE_REVISION] a pinned Git commit hash is required";
  // The first value is all hex digits, so only its length can refuse it. The second contains `g`,
  // which is no hex digit.
  EXPECT_EQ(fetch("a.md", "abcdef"), revision);
  EXPECT_EQ(fetch("a.md", "abcdefg"), revision);
  // The revision is checked before the address.
  auto both = fetch_github_skill_source("not a url", "xyz", settings);
  EXPECT_EQ(both.error(), revision);
  SkillSourceSettings untrusted = settings;
  // Works on a copy of the settings with no CA file, so verification falls back to the system's
  // certificates and the handshake fails.
  untrusted.ca_file.clear();
  auto refused = fetch_github_skill_source(kGood, kRevision, untrusted);
  ASSERT_FALSE(refused);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The text after the code is left open.
  EXPECT_EQ(refused.error().rfind("[AGENT_SKILL_SOURCE_NETWORK] ", 0), 0u) << "the system bundle does not trust the test CA";
}

}  // namespace
}  // namespace vz::test
