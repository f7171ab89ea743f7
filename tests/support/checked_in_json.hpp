// A JSON file checked in beside the page's tests, which read it too: the
// host's tests rewrite it from their side when asked, then compare with it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/json.hpp"

namespace vz {

// The file at `path`, first rewritten from `host` when the variable `rewrite_env` is "1"; nothing when it cannot be read.
inline std::optional<Json> checked_in_json(const std::string& path, const char* rewrite_env, const Json& host) {
  if (const char* write = std::getenv(rewrite_env); write && std::string(write) == "1") {
    std::ofstream(path) << host.dump(2) << '\n';
  }
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

}  // namespace vz
