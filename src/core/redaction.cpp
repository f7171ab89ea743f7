#include "core/redaction.hpp"

#include <algorithm>
#include <array>

#include "core/json.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Lower-case names of the headers that carry a key.
constexpr std::array<std::string_view, 5> kCredentialHeaders = {"authorization", "proxy-authorization", "x-api-key",
                                                                "api-key", "x-goog-api-key"};

// The credential as sent and as a service may write it back.
std::vector<std::string> echoed_forms(const std::string& credential) {
  std::vector<std::string> forms = {credential, percent_encode_component(credential)};
  std::string json;
  append_json_string(json, credential);
  json = json.substr(1, json.size() - 2);  // without its quotes
  forms.push_back(json);
  std::string slashes;  // some writers also escape "/"
  for (char c : json) slashes += c == '/' ? std::string("\\/") : std::string(1, c);
  forms.push_back(std::move(slashes));
  return forms;
}

}  // namespace

std::vector<std::string> request_credentials(const HttpRequest& request) {
  std::vector<std::string> found;
  for (const auto& [name, value] : request.headers) {
    const std::string lower = ascii_lower(name);
    if (std::find(kCredentialHeaders.begin(), kCredentialHeaders.end(), lower) == kCredentialHeaders.end()) continue;
    const std::string_view whole = trim(value);
    found.emplace_back(whole);
    if (const size_t blank = whole.find(' '); blank != std::string_view::npos) {
      found.emplace_back(trim(whole.substr(blank + 1)));
    }
  }
  return found;
}

std::string without_credentials(std::string text, const std::vector<std::string>& credentials) {
  std::vector<std::string> forms;
  for (const auto& credential : credentials) {
    if (credential.size() < kMinRedactedCredentialBytes) continue;
    for (auto& form : echoed_forms(credential)) forms.push_back(std::move(form));
  }
  // Longest first: "Bearer <key>" goes whole before the key alone.
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& form : forms) text = replace_all(std::move(text), form, kRedactedCredential);
  return text;
}

std::string service_excerpt(std::string_view text) { return first_chars(text, kServiceTextMaxChars); }

}  // namespace vz
