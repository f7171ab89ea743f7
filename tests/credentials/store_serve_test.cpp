// The credential commands of a served host against a real gnome-keyring in a
// private D-Bus session, and against no bus at all.
#include <gtest/gtest.h>

#include <string>

#include "support/host_process.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// Runs the save, read and delete credential commands of a served host and compares its answers
// with what secret-tool finds in the same keyring. The suite starts one keyring and one host for
// its tests, so an item saved by one test is still there for the next, and a new test needs its
// own provider and id pair if leftovers would disturb it. Calls go through the fixture's helpers,
// which add the session secret that the host issued at start. The last test stands apart from that
// fixture: it starts a host without a bus, to tell a store that can't be reached from an item that
// isn't there.
const std::string kBullets8 = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// HOME and TMPDIR are set after the copy is taken, so values for them in extra give way to the
// folders of the temp home.
std::map<std::string, std::string> host_env(const test::TempHome& home, std::map<std::string, std::string> extra) {
  extra["HOME"] = home.path("home");
  extra["TMPDIR"] = home.path("tmp");
  return extra;
}

class CredentialStoreServe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new test::TempHome();
    keyring_ = new test::KeyringSession();
    ASSERT_TRUE(keyring_->running()) << "gnome-keyring did not come up on a private bus";
    // The host takes the bus settings from keyring_->env(), so the keyring has to be running
    // before this line.
    host_ = new test::HostProcess(host_env(*home_, keyring_->env()));
    secret_ = new std::string(host_->session_secret());
  }
  static void TearDownTestSuite() {
    // The host goes first because it still uses the keyring's bus and the home's folders; each of
    // them is removed only after its user has stopped.
    delete host_;
    delete keyring_;
    delete home_;
    delete secret_;
  }
  static test::IpcAnswer call(const std::string& cmd, const Json& args) { return host_->invoke(*secret_, cmd, args); }
  static test::IpcAnswer save(const std::string& provider, const std::string& id, const std::string& secret) {
    return call("save_provider_credential", {{"providerId", provider}, {"credentialId", id}, {"secret", secret}});
  }
  static test::IpcAnswer read(const std::string& provider, const std::string& id) {
    return call("read_provider_credential", {{"providerId", provider}, {"credentialId", id}});
  }
  // Looks past the host, straight into the keyring. The account is the provider and the credential
  // id joined by a colon, such as "quorin:key-1"; code, when given, is nonzero if the lookup
  // fails.
  static std::string lookup(const std::string& account, int* code = nullptr) {
    return keyring_->secret_tool({"lookup", "service", "vellumora-zezaze.ai-provider", "account", account}, code);
  }

  static inline test::TempHome* home_ = nullptr;
  static inline test::KeyringSession* keyring_ = nullptr;
  static inline test::HostProcess* host_ = nullptr;
  static inline std::string* secret_ = nullptr;
};

TEST_F(CredentialStoreServe, SavesReplacesReadsAndDeletes) {
  auto saved = save("quorin", "key-1", "  first-secret-1234  ");
  ASSERT_EQ(saved.status, 200) << saved.value.dump();
  // The mask is eight bullets and the last four characters of the trimmed secret, here "1234",
  // with no hint of the real length.
  EXPECT_EQ(saved.value, (Json{{"providerId", "quorin"}, {"credentialId", "key-1"}, {"maskedKey", kBullets8 + "1234"}}));
  // Sorted keys would put credentialId first, so this pins the order in which the host writes its
  // answer.
  EXPECT_EQ(saved.value.begin().key(), "providerId");
  EXPECT_EQ(lookup("quorin:key-1"), "first-secret-1234");  // stored trimmed, readable by secret-tool

  // A second save under the same account needs no delete before it; the later value wins.
  ASSERT_EQ(save("quorin", "key-1", "second-secret-9876").status, 200);
  EXPECT_EQ(read("quorin", "key-1").value, "second-secret-9876");

  // An item that secret-tool wrote is the same item.
  keyring_->secret_tool({"store", "--label=x", "service", "vellumora-zezaze.ai-provider", "account", "quorin:key-2"},
                        nullptr, "written-by-secret-tool");
  EXPECT_EQ(read("quorin", "key-2").value, "written-by-secret-tool");

  auto del = [](const std::string& id) {
    return call("delete_provider_credential", {{"providerId", "quorin"}, {"credentialId", id}});
  };
  EXPECT_EQ(del("key-1").value, nullptr);
  EXPECT_EQ(del("key-1").value, nullptr);  // twice is still null
  EXPECT_EQ(del("never-saved").value, nullptr);
  auto gone = read("quorin", "key-1");
  EXPECT_NE(gone.status, 200);
  EXPECT_EQ(gone.value, "credential-not-found");
  int code = 0;
  (void)lookup("quorin:key-1", &code);
  // Asking secret-tool proves that the item has left the keyring, not just that the host declines
  // to return it.
  EXPECT_NE(code, 0);
}

TEST_F(CredentialStoreServe, OfficialKeysNeverComeBack) {
  ASSERT_EQ(save("deepseek", "key-1", "sk-official-secret").status, 200);
  // Only deepseek has a key saved by this test. "Quorin" is refused although "quorin" can be read,
  // so the comparison is case-sensitive, and an unknown provider gets the same answer as an
  // official one.
  for (const char* provider : {"deepseek", "kling", "Quorin", "nobody"}) {
    auto refused = read(provider, "key-1");
    EXPECT_NE(refused.status, 200) << provider;
    EXPECT_EQ(refused.value.get<std::string>().find("sk-official"), std::string::npos);
    EXPECT_EQ(refused.value, "Only the platform's credentials can be read back") << provider;
  }
}

TEST_F(CredentialStoreServe, SecretLengthsAndMasks) {
  const std::string kling = R"({"accessKey":"ak-123","secretKey":"sk-456"})";
  struct Case {
    std::string secret;
    std::string answer;  // the masked key, or the error
  };
  // The limits of 8 and 4096 count bytes after trimming, while the mask counts characters. So
  // three Chinese characters are long enough at 9 bytes, and the mask then shows all three.
  const Case cases[] = {
      {"1234567", "Provider credential has an invalid length"},
      {"  1234567  ", "Provider credential has an invalid length"},  // 7 once trimmed
      {"12345678", kBullets8 + "5678"},
      {std::string(4096, 'k'), kBullets8 + "kkkk"},
      {std::string(4097, 'k'), "Provider credential has an invalid length"},
      {"密钥值", kBullets8 + "密钥值"},  // 9 bytes, three characters
      {"abcdefgh密钥值好", kBullets8 + "密钥值好"},
      {kling, kBullets8 + "56\"}"},
  };
  for (const auto& c : cases) {
    auto answer = save("kling", "key-len", c.secret);
    // A success carries an object and a refusal a bare string, so both are reduced to one value
    // for the comparison.
    const Json value = answer.status == 200 ? answer.value.at("maskedKey") : answer.value;
    EXPECT_EQ(value, c.answer) << c.secret.substr(0, 20);
  }
  // All rows save to the same account, so what remains is the last accepted secret. A new accepted
  // row must go before the kling one, or this expectation has to change.
  EXPECT_EQ(lookup("kling:key-len"), kling);
}

TEST_F(CredentialStoreServe, IdChecksInOrder) {
  struct Case {
    std::string provider, id, answer;
  };
  // Rows with two faults fix the order: "deep.seek" with "key.1" reports the provider, and
  // "nobody" with an empty id reports the provider as not enabled. The credential id is therefore
  // looked at only once the provider has passed. Its length limit is 128, with 129 refused.
  const Case cases[] = {
      {"DeepSeek", "key-1", "Provider is not enabled for custom credentials"},
      {" deepseek", "key-1", "Provider is not enabled for custom credentials"},
      {"", "key-1", "providerId is invalid"},
      {"deep.seek", "key.1", "providerId contains unsupported characters"},
      {"nobody", "", "Provider is not enabled for custom credentials"},
      {"zhipu", "   ", "credentialId is invalid"},
      {"zhipu", std::string(129, 'a'), "credentialId is invalid"},
      {"zhipu", "key.1", "credentialId contains unsupported characters"},
      {"zhipu", "键", "credentialId contains unsupported characters"},
      {"zhipu", std::string(128, 'a'), "ok"},
      {"volcengine", " key-7 ", "ok"},
  };
  for (const auto& c : cases) {
    auto answer = save(c.provider, c.id, "a-good-secret");
    if (c.answer == "ok") {
      ASSERT_EQ(answer.status, 200) << c.id;
      EXPECT_EQ(answer.value.at("credentialId"), c.id);  // as passed, spaces kept
      // The spaces are part of the account too: " key-7 " is found under "volcengine: key-7 ".
      EXPECT_EQ(lookup(c.provider + ":" + c.id), "a-good-secret");
    } else {
      EXPECT_EQ(answer.value, c.answer) << c.provider << "/" << c.id;
    }
  }
  // Reading and deleting check the same way before they touch the store.
  EXPECT_EQ(read("quorin", "a/b").value, "credentialId contains unsupported characters");
  EXPECT_EQ(call("delete_provider_credential", {{"providerId", "x y"}, {"credentialId", "k"}}).value,
            "providerId contains unsupported characters");
}

TEST(CredentialStoreWithoutBus, ReportsUnavailableNotMissing) {
  test::TempHome home;
  test::HostProcess host(host_env(home, test::no_bus_env(home.path("tmp"))));
  const std::string secret = host.session_secret();
  auto read = host.invoke(secret, "read_provider_credential", {{"providerId", "quorin"}, {"credentialId", "key-1"}});
  ASSERT_NE(read.status, 200);
  EXPECT_EQ(read.value.get<std::string>().rfind("credential-store-unavailable:", 0), 0u) << read.value.dump();
  // The prefix alone isn't enough; some detail has to follow the colon.
  EXPECT_GT(read.value.get<std::string>().size(), std::string("credential-store-unavailable:").size());
  auto saved = host.invoke(secret, "save_provider_credential",
                           {{"providerId", "quorin"}, {"credentialId", "key-1"}, {"secret", "a-good-secret"}});
  EXPECT_EQ(saved.value.get<std::string>().rfind("Unable to save the provider credential: ", 0), 0u);
  auto deleted = host.invoke(secret, "delete_provider_credential", {{"providerId", "quorin"}, {"credentialId", "k"}});
  EXPECT_EQ(deleted.value.get<std::string>().rfind("Unable to delete the provider credential: ", 0), 0u);
  // The refusal of official providers comes before the store.
  EXPECT_EQ(host.invoke(secret, "read_provider_credential", {{"providerId", "kling"}, {"credentialId", "k"}}).value,
            "Only the platform's credentials can be read back");
}

}  // namespace
}  // namespace vz
