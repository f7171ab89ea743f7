// A service that echoes the key it was sent (as several do on a 401) must not
// get it into any text of the host: every echoed form of every credential of
// the request is taken out, and what a message quotes is cut.
#include "core/redaction.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kKey = "sk-live/AbC+0123456789";

HttpRequest keyed(std::string header, std::string value) {
  HttpRequest request;
  request.headers = {{"Content-Type", "application/json"}, {std::move(header), std::move(value)}};
  return request;
}

TEST(Redaction, TakesOutEveryEchoedFormOfTheRequestsKey) {
  const std::string key(kKey);
  struct Case {
    const char* what;
    HttpRequest request;
    std::string echoed;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the header value", keyed("Authorization", "Bearer " + key), "got Bearer " + key + ".", "got ***."},
      {"the token alone", keyed("Authorization", "Bearer " + key), "key " + key + " invalid", "key *** invalid"},
      {"percent-encoded", keyed("authorization", "Bearer " + key), "?k=sk-live%2FAbC%2B0123456789&x", "?k=***&x"},
      {"JSON-escaped", keyed("Authorization", "Bearer " + key), R"({"key":"sk-live\/AbC+0123456789"})",
       R"({"key":"***"})"},
      {"an x-api-key header", keyed("x-api-key", key), "[" + key + "][" + key + "]", "[***][***]"},
      {"a goog key header", keyed("X-Goog-Api-Key", key), key, "***"},
      // Shorter than any real key: the ordinary words stay.
      {"a short key", keyed("Authorization", "Bearer key"), "invalid key", "invalid key"},
      {"no credential header", keyed("X-Request-Id", key), key, key},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_credentials(c.echoed, request_credentials(c.request)), c.expected) << c.what;
  }
}

TEST(Redaction, CutsAQuotedTextByCharacters) {
  // The cut counts characters, not bytes, and never splits one.
  const std::string wide = service_excerpt(std::string(3 * kServiceTextMaxChars, 'a') + "中");
  EXPECT_EQ(wide.size(), kServiceTextMaxChars);
  const std::string chinese = service_excerpt(replace_all(std::string(kServiceTextMaxChars + 1, '.'), ".", "雨"));
  EXPECT_EQ(char_count(chinese), kServiceTextMaxChars);
  EXPECT_TRUE(is_valid_utf8(chinese));
  EXPECT_EQ(service_excerpt("short"), "short");
}

}  // namespace
}  // namespace vz
