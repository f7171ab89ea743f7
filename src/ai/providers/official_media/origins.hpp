// Where the official media services live. The app sets these once at start
// from its build settings (or the same-named environment variables); tests
// point them at loopback servers.
#pragma once

#include <string>

namespace vz {

struct OfficialMediaOrigins {
  std::string volcengine_ark;            // scheme://host[:port], no trailing "/"
  std::string dashscope_cn_beijing;      // the regional host; the workspace id becomes its first label
  std::string dashscope_ap_southeast_1;
  std::string kling;
};

void set_official_media_origins(OfficialMediaOrigins origins);
[[nodiscard]] OfficialMediaOrigins official_media_origins();

}  // namespace vz
