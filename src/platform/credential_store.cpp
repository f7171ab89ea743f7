// The credential store over libsecret's simple password API. Items carry only
// the two attributes "service" and "account" and are matched without the schema
// name, so items written by `secret-tool store service ... account ...` are the
// same items.
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <array>

#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::array<std::string_view, 5> kOfficialProviders = {"zhipu", "kling", "deepseek", "dashscope",
                                                                 "volcengine"};

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool is_official_provider(std::string_view id) {
  for (auto known : kOfficialProviders) {
    if (id == known) return true;
  }
  return false;
}

std::string take_error_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

Status validate_credential_id(std::string_view id, std::string_view field) {
  const std::string_view trimmed = trim_unicode(id);
  if (trimmed.empty() || trimmed.size() > kMaxCredentialIdBytes) return fail(std::string(field) + " is invalid");
  for (char c : trimmed) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return fail(std::string(field) + " contains unsupported characters");
  }
  return ok();
}

Status ensure_custom_credential_provider(std::string_view provider_id) {
  if (auto valid = validate_credential_id(provider_id, "providerId"); !valid) return valid;
  if (!is_official_provider(provider_id)) return fail("Provider is not enabled for custom credentials");
  return ok();
}

namespace {

// Checks the ids (the platform's provider admitted too) and names the item; touches nothing.
Result<CredentialEntry> open_provider_credential_entry(std::string_view provider_id,
                                                       std::string_view credential_id) {
  if (auto valid = validate_credential_id(provider_id, "providerId"); !valid) return fail(valid.error());
  if (!is_official_provider(provider_id) && provider_id != kPlatformCredentialProvider) {
    return fail("Provider is not enabled for custom credentials");
  }
  if (auto valid = validate_credential_id(credential_id, "credentialId"); !valid) return fail(valid.error());
  // libsecret names an item by its attributes only, so there is nothing the store could refuse yet.
  return CredentialEntry{std::string(kCredentialService), std::string(provider_id) + ":" + std::string(credential_id)};
}

}  // namespace

Result<std::string> load_provider_credential_secret(std::string_view provider_id, std::string_view credential_id) {
  auto entry = open_provider_credential_entry(provider_id, credential_id);
  if (!entry) return fail(entry.error());
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", entry->service.c_str(),
                                              "account", entry->account.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return fail(std::string(kCredentialStoreUnavailable) + take_error_text(error));
  }
  if (secret == nullptr) return fail(std::string(kCredentialNotFound));
  std::string text = secret;
  secret_password_free(secret);
  return text;
}

namespace {

// Eight bullets and the last four characters; four bullets for an empty secret.
std::string mask_credential_secret(std::string_view secret) {
  static constexpr std::string_view kBullet = "\u2022";
  static constexpr size_t kShownChars = 4;
  // Walk back over at most four code points (continuation bytes are 10xxxxxx).
  size_t start = secret.size();
  size_t taken = 0;
  while (start > 0 && taken < kShownChars) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(secret[start]) & 0xC0) == 0x80) --start;
    ++taken;
  }
  std::string masked;
  for (size_t i = 0; i < (taken > 0 ? 8 : 4); ++i) masked += kBullet;
  masked += secret.substr(start);
  return masked;
}

}  // namespace

Result<ProviderCredentialSummary> save_provider_credential(std::string_view provider_id,
                                                           std::string_view credential_id, std::string_view secret) {
  // Opening checks the ids and touches nothing, so its failures come first, as they must.
  auto entry = open_provider_credential_entry(provider_id, credential_id);
  if (!entry) return fail(entry.error());
  const std::string trimmed(trim_unicode(secret));
  if (trimmed.size() < kMinSecretBytes || trimmed.size() > kMaxSecretBytes) {
    return fail("Provider credential has an invalid length");
  }
  const std::string label = "Vellumora Vurevo " + entry->account;
  GError* error = nullptr;
  // Replaces the item with the same attributes in one call; a failed write leaves the old secret.
  const gboolean stored =
      secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), trimmed.c_str(),
                                 nullptr, &error, "service", entry->service.c_str(), "account",
                                 entry->account.c_str(), nullptr);
  if (error != nullptr || !stored) return fail("Unable to save the provider credential: " + take_error_text(error));
  return ProviderCredentialSummary{std::string(provider_id), std::string(credential_id),
                                   mask_credential_secret(trimmed)};
}

Status delete_provider_credential(std::string_view provider_id, std::string_view credential_id) {
  auto entry = open_provider_credential_entry(provider_id, credential_id);
  if (!entry) return fail(entry.error());
  GError* error = nullptr;
  // FALSE without an error means there was no such item: deleting twice is fine.
  (void)secret_password_clear_sync(credential_schema(), nullptr, &error, "service", entry->service.c_str(), "account",
                                   entry->account.c_str(), nullptr);
  if (error != nullptr) return fail("Unable to delete the provider credential: " + take_error_text(error));
  return ok();
}

Result<std::string> read_provider_credential(std::string_view provider_id, std::string_view credential_id) {
  if (provider_id != kPlatformCredentialProvider) {
    return fail("Only the platform's credentials can be read back");
  }
  return load_provider_credential_secret(provider_id, credential_id);
}

}  // namespace vz
