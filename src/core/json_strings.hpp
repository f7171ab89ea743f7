// Picking the strings out of a run of JSON values.
#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"

namespace vz {

// The elements of `values` (an array; anything else gives nothing) that are
// JSON strings, in order and unchanged; other values take no place.
[[nodiscard]] std::vector<std::string> collect_json_strings(const Json& values);

}  // namespace vz
