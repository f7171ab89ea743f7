/*
 * Binds two command names to their functions; frontend_ready gets the application handle, the
 * other needs nothing.
 */
#include "app/shell_commands.hpp"

#include "app/reveal.hpp"
#include "app/system_info.hpp"

namespace vz {

std::vector<CommandRow> shell_commands() {
  return {
      plain("frontend_ready", [](AppHandle& app) { frontend_ready(app); }),
      plain("get_runtime_system_info", [] { return get_runtime_system_info(); }),
  };
}

}  // namespace vz
