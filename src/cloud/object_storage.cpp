// The process-wide object-storage settings holder and where its value comes from.
#include "cloud/object_storage.hpp"

#include <array>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/log.hpp"

namespace vz {
namespace {

// Holds one optional set of storage settings for the whole process. init_r2_client fills it from
// the environment, set_object_storage_settings replaces it directly, and read_r2_config hands out
// copies to the code that uploads. Until one of the first two has run, readers get nothing.
constexpr std::string_view kTarget = "vellumora_zezaze_lib::services::cloudflare_r2";

// Guards g_config: writers take it exclusively, readers share it.
std::shared_mutex g_mutex;
std::optional<ObjectStorageConfig> g_config;

}  // namespace

std::optional<ObjectStorageConfig> object_storage_config_from_environment() {
  ObjectStorageConfig config;
  // Pairs each variable with the field it fills; the order here is also the order of the names in
  // the warning.
  const std::array<std::pair<const char*, std::string*>, 5> sources = {{
      {"VZ_R2_ACCESS_KEY_ID", &config.access_key_id},
      {"VZ_R2_SECRET_ACCESS_KEY", &config.secret_access_key},
      {"VZ_R2_BUCKET", &config.bucket},
      {"VZ_R2_ENDPOINT", &config.endpoint},
      {"VZ_R2_PUBLIC_DOMAIN", &config.public_domain},
  }};
  std::string missing;
  size_t missing_count = 0;
  for (const auto& [name, target] : sources) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as missing.
    if (value != nullptr && *value != '\0') {
      *target = value;
    } else {
      missing += (missing.empty() ? "" : ", ") + std::string(name);
      ++missing_count;
    }
  }
  if (missing_count == 0) return config;
  // Nothing set is the ordinary case of an installation without object storage.
  if (missing_count == sources.size()) return std::nullopt;
  log::warn(kTarget, "[R2] Object storage settings incomplete, none used; missing: " + missing);
  return std::nullopt;
}

void init_r2_client() {
  auto config = object_storage_config_from_environment();
  if (config) {
    log::info(kTarget, "[R2] Initializing with built-in config: bucket=" + config->bucket +
                           ", endpoint=" + config->endpoint);
  }
  // Locked only after the environment has been read and logged. An empty result is stored too and
  // clears earlier settings.
  std::unique_lock lock(g_mutex);
  g_config = std::move(config);
}

void set_object_storage_settings(std::optional<ObjectStorageConfig> settings) {
  std::unique_lock lock(g_mutex);
  g_config = std::move(settings);
}

std::optional<ObjectStorageConfig> read_r2_config() {
  // The copy is made under the lock, so a later replacement does not touch what the caller holds.
  std::shared_lock lock(g_mutex);
  return g_config;
}

}  // namespace vz
