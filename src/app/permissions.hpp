// The permission set of the window "main": which service operations
// ("plugin:<service>|<operation>") its pages may call. It is resolved once from
// the service manifests and the window's capability, and never changes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace vz {

struct Grant {
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
  bool local = true;                  // the application's own pages only
};

struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct PermissionSet {
  std::map<std::string, std::vector<Grant>> allowed;  // operation key -> grants, keys in byte order
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::string, ScopeLists> global_scopes;    // manifest key -> scope
  bool app_commands_need_grant = false;
};

// Resolves the capability of the window "main".
[[nodiscard]] PermissionSet resolve_main_capability();

// Whether a service operation may run for a page of `window_label`.
[[nodiscard]] bool permits(const PermissionSet& set, std::string_view operation_key, std::string_view window_label,
                           bool local_page);

// Whether `url` matches the opener's URL scope.
[[nodiscard]] bool opener_scope_allows(const PermissionSet& set, std::string_view url);

}  // namespace vz
