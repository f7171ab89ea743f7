/*
 * Works out what storage could be freed and, on a later request, frees the parts the user picked.
 * get_storage_cleanup_plan only describes: its answer carries action ids, item ids and a scan id
 * holding the time of the scan. execute_storage_cleanup_plan gets those ids back; no plan is kept
 * between the two calls, so it checks the age of the scan id and then scans references and
 * classifies files anew before removing them. Its cache step and clean_temp_files share
 * clean_cache. Removals that depend on references are withheld when a scan reports itself
 * incomplete.
 */
#include "maintenance/cleanup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <limits>
#include <set>

#include "assets/generation_history.hpp"
#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/sqlite_rows.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "maintenance/reference_scan.hpp"
#include "maintenance/stats.hpp"
#include "maintenance/upkeep.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"
#include "storage/quarantine.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";
constexpr std::string_view kScanIdPrefix = "cleanup-";
// Item id the plan gives its trash entry and the execution looks for among the confirmed ids;
// choosing the action purge_trash without it deletes nothing.
constexpr std::string_view kTrashItemId = "danger:purge_trash";

// `stem` picks the texts: "tempFiles" gives the keys storagePage.cleanupItems.tempFiles.title and
// storagePage.cleanupItems.tempFiles.desc.
StorageCleanupAction action(std::string id, std::string action_id, std::string_view stem, std::string risk,
                            uint64_t count, uint64_t bytes, bool selected, bool confirm,
                            std::vector<StorageCleanupItem> details = {}) {
  StorageCleanupAction a;
  a.id = std::move(id);
  a.action_id = std::move(action_id);
  a.title_key = "storagePage.cleanupItems." + std::string(stem) + ".title";
  a.description_key = "storagePage.cleanupItems." + std::string(stem) + ".desc";
  a.risk = std::move(risk);
  a.count = count;
  a.bytes = bytes;
  a.selected_by_default = selected;
  a.requires_confirmation = confirm;
  a.details = std::move(details);
  return a;
}

uint64_t sum_bytes(const std::vector<StorageCleanupItem>& items) {
  uint64_t total = 0;
  for (const auto& item : items) total += item.bytes;
  return total;
}

// A deletion relying on an incomplete scan could remove what a store still names.
Status refuse_incomplete(const std::optional<std::string>& incomplete) {
  if (incomplete) return fail(*incomplete + "; nothing was deleted");
  return ok();
}

// A local file named by a trashed history record, as it was before the purge.
struct TrashedFile {
  std::string path;
  std::string item_id;  // the id a loose file of this key has in the classification
  uint64_t bytes = 0;
};

// The existing local files the trashed history records name (by path, not as
// "asset:" references, which the registry owns).
std::vector<TrashedFile> trashed_generation_files(const std::string& root) {
  std::vector<TrashedFile> files;
  auto assets = open_assets_db_readonly();
  if (!assets) return files;
  auto stmt = assets->prepare(
      "SELECT file_path, preview_path, thumbnail_path FROM generation_history WHERE deleted_at IS NOT NULL");
  if (!stmt) return files;
  PathKeyMemo memo;
  std::set<std::string> seen;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) break;
    for (int column = 0; column < 3; ++column) {
      auto value = optional_text_column(*stmt, column);
      if (!value || !*value) continue;
      auto path = resolve_reference_path(root, **value);
      struct stat info{};
      // stat follows links, so a link to a regular file counts with the size of its target;
      // folders and vanished files are passed over.
      if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      const std::string& key = memo.key(*path);
      // One file can be named by several columns or records. Only its first mention is kept, so a
      // 500-byte file named as both file_path and preview_path adds 500 bytes, not 1000.
      if (!seen.insert(key).second) continue;
      files.push_back({*path, "file:" + key, static_cast<uint64_t>(info.st_size)});
    }
  }
  return files;
}

// The history's own purge only removes files inside the application data
// folder, so a record stored under the storage root would leave its file
// behind while the run reported its bytes as freed. After the purge, a file a
// trashed record named goes when the classification now finds it cleanable
// (nothing else refers to it, no registry row owns it, it lies inside the
// root); an incomplete scan deletes nothing. Answers the bytes really freed.
uint64_t remove_purged_generation_files(const std::string& root, const std::vector<TrashedFile>& files,
                                        const std::optional<StorageCleanupContext>& context) {
  if (files.empty()) return 0;
  const MaterialClassification materials = classify_material(root, context);
  if (!materials.incomplete) {
    std::set<std::string> cleanable;
    for (const auto& item : materials.items) {
      if (item.reason == "cleanableMaterial" && item.can_delete && !item.asset_id) cleanable.insert(item.item_id);
    }
    for (const auto& file : files) {
      if (cleanable.count(file.item_id) > 0) (void)::unlink(file.path.c_str());
    }
  }
  uint64_t freed = 0;
  for (const auto& file : files) {
    // Counts a file that is gone whoever removed it, the purge or the loop above. With files of
    // 100 and 40 bytes where only the second is still referenced, the answer is 100.
    if (!path_exists(file.path)) freed += file.bytes;
  }
  return freed;
}

// Scans references first and hands their reasons to the deletion, so that files still referred to
// are kept. An incomplete scan fails before the folder is touched.
Result<FileTotals> clean_cache(const std::string& root, const std::optional<StorageCleanupContext>& context) {
  ReferenceScan scan = scan_project_references(root, context);
  if (auto s = refuse_incomplete(scan.incomplete); !s) return fail(s.error());
  return delete_unprotected_files(root + "/cache", scan.path_reasons);
}

}  // namespace

// Example with now_seconds 1600: "cleanup-1000" has age 600 and passes, "cleanup-999" has age 601
// and is expired, "cleanup-2000" has age -400 and passes. A malformed id gets the same text as an
// old one, so the caller sees a single kind of failure.
Status check_scan_id(std::string_view scan_id, int64_t now_seconds) {
  const auto expired = [] { return fail(std::string(kScanExpiredText)); };
  if (!starts_with(scan_id, kScanIdPrefix)) return expired();
  std::string_view number = scan_id.substr(kScanIdPrefix.size());
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return expired();
  // Parsed as magnitude so that "-9223372036854775808" is accepted and nothing wraps.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
  if (ec != std::errc() || end != number.data() + number.size()) return expired();
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude > limit) return expired();
  // now - T computed in 128 bits: exact for every pair of 64-bit values.
  const __int128 t = negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  // The extreme case, the largest now and the smallest T, gives 18446744073709551615, which no
  // signed 64-bit value holds.
  const __int128 age = static_cast<__int128>(now_seconds) - t;
  if (age > kCleanupScanLifetimeSeconds) return expired();
  return ok();
}

// Failing to get the root or the statistics fails the whole plan, whereas unreadable trash figures
// count as zero. An incomplete reference scan still gives a plan, without the cache and cleanable
// groups.
Result<StorageCleanupPlan> get_storage_cleanup_plan(const std::optional<StorageCleanupContext>& context) {
  StorageCleanupPlan plan;
  plan.generated_at = std::max<int64_t>(0, now_seconds());
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const ReferenceScan scan = scan_project_references(*root, context);
  const FileTotals cache = count_unprotected_files(*root + "/cache", scan.path_reasons);
  auto stats = get_storage_stats();
  if (!stats) return fail(stats.error());
  const TrashStats trash = collect_trash_stats().value_or(TrashStats{});

  // A scan that could not read a store cannot tell which files its rows name
  // (the library's, say): nothing it found unreferenced is offered, as running
  // it would be refused.
  const bool offer_removals = !scan.incomplete;
  if (cache.files > 0 && offer_removals) {
    plan.safe_items.push_back(
        action("safe:cache", "clean_temp_files", "tempFiles", "safe", cache.files, cache.bytes, true, false));
  }
  // One reference scan serves the cache count and the classification.
  MaterialClassification materials = classify_material(*root, scan);
  std::vector<StorageCleanupItem> protected_items, cleanable_items, broken_items;
  // Items are moved into their group, so materials.items must not be read after this loop. Items
  // matching none of the three tests, such as cleanable material with can_delete false, are
  // dropped from the plan.
  for (auto& item : materials.items) {
    if (item.reason == "protectedMaterial") {
      protected_items.push_back(std::move(item));
    } else if (item.reason == "cleanableMaterial" && item.can_delete) {
      if (offer_removals && !materials.incomplete) cleanable_items.push_back(std::move(item));
    } else if (item.reason == "brokenRecord") {
      broken_items.push_back(std::move(item));
    }
  }
  // Summed here because the list is moved away below while the total at the end still needs the
  // figure; it is 0 when the items were withheld.
  const uint64_t cleanable_bytes = sum_bytes(cleanable_items);
  if (!protected_items.empty()) {
    // Count and bytes are taken first: the order in which arguments are evaluated is not fixed, so
    // reading the list in the same call that moves it could find it empty.
    const uint64_t n = protected_items.size();
    const uint64_t bytes = sum_bytes(protected_items);
    plan.review_items.push_back(action("review:protected_materials", "inspect_only", "protectedMaterials",
                                       "maintenance", n, bytes, false, false, std::move(protected_items)));
  }
  if (!cleanable_items.empty()) {
    const uint64_t n = cleanable_items.size();
    plan.review_items.push_back(action("review:cleanable_materials", "quarantine_materials", "cleanableMaterials",
                                       "review", n, cleanable_bytes, false, true, std::move(cleanable_items)));
  }
  if (!broken_items.empty()) {
    const uint64_t n = broken_items.size();
    plan.review_items.push_back(action("review:broken_records", "cleanup_broken_records", "brokenRecords", "review",
                                       n, 0, false, true, std::move(broken_items)));
  }
  plan.maintenance_items.push_back(action("maintenance:vacuum", "vacuum_databases", "database", "maintenance", 2,
                                          stats->db_freed_bytes_estimate, false, false));
  plan.maintenance_items.push_back(
      action("maintenance:memory", "release_memory_cache", "memory", "maintenance", 0, 0, false, false));
  if (trash.rows > 0) {
    StorageCleanupItem item;
    item.item_id = std::string(kTrashItemId);
    item.reason = item.origin_kind = item.source_label = "trash";
    item.bytes = trash.bytes;
    item.can_delete = true;
    item.recommended_action = "purgeTrash";
    plan.danger_items.push_back(
        action("danger:trash", "purge_trash", "trash", "danger", trash.rows, trash.bytes, false, true, {item}));
  }
  plan.scan_id = std::string(kScanIdPrefix) + std::to_string(plan.generated_at);
  plan.expires_at = plan.generated_at + kCleanupScanLifetimeSeconds;
  // An incomplete scan withholds the cache action, so its bytes must not be counted in either
  // total.
  const uint64_t cache_bytes = plan.safe_items.empty() ? 0 : cache.bytes;
  plan.recommended_bytes = cache_bytes;
  // Only the cache, selected by default, is recommended. With 100 bytes estimated in the
  // databases, 50 in the cache, 30 in the trash and 20 cleanable, the total is 200 and the
  // recommendation 50; protected material is in neither.
  plan.total_cleanable_bytes = stats->db_freed_bytes_estimate + cache_bytes + trash.bytes + cleanable_bytes;
  return plan;
}

// Runs the chosen actions in the fixed order below, whatever their order in the request. An error
// ends the run: later actions don't start, and the counts gathered so far are not returned
// although the earlier work stands. Ids that no branch knows are ignored.
Result<StorageCleanupResult> execute_storage_cleanup_plan(const ExecuteStorageCleanupRequest& request) {
  if (auto fresh = check_scan_id(request.scan_id, std::max<int64_t>(0, now_seconds())); !fresh) {
    return fail(fresh.error());
  }
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  const std::set<std::string> actions(request.action_ids.begin(), request.action_ids.end());
  const std::set<std::string> confirmed(request.confirmed_item_ids.begin(), request.confirmed_item_ids.end());
  StorageCleanupResult result;
  if (actions.empty()) return result;
  auto chosen = [&](std::string_view id) { return actions.count(std::string(id)) > 0; };

  if (chosen("clean_temp_files")) {
    auto removed = clean_cache(*root, request.context);
    if (!removed) return fail(removed.error());
    result.deleted_count += removed->files;
    result.freed_bytes += removed->bytes;
  }
  if (chosen("vacuum_databases")) {
    if (auto s = vacuum_projects_db(); !s) return fail(s.error());
    if (auto s = vacuum_assets_db(); !s) return fail(s.error());
    result.optimized_databases = true;
  }
  if (chosen("release_memory_cache")) result.messages.emplace_back("release_memory_cache");
  if (chosen("purge_trash")) {
    if (confirmed.count(std::string(kTrashItemId)) > 0) {
      // The order is binding: the purge removes the very records these names are read from, and
      // the sizes must be read while the files exist.
      const std::vector<TrashedFile> files = trashed_generation_files(*root);
      auto purged = purge_deleted_generations(std::nullopt);
      if (!purged) return fail(purged.error());
      result.deleted_count += static_cast<uint64_t>(std::max<int64_t>(0, *purged));
      result.freed_bytes += remove_purged_generation_files(*root, files, request.context);
    } else {
      ++result.skipped_count;
    }
  }
  const bool quarantine = chosen("quarantine_materials");
  const bool broken_records = chosen("cleanup_broken_records");
  if (quarantine || broken_records) {
    MaterialClassification materials = classify_material(*root, request.context);
    // The confirmed ids may all belong to something else, such as the trash entry. Then every item
    // counts as skipped and the registry is not opened.
    const bool any_confirmed = std::any_of(materials.items.begin(), materials.items.end(),
                                           [&](const auto& item) { return confirmed.count(item.item_id) > 0; });
    if (confirmed.empty() || !any_confirmed) {
      result.skipped_count += materials.items.size();
      return result;
    }
    if (auto s = refuse_incomplete(materials.incomplete); !s) return fail(s.error());
    auto db_path = projects_db_path_for_maintenance();
    if (!db_path) return fail(db_path.error());
    // Only an existing registry has rows to delete; nothing is created for it.
    auto db = Db::open(*db_path, {.mode = OpenMode::ReadWrite, .open_error_prefix = "Failed to open projects DB for cleanup: "});
    if (!db) return fail(db.error());
    // True only when a row was really deleted: an item without an asset id, a failed statement and
    // an id with no row all give false.
    auto delete_row = [&](const std::optional<std::string>& asset_id) {
      if (!asset_id) return false;
      return db->execute("DELETE FROM image_assets WHERE asset_id = ?1", *asset_id) && db->changes() > 0;
    };
    // An item needs both its own confirmation and the action matching its reason; a confirmed
    // broken record is skipped when only quarantine_materials was chosen.
    for (const auto& item : materials.items) {
      if (confirmed.count(item.item_id) == 0) {
        ++result.skipped_count;
      } else if (item.reason == "brokenRecord") {
        if (!broken_records) {
          ++result.skipped_count;
        } else if (delete_row(item.asset_id)) {
          ++result.deleted_count;
        }
      } else if (item.reason == "cleanableMaterial" && item.can_delete && quarantine) {
        auto path = item.path ? resolve_reference_path(*root, *item.path) : std::nullopt;
        // The move comes before the row deletion: when it fails, the `continue` leaves the
        // registry row in place, still naming the file.
        auto moved = path ? quarantine_file(*root, *path, item.item_id) : Result<std::string>(fail("no path"));
        if (!moved) {
          ++result.skipped_count;
          continue;
        }
        ++result.deleted_count;
        result.freed_bytes += item.bytes;
        if (item.asset_id && delete_row(item.asset_id)) result.messages.push_back("quarantined_asset:" + *item.asset_id);
      } else {
        ++result.skipped_count;
      }
    }
  }
  return result;
}

// Asks for no scan id and passes no context; the reference scan clean_cache makes decides what
// stays. Answers the number of files removed.
Result<uint64_t> clean_temp_files() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  auto removed = clean_cache(*root, std::nullopt);
  if (!removed) return fail(removed.error());
  log::info(kTarget, "clean_temp_files: " + std::to_string(removed->files) + " unreferenced cache files removed");
  return removed->files;
}

}  // namespace vz
