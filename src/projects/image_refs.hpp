// The local media files a project's saved canvas refers to (project_image_refs),
// derived by walking every string of the node data and the history: image-pool
// references are followed, asset ids looked up in the image registry, web and
// inline data skipped, and storage-folder and absolute local paths kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/sqlite_rows.hpp"
#include "core/json.hpp"

namespace vz {

using PathSet = std::unordered_set<std::string>;

// How many pool entries one reference may pass through before it resolves.
inline constexpr int kMaxImagePoolHops = 8;

// The strings of the history's top-level `imagePool` array, in order.
[[nodiscard]] std::vector<std::string> extract_image_pool(std::string_view history_json);
[[nodiscard]] std::vector<std::string> image_pool_of(const Json& history);

// Adds the media paths found in `value` to `paths`; never fails.
void collect_image_paths_from_json(const Json& value, const std::vector<std::string>& pool, PathSet& paths,
                                   StatementCache& cache);

// False only when no string in the JSON text can name local media, so the walk
// would add nothing and the text need not be parsed.
[[nodiscard]] bool may_hold_media_reference(std::string_view json_text);

// Makes the node's stored candidates those of `data_json`; nothing for a
// removed node.
[[nodiscard]] Status write_node_image_refs(StatementCache& cache, const std::string& project_id,
                                           const std::string& node_id, std::optional<std::string_view> data_json);

// Recomputes every node's stored candidates from the project's node rows.
[[nodiscard]] Status rebuild_node_image_refs(Db& db, const std::string& project_id);

// Recomputes the project's rows from its history and the stored node
// candidates (resolved afresh), inside the caller's transaction.
[[nodiscard]] Status refresh_project_image_refs(Db& db, const std::string& project_id);

// Both of the above: the project's rows from its history and node rows.
[[nodiscard]] Status rebuild_project_image_refs(Db& db, const std::string& project_id);

// Makes the project's rows exactly `paths`; errors read `clear_prefix` or
// `insert_prefix` followed by SQLite's text.
[[nodiscard]] Status write_project_image_refs(Db& db, const std::string& project_id, const PathSet& paths,
                                              std::string_view clear_prefix, std::string_view insert_prefix);

}  // namespace vz
