/*
 * Finds a provider in the registry and passes a key or a generation request on to it. A missing
 * provider and the provider's own error both become a plain failure text, so callers handle one
 * kind of result. The functions keep no state; keys go to and come from the provider object.
 */
#include "generation/provider_key.hpp"

#include "generation/image_jobs.hpp"
#include "core/log.hpp"

namespace vz {
namespace {
constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";
}

Status set_api_key(const ProviderRegistry& registry, const std::string& provider_id, std::string api_key) {
  log::info(kTarget, "Setting API key", {log::text("provider", provider_id)});
  auto provider = registry.provider_by_id(provider_id);
  if (!provider) return fail("Unknown provider: " + provider_id);
  if (auto s = provider->set_api_key(std::move(api_key)); !s) return fail(s.error().text());
  return ok();
}

Result<std::string> generate_image(const ProviderRegistry& registry, GenerateRequestDto request) {
  log::info(kTarget, "Generating image", {log::text("model", request.model)});
  auto provider = choose_provider(registry, request.model);
  if (!provider) return fail(provider.error());
  // The request is given away here, so its model has to be read for the log and the choice before
  // this line.
  auto result = (*provider)->generate(std::move(request));
  if (!result) return fail(result.error().text());
  return std::move(*result);
}

Result<std::string> provider_api_key(const ProviderRegistry& registry, const std::string& provider_id) {
  auto provider = registry.provider_by_id(provider_id);
  if (!provider) return fail("Unknown provider: " + provider_id);
  auto key = provider->get_api_key();
  if (!key) return fail(key.error().text());
  // An empty key counts as a failure, so a caller that gets a value need not check it before
  // building a request header.
  if (key->empty()) return fail("API key not configured for provider: " + provider_id);
  return std::move(*key);
}

}  // namespace vz
