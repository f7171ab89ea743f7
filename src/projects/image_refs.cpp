#include "projects/image_refs.hpp"

#include <algorithm>
#include <optional>

#include "core/json_strings.hpp"
#include "projects/graph.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kPoolPrefix = "__img_ref__:";
constexpr std::string_view kAssetPrefix = "asset:";
constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kAssetLookupSql = "SELECT file_path FROM image_assets WHERE asset_id = ?1";

// The storage root's media folders, as the start of a relative path.
constexpr std::string_view kMediaFolders[] = {
    "assets/", "assets-images/", "assets-videos/", "assets-audios/", "images/", "videos/",
    "audios/", "music/",         "tts/",           "cache/",         "director3d/",
};

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Absolute local paths: "/"-rooted ones of this platform, and Windows drive
// ("C:\", "C:/"), UNC, device and verbatim paths (two leading separators).
bool is_absolute_local_path(std::string_view s) {
  if (!s.empty() && s[0] == '/') return true;
  if (s.size() >= 2 && is_separator(s[0]) && is_separator(s[1])) return true;
  return s.size() >= 3 && is_ascii_letter(s[0]) && s[1] == ':' && is_separator(s[2]);
}

bool in_media_folder(std::string_view s) {
  for (std::string_view folder : kMediaFolders) {
    if (s.size() < folder.size()) continue;
    bool same = true;
    for (size_t i = 0; i < folder.size() && same; ++i) {
      char c = s[i] == '\\' ? '/' : s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == folder[i];
    }
    if (same) return true;
  }
  return false;
}

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The local path a trimmed, non-reference string names, if any: web and inline
// data are skipped, a "file://" prefix is dropped (nothing else is decoded).
std::optional<std::string_view> local_media_path(std::string_view s) {
  if (starts_with_ignoring_ascii_case(s, "http://") || starts_with_ignoring_ascii_case(s, "https://") ||
      starts_with_ignoring_ascii_case(s, "data:") || starts_with_ignoring_ascii_case(s, "blob:")) {
    return std::nullopt;
  }
  if (s.size() >= kFileScheme.size() && starts_with(s, kFileScheme)) s.remove_prefix(kFileScheme.size());
  if (in_media_folder(s) || is_absolute_local_path(s)) return s;
  return std::nullopt;
}

// A pool index: ASCII digits with an optional leading "+", fitting 64 bits.
std::optional<uint64_t> pool_index(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void add_string(std::string_view raw, const std::vector<std::string>& pool, PathSet& paths, StatementCache& cache) {
  std::string_view s = trim_unicode(raw);
  if (s.empty()) return;
  for (int hops = 0; starts_with(s, kPoolPrefix);) {
    if (++hops > kMaxImagePoolHops) return;
    auto index = pool_index(s.substr(kPoolPrefix.size()));
    if (!index || *index >= pool.size()) return;
    s = trim_unicode(pool[static_cast<size_t>(*index)]);
    if (s.empty()) return;
  }
  if (starts_with(s, kAssetPrefix)) {
    const std::string_view id = s.substr(kAssetPrefix.size());
    if (trim_unicode(id).empty()) return;
    if (auto stmt = cache.get(kAssetLookupSql); stmt && (*stmt)->bind_all(id)) {
      auto row = (*stmt)->step();
      if (row && *row && (*stmt)->column_type(0) == ColumnType::Text) {
        paths.insert((*stmt)->column_text(0));
        return;
      }
    }
    // Unknown or unreadable ids still count, so their files are kept.
    paths.emplace(s);
    return;
  }
  if (auto path = local_media_path(s)) paths.emplace(*path);
}

// Whether the walk could add something for this string (asset and pool
// references always could).
bool string_may_add(std::string_view raw) {
  if (raw.empty()) return false;
  // Most strings (prompts, labels, ids) are ruled out by their first byte:
  // candidates start with white space or a non-ASCII byte (trimmed away), a
  // separator, "_", a drive letter, or the first letter of a media folder or of
  // "asset:" and "file://".
  const auto first = static_cast<unsigned char>(raw[0]);
  if (first < 0x80 && first > ' ' && first != '/' && first != '\\' && first != '_') {
    const char lower = static_cast<char>(first >= 'A' && first <= 'Z' ? first - 'A' + 'a' : first);
    const bool drive = is_ascii_letter(raw[0]) && raw.size() > 1 && raw[1] == ':';
    if (!drive && std::string_view("acdfimtv").find(lower) == std::string_view::npos) return false;
  }
  std::string_view s = trim_unicode(raw);
  if (s.empty()) return false;
  if (starts_with(s, kPoolPrefix) || starts_with(s, kAssetPrefix)) return true;
  return local_media_path(s).has_value();
}

}  // namespace

std::vector<std::string> image_pool_of(const Json& history) {
  if (!history.is_object()) return {};
  auto it = history.find("imagePool");
  if (it == history.end()) return {};
  return collect_json_strings(*it);
}

std::vector<std::string> extract_image_pool(std::string_view history_json) {
  auto history = parse_stored_json(history_json);
  if (!history) return {};
  return image_pool_of(*history);
}

void collect_image_paths_from_json(const Json& value, const std::vector<std::string>& pool, PathSet& paths,
                                   StatementCache& cache) {
  switch (value.type()) {
    case Json::value_t::object:
      for (const auto& [key, member] : value.items()) collect_image_paths_from_json(member, pool, paths, cache);
      return;
    case Json::value_t::array:
      for (const auto& element : value) collect_image_paths_from_json(element, pool, paths, cache);
      return;
    case Json::value_t::string:
      add_string(value.get_ref<const std::string&>(), pool, paths, cache);
      return;
    default:
      return;
  }
}

bool may_hold_media_reference(std::string_view text) {
  size_t at = 0;
  while ((at = text.find('"', at)) != std::string_view::npos) {
    const size_t start = at + 1;
    size_t end = start;
    while (end < text.size() && text[end] != '"' && text[end] != '\\') ++end;
    // Escaped or unterminated strings are left to the parser.
    if (end == text.size() || text[end] == '\\') return true;
    if (string_may_add(text.substr(start, end - start))) return true;
    at = end + 1;
  }
  return false;
}

namespace {

constexpr std::string_view kNodeRefsOfNodeSql =
    "DELETE FROM project_node_image_refs WHERE project_id = ?1 AND node_id = ?2";
constexpr std::string_view kInsertNodeRefSql =
    "INSERT OR IGNORE INTO project_node_image_refs (project_id, node_id, ref) VALUES (?1, ?2, ?3)";

void collect_candidates(const Json& value, std::unordered_set<std::string>& out) {
  switch (value.type()) {
    case Json::value_t::object:
      for (const auto& [key, member] : value.items()) collect_candidates(member, out);
      return;
    case Json::value_t::array:
      for (const auto& element : value) collect_candidates(element, out);
      return;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      if (string_may_add(s)) out.emplace(trim_unicode(s));
      return;
    }
    default:
      return;
  }
}

// The history's paths and pool, read from the project row.
struct HistoryRefs {
  std::vector<std::string> pool;
  PathSet paths;
};

HistoryRefs history_refs(StatementCache& cache, const std::string& project_id) {
  HistoryRefs out;
  std::string history_text = kEmptyJsonObject;
  if (auto stmt = cache.get("SELECT history_json FROM projects WHERE id = ?1"); stmt && (*stmt)->bind_all(project_id)) {
    auto row = (*stmt)->step();
    if (row && *row && (*stmt)->column_type(0) == ColumnType::Text) history_text = (*stmt)->column_text(0);
  }
  auto history = parse_stored_json(history_text);
  if (!history) return out;
  out.pool = image_pool_of(*history);
  collect_image_paths_from_json(*history, out.pool, out.paths, cache);
  return out;
}

// The strings of one node's data that may name local media (trimmed, sorted,
// unresolved): what project_node_image_refs keeps per node, so a save that
// touches a few nodes rewrites only their rows.
std::vector<std::string> node_reference_candidates(std::string_view data_json) {
  if (!may_hold_media_reference(data_json)) return {};
  auto parsed = parse_stored_json(data_json);
  if (!parsed) return {};
  std::unordered_set<std::string> found;
  collect_candidates(*parsed, found);
  std::vector<std::string> out(found.begin(), found.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Status write_node_image_refs(StatementCache& cache, const std::string& project_id, const std::string& node_id,
                             std::optional<std::string_view> data_json) {
  if (auto s = run_cached(cache, kNodeRefsOfNodeSql, project_id, node_id); !s) {
    return fail("Failed to clear node image refs: " + s.error());
  }
  if (!data_json) return ok();
  for (const auto& ref : node_reference_candidates(*data_json)) {
    if (auto s = run_cached(cache, kInsertNodeRefSql, project_id, node_id, ref); !s) {
      return fail("Failed to insert node image ref: " + s.error());
    }
  }
  return ok();
}

Status rebuild_node_image_refs(Db& db, const std::string& project_id) {
  if (auto s = db.execute("DELETE FROM project_node_image_refs WHERE project_id = ?1", project_id); !s) {
    return fail("Failed to clear node image refs: " + s.error());
  }
  StatementCache cache(db);
  auto nodes = db.query("SELECT node_id, data_json FROM project_nodes WHERE project_id = ?1", project_id);
  if (!nodes) return fail("Failed to prepare project node ref query: " + nodes.error());
  for (;;) {
    auto row = nodes->step();
    if (!row || !*row) break;  // a failing step ends the walk with what was found
    if (nodes->column_type(1) != ColumnType::Text) continue;
    const std::string node_id = nodes->column_text(0);
    for (const auto& ref : node_reference_candidates(nodes->column_text(1))) {
      if (auto s = run_cached(cache, kInsertNodeRefSql, project_id, node_id, ref); !s) {
        return fail("Failed to insert node image ref: " + s.error());
      }
    }
  }
  return ok();
}

Status refresh_project_image_refs(Db& db, const std::string& project_id) {
  StatementCache cache(db);
  HistoryRefs history = history_refs(cache, project_id);
  PathSet& paths = history.paths;
  // Resolved here rather than when stored: the pool and the image registry may
  // have changed since a node's references were written.
  auto refs = cache.get("SELECT DISTINCT ref FROM project_node_image_refs WHERE project_id = ?1");
  if (!refs) return fail("Failed to prepare project node ref query: " + refs.error());
  if (auto bound = (*refs)->bind_all(project_id); !bound) {
    return fail("Failed to query project node refs: " + bound.error());
  }
  for (;;) {
    auto row = (*refs)->step();
    if (!row || !*row) break;
    add_string((*refs)->column_text(0), history.pool, paths, cache);
  }
  return write_project_image_refs(db, project_id, paths, "Failed to clear project image refs: ",
                                  "Failed to insert project image ref: ");
}

Status rebuild_project_image_refs(Db& db, const std::string& project_id) {
  if (auto s = rebuild_node_image_refs(db, project_id); !s) return s;
  return refresh_project_image_refs(db, project_id);
}

Status write_project_image_refs(Db& db, const std::string& project_id, const PathSet& paths,
                                std::string_view clear_prefix, std::string_view insert_prefix) {
  // Only the difference is written: the end state is the same as clearing and
  // inserting every path, at a fraction of the writes for a small change.
  PathSet existing;
  {
    auto stmt = db.query("SELECT path FROM project_image_refs WHERE project_id = ?1", project_id);
    if (!stmt) return fail(std::string(clear_prefix) + stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::string(clear_prefix) + row.error());
      if (!*row) break;
      existing.insert(stmt->column_text(0));
    }
  }
  StatementCache cache(db);
  for (const auto& path : existing) {
    if (paths.count(path) != 0) continue;
    if (auto s = run_cached(cache, "DELETE FROM project_image_refs WHERE project_id = ?1 AND path = ?2", project_id,
                            path);
        !s) {
      return fail(std::string(clear_prefix) + s.error());
    }
  }
  for (const auto& path : paths) {
    if (existing.count(path) != 0) continue;
    if (auto s = run_cached(cache, "INSERT OR IGNORE INTO project_image_refs (project_id, path) VALUES (?1, ?2)",
                            project_id, path);
        !s) {
      return fail(std::string(insert_prefix) + s.error());
    }
  }
  return ok();
}

}  // namespace vz
