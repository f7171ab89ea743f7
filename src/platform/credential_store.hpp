// Provider secrets in the system keyring (Secret Service through libsecret), one
// item per provider id and credential id. The only reader other code uses is
// load_provider_credential_secret; a secret never leaves through logs.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// The stored secret, or "credential-not-found", or
// "credential-store-unavailable:" followed by the store's own error text.
[[nodiscard]] Result<std::string> load_provider_credential_secret(std::string_view provider_id,
                                                                  std::string_view credential_id);

}  // namespace vz
