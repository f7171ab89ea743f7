// src/projects: projects.db and everything about a project: schema, store,
// save, read, list, trash, backups, migration, graph, ledgers, image references.
//
// The project commands: their bodies (free functions over the store, each with
// a connection of its own) and the family's command table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/binding.hpp"
#include "projects/records.hpp"
#include "projects/save_order.hpp"

namespace vz {

// Reading (read.cpp).
[[nodiscard]] Result<std::optional<ProjectRecord>> get_project_record(const std::string& project_id);

// Saving (save.cpp).
// A save with an order is refused when a newer save of its page already ran (save_order.hpp).
[[nodiscard]] Status upsert_project_delta(const ProjectDeltaPayload& payload,
                                          const std::optional<SaveOrder>& order = std::nullopt);
[[nodiscard]] Status upsert_project_record_v2(const ProjectSaveV2& save,
                                              const std::optional<SaveOrder>& order = std::nullopt);
[[nodiscard]] Status upsert_project_record(const ProjectRecord& record);

// Moving a project from JSON columns to graph rows (migrate.cpp).
[[nodiscard]] Result<int64_t> migrate_project_to_schema_v2(const std::string& project_id);

// The list and small updates (list.cpp).
[[nodiscard]] Result<std::vector<ProjectSummary>> list_project_summaries();
[[nodiscard]] Status rename_project_record(const std::string& project_id, const std::string& name,
                                           int64_t updated_at);
[[nodiscard]] Status update_project_color(const std::string& project_id, const std::string& color);
[[nodiscard]] Status update_project_viewport_record(const std::string& project_id, const std::string& viewport_json);

// The trash (trash.cpp).
[[nodiscard]] Status soft_delete_project(const std::string& project_id);
[[nodiscard]] Status restore_project(const std::string& project_id);
[[nodiscard]] Result<std::vector<DeletedProjectSummary>> list_deleted_projects();
[[nodiscard]] Status delete_project_record(const std::string& project_id);
[[nodiscard]] Status permanently_delete_project(const std::string& project_id);
[[nodiscard]] Result<int64_t> purge_deleted_projects(std::optional<int64_t> before_ts);

// Backups (backups.cpp).
[[nodiscard]] Result<std::string> create_project_backup(const std::string& project_id);
[[nodiscard]] Result<std::vector<ProjectBackupSummary>> list_project_backups(const std::string& project_id);
[[nodiscard]] Result<int64_t> cleanup_old_backups(const std::string& project_id, int64_t keep_count);
[[nodiscard]] Status restore_project_backup(const std::string& backup_id);

[[nodiscard]] std::vector<CommandRow> projects_commands();

}  // namespace vz
