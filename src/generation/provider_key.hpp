// The page's door to the providers' keys and the one waiting generation:
// set_api_key, generate_image, and provider_api_key, by which the direct
// platform commands read the platform key back.
#pragma once

#include <string>

#include "ai/registry.hpp"
#include "core/result.hpp"

namespace vz {

[[nodiscard]] Status set_api_key(const ProviderRegistry& registry, const std::string& provider_id,
                                 std::string api_key);
[[nodiscard]] Result<std::string> generate_image(const ProviderRegistry& registry, GenerateRequestDto request);
[[nodiscard]] Result<std::string> provider_api_key(const ProviderRegistry& registry, const std::string& provider_id);

}  // namespace vz
