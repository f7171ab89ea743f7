/*
 * Words the argument errors of command bindings. The missing-key and bytes-payload texts are
 * causes: the reader in binding.hpp passes them to invalid_args_text, which wraps them with the
 * key and command.
 */
#include "core/binding.hpp"

namespace vz {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

}  // namespace vz
