// Bindings of the storage commands.
#include "storage/commands.hpp"

#include "storage/config.hpp"

namespace vz {

std::vector<CommandRow> storage_commands() {
  return {
      plain("get_effective_storage_root", [] { return effective_storage_root(); }),
  };
}

}  // namespace vz
