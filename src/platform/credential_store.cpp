// Keyring access is not wired yet: every read reports the store as unavailable.
#include "platform/credential_store.hpp"

namespace vz {

Result<std::string> load_provider_credential_secret(std::string_view, std::string_view) {
  return fail("credential-store-unavailable:not available in this build");
}

}  // namespace vz
