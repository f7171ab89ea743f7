#include "cloud/object_storage.hpp"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "core/log.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::services::cloudflare_r2";

std::shared_mutex g_mutex;
std::optional<ObjectStorageSettings> g_settings;

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

void init_r2_client() {
  ObjectStorageSettings s;
  s.bucket = env_or_empty("VZ_R2_BUCKET");
  s.endpoint = env_or_empty("VZ_R2_ENDPOINT");
  s.access_key_id = env_or_empty("VZ_R2_ACCESS_KEY_ID");
  s.secret_access_key = env_or_empty("VZ_R2_SECRET_ACCESS_KEY");
  s.public_base_url = env_or_empty("VZ_R2_PUBLIC_BASE_URL");
  log::info(kTarget, "[R2] Client initialized", {log::text("bucket", s.bucket), log::text("endpoint", s.endpoint)});
  std::unique_lock lock(g_mutex);
  g_settings = std::move(s);
}

void set_object_storage_settings(std::optional<ObjectStorageSettings> settings) {
  std::unique_lock lock(g_mutex);
  g_settings = std::move(settings);
}

std::optional<ObjectStorageSettings> object_storage_settings() {
  std::shared_lock lock(g_mutex);
  return g_settings;
}

}  // namespace vz
