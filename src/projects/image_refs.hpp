// The local media files a project's saved canvas refers to (project_image_refs),
// derived by walking every string of the node data and the history: image-pool
// references are followed, asset ids looked up in the image registry, web and
// inline data skipped, and storage-folder and absolute local paths kept.
#pragma once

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

// Recomputes the project's rows from its history and node rows, inside the
// caller's transaction.
[[nodiscard]] Status rebuild_project_image_refs(Db& db, const std::string& project_id);

// Makes the project's rows exactly `paths`; errors read `clear_prefix` or
// `insert_prefix` followed by SQLite's text.
[[nodiscard]] Status write_project_image_refs(Db& db, const std::string& project_id, const PathSet& paths,
                                              std::string_view clear_prefix, std::string_view insert_prefix);

}  // namespace vz
