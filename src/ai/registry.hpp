// The process-wide provider registry: providers by id and a default (the first
// registered). It is built once, on first use, and only read afterwards, so it
// needs no lock. Tests build registries of their own with fakes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ai/provider.hpp"

namespace vz {

class ProviderRegistry {
 public:
  // Adds `provider` under its id, replacing one already there; the first id
  // registered becomes the default and stays so.
  void register_provider(SharedProvider provider);

  [[nodiscard]] SharedProvider provider_by_id(std::string_view id) const;
  [[nodiscard]] SharedProvider default_provider() const;
  // The provider named by the text before the first "/" decides alone when it is
  // registered; otherwise the first provider that supports the whole id.
  [[nodiscard]] SharedProvider provider_for_model(std::string_view model) const;
  // Every model id of every provider, each once, sorted by bytes.
  [[nodiscard]] std::vector<std::string> list_all_models() const;

 private:
  std::optional<std::string> default_provider_id_;
  std::unordered_map<std::string, SharedProvider> providers_;
};

// The registry of this process: the platform provider (the default) and the
// three official media providers.
[[nodiscard]] const ProviderRegistry& provider_registry();
// What provider_registry() builds (exposed for tests of the build itself).
[[nodiscard]] ProviderRegistry init_provider_registry();

}  // namespace vz
