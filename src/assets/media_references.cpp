// The reference tests on saved canvas data, the scan of the media one project
// refers to (documents, image references, nodes, history, library assets), and
// the registry's check-and-repair pass over the whole registry or one project.
#include "assets/media_references.hpp"

#include "storage/reference_keys.hpp"

#include "assets/paths.hpp"
#include "assets/store.hpp"
#include "assets/image_registry.hpp"
#include "projects/graph.hpp"
#include "projects/store.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Answers two questions about media files: whether saved data still mentions one, and which
// registry rows a project refers to. The tests narrow rows with LIKE and count a failed query as a
// reference, so a file is kept when in doubt. The scan walks a project's documents into one
// MediaReferences, then looks its ids and paths up in image_assets. Node ids must be gathered
// before the asset library is read, because some library assets are tied to a project only through
// a node. The repair pass takes its rows from that scan or from the whole registry, then stamps,
// repoints or reports each one.
constexpr std::string_view kPoolReferencePrefix = "__img_ref__:";

// Relative paths under these folders of the storage root count as media.
constexpr std::string_view kMediaPathPrefixes[] = {
    "assets/", "assets-images/", "assets-videos/", "assets-audios/", "images/", "videos/", "audios/", "music/", "tts/"};

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An absolute local path: "/"-rooted here, or a Windows drive, UNC or verbatim
// path (documents may come from the other platform's build).
bool is_absolute_local_path(std::string_view s) {
  if (!s.empty() && s[0] == '/') return true;
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') return true;
  // "C:\a.png" and "C:/a.png" pass, while the drive-relative "C:a.png" does not. The length test
  // comes first so that s[2] exists.
  return s.size() >= 3 && is_ascii_letter(s[0]) && s[1] == ':' && is_separator(s[2]);
}

// The LIKE patterns of a candidate: as written, and as it appears inside JSON
// text when it holds characters that JSON escapes.
std::vector<std::string> like_patterns(const std::string& candidate) {
  // For C:\a.png the first pattern is %C:\a.png%. The JSON text doubles the backslash, so a second
  // pattern, %C:\\a.png%, is needed to find it inside stored documents. A candidate without
  // escaped characters gets one pattern.
  std::vector<std::string> patterns{"%" + candidate + "%"};
  const std::string quoted = write_json(Json(candidate));
  // Drops the quotes that write_json puts around a text, leaving only its escaped body.
  const std::string escaped = quoted.substr(1, quoted.size() - 2);
  if (escaped != candidate) patterns.push_back("%" + escaped + "%");
  return patterns;
}

// True when `value` is the text `needle`, or holds it in an element or a member value.
bool json_contains_string(const Json& value, const std::string& needle) {
  switch (value.type()) {
    // Equality, not containment: "images/a.png" does not match a longer text that merely mentions
    // it.
    case Json::value_t::string: return value.get_ref<const std::string&>() == needle;
    case Json::value_t::array:
      for (const auto& element : value) {
        if (json_contains_string(element, needle)) return true;
      }
      return false;
    case Json::value_t::object:
      // Only member values are compared; a key equal to the needle is no reference.
      for (const auto& [key, member] : value.items()) {
        if (json_contains_string(member, needle)) return true;
      }
      return false;
    default: return false;
  }
}

// Whether some node's data holds `candidate` as a whole text value.
bool node_rows_hold(Db& projects, const std::string& candidate, const std::string& pattern) {
  // LIKE only preselects rows; the parsed data decides. A count of zero ends the test early, while
  // a failed count falls through to the row query, whose own failure answers true.
  auto count = projects.query_int64("SELECT COUNT(*) FROM project_nodes WHERE data_json LIKE ?1", pattern);
  if (count && *count == 0) return false;
  auto stmt = projects.query("SELECT data_json FROM project_nodes WHERE data_json LIKE ?1", pattern);
  if (!stmt) return true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return true;
    if (!*row) return false;
    if (stmt->column_type(0) != ColumnType::Text) continue;
    auto data = parse_stored_json(stmt->column_text(0));
    // Data that cannot be parsed but matched the pattern counts as a reference, since the match
    // can be neither confirmed nor ruled out.
    if (!data || json_contains_string(*data, candidate)) return true;
  }
}

// Returns the trimmed text. A missing key, a value of another type and a blank text all give an
// empty result, so callers need one test for "not set".
std::string text_member(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return {};
  return std::string(trim_unicode(it->get_ref<const std::string&>()));
}

bool non_blank_text(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it != object.end() && it->is_string() && !trim_unicode(it->get_ref<const std::string&>()).empty();
}

// Prepares `preferred`, else `fallback` (an older table without `deleted_at`).
Result<Statement> prepare_either(Db& db, std::string_view preferred, std::string_view fallback) {
  // SQLite rejects a statement naming an unknown column when it is prepared, so the failure itself
  // selects the fallback. If both fail, the caller gets the fallback's error.
  auto stmt = db.prepare(preferred);
  if (stmt) return stmt;
  return db.prepare(fallback);
}

// NULL and other non-text columns add nothing.
void classify_column(const Statement& stmt, int column, MediaReferences& refs) {
  if (stmt.column_type(column) == ColumnType::Text) classify_media_reference(stmt.column_text(column), refs);
}

// Reads refs.node_ids as well as adding to refs, so it must run after the project's documents and
// node rows have been collected. If the library cannot be located or opened, refs stays as it was.
void collect_history_and_library(const std::string& project_id, MediaReferences& refs) {
  auto path = locate_asset_library_db();
  if (!path) return;
  auto library = open_store_connection(*path, Db::Mode::ReadWrite);
  if (!library) return;
  if (auto stmt = prepare_either(*library,
                                 "SELECT file_path, preview_path, thumbnail_path, asset_id FROM generation_history "
                                 "WHERE source_project_id = ?1 AND (deleted_at IS NULL)",
                                 "SELECT file_path, preview_path, thumbnail_path, asset_id FROM generation_history "
                                 "WHERE source_project_id = ?1");
      stmt && stmt->bind(1, project_id)) {
    for (;;) {
      auto row = stmt->step();
      // A failed step ends the loop just as the last row does; what was gathered so far is kept.
      if (!row || !*row) break;
      if (stmt->column_type(3) == ColumnType::Text) {
        const std::string asset_id = stmt->column_text(3);
        if (!trim_unicode(asset_id).empty()) refs.asset_ids.insert(asset_id);
      }
      for (int column = 0; column < 3; ++column) classify_column(*stmt, column, refs);
    }
  }
  // The owning project is recorded inside metadata_json, so every asset the query returns is read
  // and filtered here rather than in SQL.
  if (auto stmt = prepare_either(*library,
                                 "SELECT file_url, preview_url, thumbnail_url, metadata_json FROM assets "
                                 "WHERE (deleted_at IS NULL)",
                                 "SELECT file_url, preview_url, thumbnail_url, metadata_json FROM assets")) {
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      auto metadata = parse_stored_json(stmt->column_text(3));
      if (!metadata) continue;
      std::string source_project;
      std::string source_node;
      if (metadata->is_object()) {
        // The camelCase key wins; the snake_case one is read only when the first is missing or
        // blank.
        source_project = text_member(*metadata, "sourceProjectId");
        if (source_project.empty()) source_project = text_member(*metadata, "source_project_id");
        source_node = text_member(*metadata, "sourceNodeId");
        if (source_node.empty()) source_node = text_member(*metadata, "source_node_id");
      }
      // The node decides only when no project is named. With project p1 owning node n1, an asset
      // naming only n1 belongs to p1, but one naming project p2 and node n1 does not.
      const bool belongs = source_project == project_id ||
                           (source_project.empty() && !source_node.empty() && refs.node_ids.count(source_node) != 0);
      if (!belongs) continue;
      for (int column = 0; column < 3; ++column) classify_column(*stmt, column, refs);
    }
  }
}

// Adds every registry row that `sql` answers for `value` and the result lacks.
void add_registry_rows(Db& projects, std::string_view sql, const std::string& value,
                       std::unordered_set<std::string>& seen, std::vector<RegistryRow>& rows) {
  auto stmt = projects.query(sql, value);
  if (!stmt) return;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) return;
    RegistryRow r{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)};
    if (seen.insert(r.asset_id).second) rows.push_back(std::move(r));
  }
}

// Stricter than the project scan: one failed step or non-text column fails the whole read instead
// of giving a shorter list.
Result<std::vector<RegistryRow>> whole_registry(Db& projects) {
  auto stmt = projects.prepare("SELECT asset_id, file_path, md5_hash FROM image_assets");
  if (!stmt) return fail("Failed to prepare assets query: " + stmt.error());
  std::vector<RegistryRow> rows;
  // `first` only picks the message: an error on the first step is reported as a failed query, a
  // later one as a failed decode.
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row) return fail((first ? "Failed to query assets: " : "Failed to decode assets: ") + row.error());
    if (!*row) break;
    for (int column = 0; column < 3; ++column) {
      if (stmt->column_type(column) != ColumnType::Text) {
        return fail("Failed to decode assets: invalid column type at index " + std::to_string(column));
      }
    }
    rows.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)});
  }
  return rows;
}

}  // namespace

bool node_data_references_path(Db& projects, const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    // An empty candidate would give the pattern "%%", which matches any text.
    if (candidate.empty()) continue;
    for (const auto& pattern : like_patterns(candidate)) {
      if (node_rows_hold(projects, candidate, pattern)) return true;
    }
  }
  return false;
}

// Unlike the node test, a LIKE hit is enough here and nothing is parsed. "a.png" is therefore also
// found inside "data.png", an overmatch that errs towards keeping the file.
bool history_references_path(Db& projects, const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    for (const auto& pattern : like_patterns(candidate)) {
      auto count = projects.query_int64(
          "SELECT COUNT(*) FROM projects WHERE history_json LIKE ?1 OR nodes_json LIKE ?1", pattern);
      if (!count || *count > 0) return true;
    }
  }
  return false;
}

// The one bound value serves all three comparisons, and an asset naming the path in several
// columns counts once. A failed query is returned as an error, not turned into a reference, so the
// caller has to decide.
Result<int64_t> count_asset_url_references(Db& assets, const std::string& path) {
  return assets.query_int64("SELECT COUNT(*) FROM assets WHERE file_url = ?1 OR preview_url = ?1 OR thumbnail_url = ?1",
                            path);
}

// Sorts one text into asset_ids or paths, or drops it. "asset: 42 " yields the id "42",
// "images/a.png" a path, and "notes/a.png" nothing, as it is neither absolute nor under a media
// folder.
void classify_media_reference(std::string_view text, MediaReferences& refs) {
  const std::string_view s = trim_unicode(text);
  if (s.empty() || starts_with(s, kPoolReferencePrefix)) return;
  if (starts_with(s, kAssetReferencePrefix)) {
    const std::string_view id = trim_unicode(s.substr(kAssetReferencePrefix.size()));
    if (!id.empty()) refs.asset_ids.emplace(id);
    return;
  }
  // The storage reference forms: web, data, blob and other-case asset texts name no file.
  if (names_no_local_file(s)) return;
  // The folded copy is only for the prefix test. "Images\cat.png" matches as "images/cat.png" but
  // is stored as written, because the registry lookup compares exact text.
  std::string folded = ascii_lower(s);
  for (char& c : folded) {
    if (c == '\\') c = '/';
  }
  bool media_folder = false;
  for (std::string_view prefix : kMediaPathPrefixes) media_folder = media_folder || starts_with(folded, prefix);
  if (media_folder || is_absolute_local_path(s)) refs.paths.emplace(s);
}

void collect_media_from_json(const Json& value, MediaReferences& refs) {
  switch (value.type()) {
    case Json::value_t::string: classify_media_reference(value.get_ref<const std::string&>(), refs); return;
    case Json::value_t::array:
      for (const auto& element : value) collect_media_from_json(element, refs);
      return;
    case Json::value_t::object: {
      // assetId holds a bare id here, which classify_media_reference would drop as plain text.
      // {"nodeId":"n1","assetId":"a7"} adds a7; {"assetId":"a7"} alone does not.
      if (non_blank_text(value, "nodeId") && non_blank_text(value, "assetId")) {
        refs.asset_ids.insert(text_member(value, "assetId"));
      }
      // Any object's "id" is taken, whether or not the object is a node, so node_ids may hold more
      // than real node ids.
      for (std::string_view key : {"id", "nodeId"}) {
        if (non_blank_text(value, key)) refs.node_ids.insert(value.at(std::string(key)).get<std::string>());
      }
      for (const auto& [key, member] : value.items()) collect_media_from_json(member, refs);
      return;
    }
    default: return;
  }
}

std::vector<RegistryRow> collect_referenced_media(Db& projects, const std::string& project_id) {
  MediaReferences refs;
  // A project marked deleted gives no documents here, but the image references, node rows and
  // library below are still read.
  if (auto stmt = projects.query(
          "SELECT nodes_json, history_json, designer_json FROM projects WHERE id = ?1 AND (deleted_at IS NULL)",
          project_id)) {
    if (auto row = stmt->step(); row && *row) {
      for (int column = 0; column < 3; ++column) {
        if (auto doc = parse_stored_json(stmt->column_text(column))) collect_media_from_json(*doc, refs);
      }
    }
  }
  if (auto stmt = projects.query("SELECT path FROM project_image_refs WHERE project_id = ?1", project_id)) {
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      classify_column(*stmt, 0, refs);
    }
  }
  if (auto stmt = projects.query("SELECT node_id, data_json FROM project_nodes WHERE project_id = ?1", project_id)) {
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      // The row's own id is kept even when its data does not parse, so library assets can still be
      // tied to the node.
      refs.node_ids.insert(stmt->column_text(0));
      if (auto doc = parse_stored_json(stmt->column_text(1))) collect_media_from_json(*doc, refs);
    }
  }
  // Runs last because it matches library assets against the node ids gathered above.
  collect_history_and_library(project_id, refs);

  std::unordered_set<std::string> seen;
  std::vector<RegistryRow> rows;
  for (const auto& id : refs.asset_ids) {
    if (seen.count(id) != 0) continue;
    add_registry_rows(projects, "SELECT asset_id, file_path, md5_hash FROM image_assets WHERE asset_id = ?1", id, seen,
                      rows);
  }
  for (const auto& path : refs.paths) {
    constexpr std::string_view kByPath = "SELECT asset_id, file_path, md5_hash FROM image_assets WHERE file_path = ?1";
    add_registry_rows(projects, kByPath, path, seen, rows);
    // Registry rows may hold storage-relative paths, as repairs write them where possible, so a
    // path is looked up both as written and in that form.
    add_registry_rows(projects, kByPath, relativize_storage_path_or_keep(path), seen, rows);
  }
  return rows;
}

// Each row ends as healthy, repaired or broken, so these three add up to total. A missing or blank
// project id means the whole registry.
Result<AssetVerificationReport> verify_and_repair_assets(const std::optional<std::string>& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  const std::string_view trimmed = project_id ? trim_unicode(*project_id) : std::string_view();
  // The rows are read in full before the first update, so no read of image_assets is open while
  // its rows change.
  std::vector<RegistryRow> rows;
  if (!trimmed.empty()) {
    rows = collect_referenced_media(*db, std::string(trimmed));
  } else {
    auto all = whole_registry(*db);
    if (!all) return fail(all.error());
    rows = std::move(*all);
  }
  const int64_t now = now_seconds();
  LazyStorageRoot root;
  // Holds a reference to `root`, which must therefore be declared first and outlive it. The media
  // folders are hashed only once a missing file with a stored MD5 turns up, then reused for later
  // rows.
  LazyMd5Index index(root);
  AssetVerificationReport report;
  for (const auto& row : rows) {
    ++report.total;
    if (resolve_stored_path(row.file_path, root)) {
      stamp_asset_verified(*db, row.asset_id, now);
      ++report.healthy;
      continue;
    }
    if (!row.md5_hash.empty()) {
      if (auto found = find_in_md5_index(index.get(), row.md5_hash)) {
        repoint_asset_file(*db, row.asset_id, *found, now);
        ++report.repaired;
        continue;
      }
    }
    ++report.broken;
    // A broken row is only reported; its path and last_verified_at stay untouched in the database.
    report.broken_entries.push_back({row.asset_id, row.file_path});
  }
  return report;
}

}  // namespace vz
