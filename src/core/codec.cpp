// Error texts of typed reading, in one place so every decoder words them alike.
#include "core/codec.hpp"

namespace vz::codec_detail {

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

}  // namespace vz::codec_detail
