/*
 * Measures the storage root and the two databases and fills one StorageStats. accumulate_root
 * sorts the bytes under the root into counters, by top folder first and by extension otherwise,
 * and leaves database files to database_file_size so that they are not counted twice.
 * get_storage_stats then compares the media folders with the texts from referenced_file_set to
 * estimate orphans, and adds the vacuum and trash estimates. Nothing here writes or deletes, and a
 * failure in an estimate mostly shortens a sum instead of failing the call.
 */
#include "maintenance/stats.hpp"

#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <vector>

#include "core/sqlite_rows.hpp"
#include "core/text.hpp"
#include "maintenance/file_walk.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"
#include "storage/reference_keys.hpp"

namespace vz {
namespace {

// Registry lookups of trashed rows' asset ids, this many at a time.
constexpr size_t kTrashIdsPerQuery = 500;

// Names the StorageStats field that a file's bytes go to. None is for database files: add_to drops
// their bytes, though the walk still adds them to file_count.
enum class Counter { Images, Videos, Audios, Music, Tts, Material, Director3d, Quarantined, Other, None };

// A name ending in ".db", "-wal" or "-shm".
bool is_database_file_name(std::string_view name) {
  return name.size() >= 3 && (ends_with(name, ".db") || ends_with(name, "-wal") || ends_with(name, "-shm"));
}

// The database test comes first, so "app.db-wal" gives None. Otherwise the text after the last dot
// decides, in any letter case: "clip.MP4" gives Videos. A name without a dot has an empty
// extension and falls to Other.
Counter counter_by_extension(std::string_view name) {
  if (is_database_file_name(name)) return Counter::None;
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string_view::npos ? "" : ascii_lower(name.substr(dot + 1));
  static const std::vector<std::string_view> images = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "avif"};
  static const std::vector<std::string_view> videos = {"mp4", "mov", "avi", "mkv", "webm"};
  static const std::vector<std::string_view> audios = {"mp3", "wav", "ogg", "aac", "m4a", "wma", "flac"};
  auto in = [&](const std::vector<std::string_view>& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
  if (in(images)) return Counter::Images;
  if (in(videos)) return Counter::Videos;
  if (in(audios)) return Counter::Audios;
  return Counter::Other;
}

// By the entry directly under the root; "by file" when the name is none of these.
std::optional<Counter> counter_by_top_folder(std::string_view top) {
  // Names match exactly: "Images" is none of these, so files below it are sorted by their own
  // extensions.
  if (top == "images") return Counter::Images;
  if (top == "videos") return Counter::Videos;
  if (top == "audios") return Counter::Audios;
  if (top == "music") return Counter::Music;
  if (top == "tts") return Counter::Tts;
  if (top == "media" || top == "assets") return Counter::Material;
  if (top == "director3d") return Counter::Director3d;
  if (top == ".cleanup-quarantine") return Counter::Quarantined;
  return std::nullopt;
}

void add_to(StorageStats& stats, Counter counter, uint64_t bytes) {
  switch (counter) {
    case Counter::Images: stats.images_bytes += bytes; break;
    case Counter::Videos: stats.videos_bytes += bytes; break;
    case Counter::Audios: stats.audios_bytes += bytes; break;
    case Counter::Music: stats.music_bytes += bytes; break;
    case Counter::Tts: stats.tts_bytes += bytes; break;
    case Counter::Material: stats.material_bytes += bytes; break;
    case Counter::Director3d: stats.director3d_bytes += bytes; break;
    case Counter::Quarantined: stats.quarantined_bytes += bytes; break;
    case Counter::Other: stats.other_bytes += bytes; break;
    case Counter::None: break;
  }
}

std::string_view leaf_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// Adds to the counters without resetting them, so `stats` must start at zero. The names are read
// in full and the handle closed before the walks begin. A root that cannot be opened adds nothing,
// and an entry that cannot be statted is skipped.
void accumulate_root(const std::string& root, StorageStats& stats) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> entries;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : entries) {
    const std::string path = root + "/" + name;
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      ++stats.file_count;
      add_to(stats, counter_by_extension(name), static_cast<uint64_t>(info.st_size));
      continue;
    }
    if (!S_ISDIR(info.st_mode)) continue;
    const auto by_folder = counter_by_top_folder(name);
    const bool is_data = name == "data";
    walk_files(path, [&](const WalkEntry& e) {
      ++stats.file_count;
      const auto bytes = static_cast<uint64_t>(e.info.st_size);
      // The top folder outranks the extension: "images/clip.mp4" counts as Images, while
      // "export/clip.mp4" counts as Videos. Under "data" the extension is ignored: whatever is not
      // a database file goes to other_bytes.
      if (by_folder) {
        add_to(stats, *by_folder, bytes);
      } else if (is_data) {
        if (!is_database_file_name(leaf_of(e.path))) stats.other_bytes += bytes;
      } else {
        add_to(stats, counter_by_extension(leaf_of(e.path)), bytes);
      }
    });
  }
}

// None and 0 differ here: the freed-bytes estimate treats a missing "-wal" file differently from
// an empty one.
std::optional<uint64_t> file_size_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

// Trash rows may name anything, so a missing path, a folder or a device counts 0 instead of its
// own stat size.
uint64_t regular_file_size(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

// Reads column 0 of each row. NULL, undecodable and empty values are skipped, and a failed prepare
// or step ends the reading quietly with the values found so far kept. `through_local` is for URL
// columns, whose texts must become local paths before they can match a file.
void add_column_values(Db& db, std::string_view sql, std::unordered_set<std::string>& out, bool through_local) {
  auto stmt = db.prepare(sql);
  if (!stmt) return;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) return;
    auto value = optional_text_column(*stmt, 0);
    if (!value || !*value) continue;
    std::string text = through_local ? local_reference_path(**value) : **value;
    if (!text.empty()) out.insert(std::move(text));
  }
}

}  // namespace

uint64_t database_file_size(const std::string& path) {
  return file_size_of(path).value_or(0) + file_size_of(path + "-wal").value_or(0) +
         file_size_of(path + "-shm").value_or(0);
}

// The two databases are read independently, so one that cannot be opened does not keep the other's
// texts out. Project and registry texts go in unchanged, which is why callers must also try a path
// relative to the root.
std::unordered_set<std::string> referenced_file_set() {
  std::unordered_set<std::string> set;
  if (auto assets = open_assets_db_readonly()) {
    add_column_values(*assets,
                      "SELECT file_url FROM assets UNION SELECT preview_url FROM assets WHERE preview_url IS NOT NULL "
                      "UNION SELECT thumbnail_url FROM assets WHERE thumbnail_url IS NOT NULL",
                      set, true);
  }
  if (auto projects = open_projects_db_readonly()) {
    add_column_values(*projects, "SELECT DISTINCT path FROM project_image_refs", set, false);
    add_column_values(*projects, "SELECT DISTINCT file_path FROM image_assets", set, false);
  }
  return set;
}

// Sizes the files that trashed history rows name, in two groups: "asset:" ids that need the
// registry to find their file, and paths that are used directly. Failing to open the library or to
// read the rows is an error, while a failing registry lookup only leaves its bytes out.
Result<TrashStats> collect_trash_stats() {
  auto assets = open_assets_db_readonly();
  if (!assets) return fail(assets.error());
  auto count = assets->query_int64("SELECT COUNT(*) FROM generation_history WHERE deleted_at IS NOT NULL");
  if (!count || *count <= 0) return TrashStats{};
  auto stmt = assets->prepare(
      "SELECT file_path, preview_path, thumbnail_path FROM generation_history WHERE deleted_at IS NOT NULL");
  if (!stmt) return fail("Failed to prepare trash size query: " + stmt.error());
  std::vector<std::string> asset_ids;
  std::vector<std::string> local_paths;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail("Failed to map trash paths: " + row.error());
    if (!*row) break;
    for (int column = 0; column < 3; ++column) {
      auto value = optional_text_column(*stmt, column);
      if (!value || !*value || (*value)->empty()) continue;
      const std::string& text = **value;
      const std::string lower = ascii_lower(std::string_view(text).substr(0, 8));
      if (starts_with(lower, "asset:")) {
        if (starts_with(text, kAssetReferencePrefix)) asset_ids.push_back(text.substr(kAssetReferencePrefix.size()));
      } else if (!starts_with(lower, "http://") && !starts_with(lower, "https://") && !starts_with(lower, "data:")) {
        local_paths.push_back(text);
      }
    }
  }
  auto root = effective_storage_root();
  // Absolute paths stand as they are and relative ones go under the root: with root "/srv/vz",
  // "images/a.png" becomes "/srv/vz/images/a.png".
  auto locate = [&](const std::string& stored) -> std::string {
    if (!stored.empty() && stored.front() == '/') return stored;
    return root ? *root + "/" + stored : stored;
  };
  TrashStats stats{static_cast<uint64_t>(*count), 0};
  if (!asset_ids.empty()) {
    // The registry is read where maintenance finds projects.db, read-only: no
    // database is created for an estimate.
    if (auto projects = open_projects_db_readonly()) {
      // Batches keep the number of bound parameters limited: 1200 ids run as 500, 500 and 200.
      // Parameter numbers restart at 1 in each batch, hence i - start + 1. A prepare or bind
      // failure ends the lookup, and the bytes summed so far stay.
      for (size_t start = 0; start < asset_ids.size(); start += kTrashIdsPerQuery) {
        const size_t end = std::min(asset_ids.size(), start + kTrashIdsPerQuery);
        std::string sql = "SELECT DISTINCT file_path FROM image_assets WHERE asset_id IN (";
        for (size_t i = start; i < end; ++i) sql += i == start ? "?" : ",?";
        sql += ")";
        auto query = projects->prepare(sql);
        if (!query) break;
        bool bound = true;
        for (size_t i = start; i < end && bound; ++i) bound = static_cast<bool>(query->bind(static_cast<int>(i - start + 1), asset_ids[i]));
        if (!bound) break;
        while (true) {
          auto row = query->step();
          if (!row || !*row) break;
          auto path = optional_text_column(*query, 0);
          if (!path || !*path) continue;
          const std::string lower = ascii_lower(std::string_view(**path).substr(0, 8));
          if (starts_with(lower, "http://") || starts_with(lower, "https://") || starts_with(lower, "data:") ||
              starts_with(lower, "asset:")) {
            continue;
          }
          stats.bytes += regular_file_size(locate(**path));
        }
      }
    }
  }
  for (const auto& path : local_paths) stats.bytes += regular_file_size(locate(path));
  return stats;
}

// Fails only when the root or a database path cannot be resolved.
Result<StorageStats> get_storage_stats() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  StorageStats stats;
  accumulate_root(*root, stats);
  auto projects_path = projects_db_path_for_maintenance();
  if (!projects_path) return fail(projects_path.error());
  auto assets_path = assets_db_path();
  if (!assets_path) return fail(assets_path.error());
  stats.projects_db_bytes = database_file_size(*projects_path);
  stats.assets_db_bytes = database_file_size(*assets_path);

  // A registry path is stored relative to the root; a file counts as
  // referenced when a stored text names it in full or relative to the root.
  const auto referenced = referenced_file_set();
  const std::string root_prefix = *root + "/";
  for (const char* folder : {"images", "videos", "audios"}) {
    walk_files(*root + "/" + folder, [&](const WalkEntry& e) {
      // The key is tried in full, then without the root. With root "/srv/vz" the prefix has 8
      // characters, so the key "/srv/vz/images/a.png" also matches a stored "images/a.png". The
      // prefix ends in a slash so that a sibling such as "/srv/vz2" does not match.
      const std::string key = local_reference_path(utf8_lossy(e.path));
      if (referenced.count(key) > 0) return;
      if (starts_with(key, root_prefix) && referenced.count(key.substr(root_prefix.size())) > 0) return;
      stats.orphaned_bytes_estimate += static_cast<uint64_t>(e.info.st_size);
      ++stats.orphaned_file_count;
    });
  }

  const std::string data = data_folder_of(*root);
  // An existing "-wal" file gives its own size, even 0. Without one a tenth of the database is
  // assumed: 50,000,000 bytes give 5,000,000.
  auto wal_or_tenth = [&](const char* name, uint64_t db_bytes) {
    auto wal = file_size_of(data + "/" + name + "-wal");
    return wal ? *wal : db_bytes / 10;
  };
  stats.db_freed_bytes_estimate =
      wal_or_tenth("projects.db", stats.projects_db_bytes) + wal_or_tenth("assets.db", stats.assets_db_bytes);

  // If the trash cannot be read, its two fields keep their defaults and the other figures are
  // still returned.
  if (auto trash = collect_trash_stats()) {
    stats.deleted_count = trash->rows;
    stats.deleted_bytes_estimate = trash->bytes;
  }
  // Orphan, freed and trash estimates stay out of the total: orphans, for one, are already in the
  // image, video and audio counters.
  stats.total_bytes = stats.images_bytes + stats.videos_bytes + stats.audios_bytes + stats.music_bytes +
                      stats.tts_bytes + stats.material_bytes + stats.director3d_bytes + stats.quarantined_bytes +
                      stats.projects_db_bytes + stats.assets_db_bytes + stats.other_bytes;
  return stats;
}

}  // namespace vz
