// Provider secrets in the system keyring (Secret Service through libsecret), one
// item per provider id and credential id, under the service
// "vellumora-zezaze.ai-provider" and the account "<provider>:<credential id>".
// The only reader other code uses is load_provider_credential_secret; a secret
// never leaves through logs. No state is kept between calls.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

inline constexpr std::string_view kCredentialService = "vellumora-zezaze.ai-provider";
inline constexpr std::string_view kPlatformCredentialProvider = "quorin";
// Ids are short tokens; 128 bytes after trimming.
inline constexpr size_t kMaxCredentialIdBytes = 128;
// A key shorter than this is a typo; longer than this is not a key.
inline constexpr size_t kMinSecretBytes = 8;
inline constexpr size_t kMaxSecretBytes = 4096;

inline constexpr std::string_view kCredentialNotFound = "credential-not-found";
inline constexpr std::string_view kCredentialStoreUnavailable = "credential-store-unavailable:";

// The keyring item of one credential: which attributes name it.
struct CredentialEntry {
  std::string service;
  std::string account;  // provider id, ":", credential id, as passed
};

struct ProviderCredentialSummary {
  std::string provider_id;
  std::string credential_id;
  std::string masked_key;
};

// "{field} is invalid" (empty or over 128 bytes once trimmed) or
// "{field} contains unsupported characters"; the caller keeps the untrimmed id.
[[nodiscard]] Status validate_credential_id(std::string_view id, std::string_view field);
// One of the five official providers (the credential check's first step).
[[nodiscard]] Status ensure_custom_credential_provider(std::string_view provider_id);

// The stored secret, or "credential-not-found", or
// "credential-store-unavailable:" followed by the store's own error text.
[[nodiscard]] Result<std::string> load_provider_credential_secret(std::string_view provider_id,
                                                                  std::string_view credential_id);

// Stores the trimmed secret (replacing an earlier one) and answers its mask.
[[nodiscard]] Result<ProviderCredentialSummary> save_provider_credential(std::string_view provider_id,
                                                                         std::string_view credential_id,
                                                                         std::string_view secret);
// Removes the item; a missing item is success too.
[[nodiscard]] Status delete_provider_credential(std::string_view provider_id, std::string_view credential_id);
// The platform's own keys only: any other provider is refused before the store is touched.
[[nodiscard]] Result<std::string> read_provider_credential(std::string_view provider_id,
                                                           std::string_view credential_id);

}  // namespace vz
