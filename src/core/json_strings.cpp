/*
 * Filters a JSON array in one pass, copying its strings out so the result stands apart from it.
 */
#include "core/json_strings.hpp"

namespace vz {

std::vector<std::string> collect_json_strings(const Json& values) {
  std::vector<std::string> strings;
  if (!values.is_array()) return strings;
  for (const auto& value : values) {
    if (value.is_string()) strings.push_back(value.get<std::string>());
  }
  return strings;
}

}  // namespace vz
