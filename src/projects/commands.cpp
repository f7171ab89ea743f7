// The project command family: argument keys and types of the nineteen project
// commands, read in this order (the first bad key is the one reported), each
// calling its body. All are plain commands.
#include "projects/commands.hpp"

namespace vz {

// Builds a table that ties each command's public name to the free function that does the work and
// to descriptors for the arguments that function takes. The table is made afresh on each call and
// returned by value, so it holds no state and opens no database itself. Results and failures come
// from the bodies.
std::vector<CommandRow> projects_commands() {
  using S = std::string;
  // Descriptors follow the body's parameter order, not just its types: in rename_project_record,
  // swapping "projectId" and "name" would still compile, as both are strings, but would pass the
  // name as the id. Default arguments are lost when a function is passed as a value, so both
  // "saveOrder" entries must be listed although the header defaults that parameter to nullopt.
  return {
      plain("list_project_summaries", list_project_summaries),
      plain("get_project_record", get_project_record, arg<S>("projectId")),
      plain("update_project_viewport_record", update_project_viewport_record, arg<S>("projectId"),
            arg<S>("viewportJson")),
      plain("rename_project_record", rename_project_record, arg<S>("projectId"), arg<S>("name"),
            arg<int64_t>("updatedAt")),
      plain("update_project_color", update_project_color, arg<S>("projectId"), arg<S>("color")),
      plain("upsert_project_delta", upsert_project_delta, arg<ProjectDeltaPayload>("payload"),
            arg<std::optional<SaveOrder>>("saveOrder")),
      plain("upsert_project_record_v2", upsert_project_record_v2, record_args<ProjectSaveV2>(),
            arg<std::optional<SaveOrder>>("saveOrder")),
      plain("upsert_project_record", upsert_project_record, arg<ProjectRecord>("record")),
      plain("migrate_project_to_schema_v2", migrate_project_to_schema_v2, arg<S>("projectId")),
      plain("soft_delete_project", soft_delete_project, arg<S>("projectId")),
      plain("restore_project", restore_project, arg<S>("projectId")),
      plain("list_deleted_projects", list_deleted_projects),
      plain("delete_project_record", delete_project_record, arg<S>("projectId")),
      plain("permanently_delete_project", permanently_delete_project, arg<S>("projectId")),
      plain("purge_deleted_projects", purge_deleted_projects, arg<std::optional<int64_t>>("beforeTs")),
      plain("create_project_backup", create_project_backup, arg<S>("projectId")),
      plain("list_project_backups", list_project_backups, arg<S>("projectId")),
      plain("restore_project_backup", restore_project_backup, arg<S>("backupId")),
      plain("cleanup_old_backups", cleanup_old_backups, arg<S>("projectId"), arg<int64_t>("keepCount")),
  };
}

}  // namespace vz
