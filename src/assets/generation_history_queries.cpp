// History queries: the filtered page of live records (ordered by time, then id,
// so the cursor of time and id never skips rows sharing a millisecond), with
// the file-presence check that keeps `is_broken` current; the filter menus;
// and the trash list. Filters pick fixed SQL fragments; values are bound.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <variant>

#include "assets/paths.hpp"
#include "assets/store.hpp"
#include "assets/generation_history.hpp"
#include "assets/image_registry.hpp"
#include "core/text.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

using Param = std::variant<int64_t, std::string>;

constexpr std::string_view kFileUrlPrefix = "file://";

// A path whose metadata can be read (links followed) and that is not a folder.
bool names_existing_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// `path` joined to `root`; an absolute path stands for itself.
std::string joined(const std::string& root, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return ends_with(root, "/") ? root + path : root + "/" + path;
}

// The registry's file paths by asset id, through one connection opened on first use.
class RegistryLookup {
 public:
  std::optional<std::string> file_path(const std::string& asset_id) {
    if (!opened_) {
      opened_ = true;
      if (auto db = open_project_store_for_checks()) db_ = std::move(*db);
    }
    if (!db_.is_open()) return std::nullopt;
    auto stmt = db_.query("SELECT file_path FROM image_assets WHERE asset_id = ?1", asset_id);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return stmt->column_text(0);
  }

 private:
  bool opened_ = false;
  Db db_;
};

// Whether a stored path (absolute, "file://", or relative to the storage root) names an existing file.
bool generation_file_present(const std::string& path, LazyStorageRoot& root) {
  std::string trimmed(trim_unicode(path));
  if (trimmed.empty()) return false;
  if (trimmed.size() > 6 && starts_with(trimmed, kFileUrlPrefix)) trimmed.erase(0, kFileUrlPrefix.size());
  if (!trimmed.empty() && trimmed.front() == '/') return names_existing_file(trimmed);
  if (!root.get()) return false;
  return names_existing_file(joined(*root.get(), trimmed));
}

bool record_file_present(const GenerationRecord& record, const std::optional<std::string>& current_root,
                         LazyStorageRoot& root, RegistryLookup& registry) {
  const std::string& path = record.file_path;
  if (trim_unicode(path).empty()) return false;
  if (starts_with(path, kAssetReferencePrefix)) {
    const std::string rest = path.substr(kAssetReferencePrefix.size());
    if (trim_unicode(rest).empty()) return false;
    auto stored = registry.file_path(rest);
    return stored && generation_file_present(*stored, root);
  }
  if (!record.storage_root.empty()) return names_existing_file(joined(record.storage_root, path));
  if (current_root && !current_root->empty()) return names_existing_file(joined(*current_root, path));
  return generation_file_present(path, root);
}

Status bind_params(Statement& stmt, const std::vector<Param>& params) {
  int index = 0;
  for (const auto& param : params) {
    Status s = std::visit([&](const auto& value) { return stmt.bind(++index, value); }, param);
    if (!s) return s;
  }
  return ok();
}

// The condition that keeps rows after the cursor in the listing's order. The
// row value walks the (time, id) index from the cursor on; the same test
// spelt as "time < ? OR (time = ? AND id < ?)" made SQLite gather and sort
// every row past the cursor, so each page cost more the deeper it lay.
void add_cursor(std::vector<std::string>& conditions, std::vector<Param>& params, std::string_view column, int64_t time,
                const std::optional<std::string>& id, bool ascending) {
  const std::string op = ascending ? ">" : "<";
  if (id) {
    conditions.push_back("(" + std::string(column) + ", id) " + op + " (?, ?)");
    params.insert(params.end(), {time, *id});
  } else {
    conditions.push_back(std::string(column) + " " + op + " ?");
    params.emplace_back(time);
  }
}

// A trimmed filter text, or nothing when it is absent or blank.
std::optional<std::string> trimmed_filter(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_unicode(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Hands each row to `take`, which leaves out what it cannot read. A failing
// step fails the reading: the rows before it are not the whole answer.
Status read_rows(Statement& stmt, const std::function<void(const Statement&)>& take) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return ok();
    take(stmt);
  }
}

}  // namespace

Result<std::vector<GenerationRecord>> list_generation_history(const GenerationHistoryQuery& query) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_generation_history_table(*db); !s) return fail(s.error());
  // Out-of-range sizes are clamped: a negative LIMIT would list every row.
  const int64_t limit = std::clamp<int64_t>(query.limit.value_or(kDefaultHistoryPageSize), 0, kMaxHistoryPageSize);
  const bool ascending = query.sort_order == "asc";

  std::vector<std::string> conditions;
  std::vector<Param> params;
  if (query.media_type) {
    conditions.emplace_back("media_type = ?");
    params.emplace_back(*query.media_type);
  }
  if (query.is_favorite.value_or(false)) conditions.emplace_back("is_favorite = 1");
  if (auto search = trimmed_filter(query.search_query)) {
    conditions.emplace_back("generation_prompt LIKE ?");
    params.emplace_back("%" + *search + "%");
  }
  if (query.cursor_created_at) {
    add_cursor(conditions, params, "created_at", *query.cursor_created_at, query.cursor_id, ascending);
  }
  if (auto model = trimmed_filter(query.generation_model_filter)) {
    conditions.emplace_back("generation_model = ?");
    params.emplace_back(*model);
  }
  if (auto project = trimmed_filter(query.source_project_id_filter)) {
    conditions.emplace_back("source_project_id = ?");
    params.emplace_back(*project);
  }
  if (query.date_from) {
    conditions.emplace_back("created_at >= ?");
    params.emplace_back(*query.date_from);
  }
  if (query.date_to) {
    conditions.emplace_back("created_at <= ?");
    params.emplace_back(*query.date_to);
  }
  std::string sql =
      "SELECT " + std::string(kGenerationRecordColumns) + " FROM generation_history WHERE (deleted_at IS NULL)";
  for (const auto& condition : conditions) sql += " AND " + condition;
  const char* direction = ascending ? "ASC" : "DESC";
  sql += std::string(" ORDER BY created_at ") + direction + ", id " + direction + " LIMIT " + std::to_string(limit);

  auto stmt = db->prepare(sql);
  if (!stmt) return fail("Failed to prepare list generation history query: " + stmt.error());
  if (auto bound = bind_params(*stmt, params); !bound) {
    return fail("Failed to query generation history: " + bound.error());
  }
  std::vector<GenerationRecord> records;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail("Failed to decode generation history row: " + row.error());
    if (!*row) break;
    auto record = generation_from_row(*stmt);
    if (!record) return fail("Failed to decode generation history row: " + record.error());
    records.push_back(std::move(*record));
  }
  stmt = Statement();

  LazyStorageRoot root;
  RegistryLookup registry;
  for (auto& record : records) {
    const bool broken = !record_file_present(record, query.current_storage_root, root, registry);
    if (broken == record.is_broken) continue;
    // A failed write leaves the stored flag for the next listing.
    log::warn_if_failed(kAssetsLogTarget, "Failed to store the broken flag of a generation record",
                        db->execute("UPDATE generation_history SET is_broken = ?1 WHERE id = ?2", broken, record.id));
    record.is_broken = broken;
  }
  return records;
}

Result<GenerationFilterOptions> get_generation_filter_options() {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_generation_history_table(*db); !s) return fail(s.error());
  GenerationFilterOptions options;
  auto models = db->prepare(
      "SELECT DISTINCT generation_model FROM generation_history WHERE generation_model != '' AND deleted_at IS NULL "
      "ORDER BY generation_model");
  if (!models) return fail("Failed to prepare models query: " + models.error());
  if (auto read = read_rows(*models, [&](const Statement& s) {
        if (s.column_type(0) == ColumnType::Text) options.models.push_back(s.column_text(0));
      });
      !read) {
    return fail("Failed to query models: " + read.error());
  }
  auto projects = db->prepare(
      "SELECT DISTINCT source_project_id, source_project_name FROM generation_history WHERE source_project_id IS NOT "
      "NULL AND deleted_at IS NULL ORDER BY source_project_name");
  if (!projects) return fail("Failed to prepare projects query: " + projects.error());
  if (auto read = read_rows(*projects, [&](const Statement& s) {
        if (s.column_type(0) == ColumnType::Text && s.column_type(1) == ColumnType::Text) {
          options.projects.push_back({s.column_text(0), s.column_text(1)});
        }
      });
      !read) {
    return fail("Failed to query projects: " + read.error());
  }
  return options;
}

Result<std::vector<GenerationRecord>> list_deleted_generations(std::optional<int64_t> limit,
                                                               std::optional<int64_t> cursor_deleted_at,
                                                               const std::optional<std::string>& cursor_id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = ensure_generation_history_table(*db); !s) return fail(s.error());
  const int64_t page = std::min(limit.value_or(kDefaultHistoryPageSize), kMaxHistoryPageSize);
  if (page <= 0) return fail("limit must be positive");
  std::vector<std::string> conditions{"deleted_at IS NOT NULL"};
  std::vector<Param> params;
  if (cursor_deleted_at) add_cursor(conditions, params, "deleted_at", *cursor_deleted_at, cursor_id, false);
  std::string sql = "SELECT " + std::string(kGenerationRecordColumns) + " FROM generation_history WHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? "" : " AND ") + conditions[i];
  sql += " ORDER BY deleted_at DESC, id DESC LIMIT ?";
  params.emplace_back(page);
  auto stmt = db->prepare(sql);
  if (!stmt) return fail("Failed to prepare list_deleted_generations query: " + stmt.error());
  if (auto bound = bind_params(*stmt, params); !bound) {
    return fail("Failed to map deleted generations: " + bound.error());
  }
  std::vector<GenerationRecord> records;
  if (auto read = read_rows(*stmt, [&](const Statement& s) {
        if (auto record = generation_from_row(s)) records.push_back(std::move(*record));
      });
      !read) {
    return fail("Failed to map deleted generations: " + read.error());
  }
  return records;
}

}  // namespace vz
