// The configured vendor origins behind a reader-writer lock (set once, read by every request).
#include "ai/providers/official_media/origins.hpp"

#include <mutex>
#include <shared_mutex>

namespace vz {
namespace {

// Holds one process-wide set of service origins, replaced whole under an exclusive lock and read
// as a copy under a shared one, so a reader sees no half-made update and holds no lock during its
// request.
std::shared_mutex g_mutex;
OfficialMediaOrigins g_origins;

std::string without_trailing_slash(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

}  // namespace

void set_official_media_origins(OfficialMediaOrigins origins) {
  // Services append paths that start with "/", so "host/" must become "host".
  origins.volcengine_ark = without_trailing_slash(std::move(origins.volcengine_ark));
  origins.dashscope_cn_beijing = without_trailing_slash(std::move(origins.dashscope_cn_beijing));
  origins.dashscope_ap_southeast_1 = without_trailing_slash(std::move(origins.dashscope_ap_southeast_1));
  origins.kling = without_trailing_slash(std::move(origins.kling));
  std::unique_lock lock(g_mutex);
  g_origins = std::move(origins);
}

OfficialMediaOrigins official_media_origins() {
  std::shared_lock lock(g_mutex);
  return g_origins;
}

}  // namespace vz
