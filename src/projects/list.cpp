// The project list and the single-statement updates of a projects row (name,
// colour, viewport). Each runs one statement in autocommit mode; an id that
// matches nothing succeeds without effect.
#include <cstdio>

#include "core/sqlite_rows.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"

namespace vz {
namespace {

// Reads by position and must match the SELECT in list_project_summaries: id, name, created,
// updated, node count, color. The first unreadable column ends the conversion with its error.
Result<ProjectSummary> summary_from_row(const Statement& stmt) {
  ProjectSummary s;
  auto id = text_column(stmt, 0);
  if (!id) return fail(id.error());
  auto name = text_column(stmt, 1);
  if (!name) return fail(name.error());
  auto created = integer_column(stmt, 2);
  if (!created) return fail(created.error());
  auto updated = integer_column(stmt, 3);
  if (!updated) return fail(updated.error());
  auto count = integer_column(stmt, 4);
  if (!count) return fail(count.error());
  auto color = text_column(stmt, 5);
  if (!color) return fail(color.error());
  // The braces fill the members in their declared order, so reordering ProjectSummary without
  // changing this line would swap values.
  return ProjectSummary{std::move(*id), std::move(*name), *created, *updated, *count, std::move(*color)};
}

// One UPDATE of a projects row on a fresh connection.
template <class... A>
Status update_project_row(std::string_view sql, std::string_view error_prefix, const A&... args) {
  // The connection belongs to this call and goes away when it returns. The arguments bind to ?1,
  // ?2 and so on in the order given, so callers pass the new values first and the project id last.
  auto db = open_project_store();
  if (!db) return fail(db.error());
  if (auto s = db->execute(sql, args...); !s) return fail(std::string(error_prefix) + s.error());
  return ok();
}

}  // namespace

Result<std::vector<ProjectSummary>> list_project_summaries() {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  // Rows with deleted_at set are left out, and the most recently updated project comes first.
  auto stmt = db->prepare(
      "SELECT id, name, created_at, updated_at, node_count, color FROM projects "
      "WHERE deleted_at IS NULL ORDER BY updated_at DESC");
  if (!stmt) {
    const std::string text = "Failed to prepare list summaries query: " + stmt.error();
    // A failed prepare is both passed to store_warning and returned, with the same text.
    store_warning(text);
    return fail(text);
  }
  return collect_rows<ProjectSummary>(*stmt, summary_from_row, "Failed to decode summary row: ",
                                      "Warning: Skipping project summary row that does not decode: ");
}

Status rename_project_record(const std::string& project_id, const std::string& name, int64_t updated_at) {
  // Setting updated_at moves the project within the list, which sorts by that column. The time
  // comes from the caller; no clock is read here.
  return update_project_row("UPDATE projects SET name = ?1, updated_at = ?2 WHERE id = ?3",
                            "Failed to rename project: ", name, updated_at, project_id);
}

Status update_project_color(const std::string& project_id, const std::string& color) {
  // Leaves updated_at alone, so a new color does not change the project's place in the list.
  return update_project_row("UPDATE projects SET color = ?1 WHERE id = ?2", "Failed to update project color: ", color,
                            project_id);
}

Status update_project_viewport_record(const std::string& project_id, const std::string& viewport_json) {
  // The viewport text is stored as given, without being parsed, and updated_at stays unchanged
  // here too.
  return update_project_row("UPDATE projects SET viewport_json = ?1 WHERE id = ?2",
                            "Failed to update project viewport: ", viewport_json, project_id);
}

}  // namespace vz
