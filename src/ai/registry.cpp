/*
 * Keeps the providers in a map by id and finds the one that serves a given model. Registration
 * fills the map and fixes the default; lookups then return shared pointers, null when nothing
 * matches. A process-wide instance is built on first use with the standard providers.
 */
#include "ai/registry.hpp"

#include <algorithm>
#include <unordered_set>

#include "ai/providers/official_media/official_media_provider.hpp"
#include "ai/providers/quorin/quorin_provider.hpp"
#include "core/log.hpp"

namespace vz {
namespace {
constexpr std::string_view kTarget = "vellumora_zezaze_lib::ai";
}

void ProviderRegistry::register_provider(SharedProvider provider) {
  // The id is copied before the provider is moved into the map, and moved itself only after it has
  // served as the key.
  std::string id = provider->id();
  log::info(kTarget, "Registering AI provider", {log::text("provider", id)});
  providers_[id] = std::move(provider);
  if (!default_provider_id_) default_provider_id_ = std::move(id);
}

SharedProvider ProviderRegistry::provider_by_id(std::string_view id) const {
  auto it = providers_.find(std::string(id));
  return it == providers_.end() ? nullptr : it->second;
}

SharedProvider ProviderRegistry::default_provider() const {
  return default_provider_id_ ? provider_by_id(*default_provider_id_) : nullptr;
}

SharedProvider ProviderRegistry::provider_for_model(std::string_view model) const {
  const size_t slash = model.find('/');
  if (slash != std::string_view::npos) {
    if (auto named = provider_by_id(model.substr(0, slash))) {
      // A registered prefix is final: "quorin/unknown" gives null without trying the others, while
      // an unregistered prefix falls through to the loop.
      return named->supports_model(model) ? named : nullptr;
    }
  }
  // The providers' model sets do not overlap, so the map's order does not matter.
  for (const auto& [id, provider] : providers_) {
    if (provider->supports_model(model)) return provider;
  }
  return nullptr;
}

std::vector<std::string> ProviderRegistry::list_all_models() const {
  std::unordered_set<std::string> seen;
  std::vector<std::string> models;
  for (const auto& [id, provider] : providers_) {
    for (auto& model : provider->available_models()) {
      if (seen.insert(model).second) models.push_back(std::move(model));
    }
  }
  // The map has no fixed order, so sorting keeps the list the same between runs.
  std::sort(models.begin(), models.end());
  return models;
}

ProviderRegistry init_provider_registry() {
  ProviderRegistry registry;
  // Registered first, which makes it the default.
  registry.register_provider(std::make_shared<QuorinProvider>());
  for (auto kind : {OfficialMediaKind::Volcengine, OfficialMediaKind::Dashscope, OfficialMediaKind::Kling}) {
    registry.register_provider(std::make_shared<OfficialMediaProvider>(kind, build_http_client()));
  }
  return registry;
}

const ProviderRegistry& provider_registry() {
  // A function-local static: concurrent first users wait for the one build.
  static const ProviderRegistry registry = init_provider_registry();
  return registry;
}

}  // namespace vz
