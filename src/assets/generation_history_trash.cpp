// History trash and upkeep: soft deletion and restore, deletion for good (one
// trashed record, or every one trashed before a cutoff) followed by the offer
// of its file for removal, favourites, the asset link, and the recorded
// storage root after the root has moved.
#include <algorithm>
#include <limits>

#include "assets/store.hpp"
#include "assets/generation_history.hpp"
#include "assets/library_file_deletion.hpp"
#include "core/log.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// Moves history records through the trash and out of it. Trashing only stamps `deleted_at` and
// restoring clears it, so neither touches the file on disk. Rows leave for good through one
// conditional DELETE shared by the single deletion and the purge, and only after the rows are gone
// are their files offered for removal. Apart from the storage-root update that is handed a
// connection, the commands run on the kept store connection and turn a failed statement into a
// text naming the step.
constexpr std::string_view kNotInTrashText = "Cannot permanently delete a record that is not in trash";

// Deleting for good takes only a record still in the trash (and trashed
// before the cutoff, when there is one): commands run side by side, and a
// record restored after it was looked at must stay. Answers whether the row went.
Result<bool> delete_from_trash(Db& db, const std::string& id, std::optional<int64_t> trashed_before) {
  // The trash test sits inside the DELETE itself, so no restore can slip in between the check and
  // the removal. A null cutoff makes the bracketed part true, which lets one statement serve both
  // callers.
  if (auto s = db.execute("DELETE FROM generation_history WHERE id = ?1 AND deleted_at IS NOT NULL AND "
                          "(?2 IS NULL OR deleted_at < ?2)",
                          id, trashed_before);
      !s) {
    return fail(s.error());
  }
  // This count belongs to the latest write on the connection, so it must be read before another
  // statement writes. Zero means the id is unknown, the record was restored, or it was trashed at
  // or after the cutoff.
  return db.changes() > 0;
}

}  // namespace

// The result is compared with a strict "less than". Without a day count the maximum lets every
// trashed record through; a negative count is treated as 0, which gives `now_ms` itself. With 2
// days and `now_ms` 1,000,000,000 the span is 172,800,000 and the cutoff 827,200,000; a record
// trashed exactly then stays.
int64_t purge_cutoff_ms(std::optional<int64_t> before_days, int64_t now_ms) {
  if (!before_days) return std::numeric_limits<int64_t>::max();
  const int64_t days = std::max<int64_t>(*before_days, 0);
  int64_t span = 0;
  int64_t cutoff = 0;
  // Nothing can have been trashed before the earliest representable time.
  if (__builtin_mul_overflow(days, kMillisecondsPerDay, &span) || __builtin_sub_overflow(now_ms, span, &cutoff)) {
    // No stored time is below the minimum, so an absurdly large day count purges nothing instead
    // of wrapping round to a cutoff that matches records.
    return std::numeric_limits<int64_t>::min();
  }
  return cutoff;
}

// Trashing a record again overwrites `deleted_at`, so its age for a purge starts anew. An id
// without a row changes nothing and still succeeds.
Status soft_delete_generation(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  if (auto s = db->execute("UPDATE generation_history SET deleted_at = ?1 WHERE id = ?2", *now, id); !s) {
    return fail("Failed to soft delete generation: " + s.error());
  }
  return ok();
}

Status restore_generation(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = db->execute("UPDATE generation_history SET deleted_at = NULL WHERE id = ?1", id); !s) {
    return fail("Failed to restore generation: " + s.error());
  }
  return ok();
}

Status permanently_delete_generation(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  std::string file_path;
  {
    // The inner scope ends this SELECT before the transaction begins, so no read is still open on
    // the connection when the DELETE needs the write lock.
    auto stmt = db->query("SELECT file_path, deleted_at IS NOT NULL FROM generation_history WHERE id = ?1", id);
    if (!stmt) return fail("Failed to query generation record: " + stmt.error());
    auto row = stmt->step();
    if (!row) return fail("Failed to query generation record: " + row.error());
    if (!*row) return fail("Failed to query generation record: " + std::string(kNoRowsText));
    // Checked before anything is deleted: without a text path there would be no file to offer, so
    // the record is left in place.
    if (stmt->column_type(0) != ColumnType::Text) {
      return fail("Failed to query generation record: invalid column type at index 0");
    }
    file_path = stmt->column_text(0);
    if (stmt->column_int64(1) == 0) return fail(std::string(kNotInTrashText));
  }
  {
    auto tx = Transaction::begin(*db, Transaction::Kind::Deferred);
    if (!tx) return fail("Failed to begin transaction: " + tx.error());
    auto deleted = delete_from_trash(*db, id, std::nullopt);
    if (!deleted) return fail("Failed to delete generation record: " + deleted.error());
    // The record was in the trash a moment ago but has since been restored or removed. Leaving
    // here skips both the commit and the file removal.
    if (!*deleted) return fail(std::string(kNotInTrashText));
    if (auto s = tx->commit(); !s) return fail("Failed to commit transaction: " + s.error());
  }
  // Runs only after the commit, because a removed file could not be brought back by a rollback.
  // Its outcome does not change the answer.
  delete_generation_file_if_unreferenced(*db, file_path, id);
  log::info(kAssetsLogTarget, "Permanently deleted generation: " + id);
  return ok();
}

Result<int64_t> purge_deleted_generations(std::optional<int64_t> before_days) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Computed once and used for both the SELECT and each DELETE, so the two agree on which records
  // are old enough.
  const int64_t cutoff = purge_cutoff_ms(before_days, now_millis());
  struct Target {
    std::string id;
    std::string file_path;
  };
  std::vector<Target> targets;
  {
    auto stmt =
        db->prepare("SELECT id, file_path FROM generation_history WHERE deleted_at IS NOT NULL AND deleted_at < ?1");
    if (!stmt) return fail("Failed to prepare purge query: " + stmt.error());
    if (auto bound = stmt->bind(1, cutoff); !bound) return fail("Failed to query purge targets: " + bound.error());
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      // A row whose id or path is not text is passed over and stays in the trash; the others are
      // still purged.
      if (stmt->column_type(0) != ColumnType::Text || stmt->column_type(1) != ColumnType::Text) continue;
      targets.push_back({stmt->column_text(0), stmt->column_text(1)});
    }
  }
  if (targets.empty()) return 0;
  int64_t count = 0;
  for (const auto& target : targets) {
    // Each row is deleted by its own statement. One that fails or was restored meanwhile is left
    // out of the count and does not stop the rest.
    auto deleted = delete_from_trash(*db, target.id, cutoff);
    if (deleted && *deleted) ++count;
  }
  // After every row is gone, so records purged together do not hold each other's files.
  for (const auto& target : targets) delete_generation_file_if_unreferenced(*db, target.file_path, "");
  log::info(kAssetsLogTarget, "Purged " + std::to_string(count) + " deleted generations");
  return count;
}

Result<bool> toggle_generation_favorite(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto current = db->query_int64("SELECT is_favorite FROM generation_history WHERE id = ?1", id);
  if (!current) return fail("Failed to get current favorite status: " + current.error());
  // Any stored value other than 0 counts as a favourite: 0 becomes true, 1 becomes false. The new
  // state is also the answer.
  const bool next = *current == 0;
  if (auto s = db->execute("UPDATE generation_history SET is_favorite = ?1 WHERE id = ?2", next, id); !s) {
    return fail("Failed to toggle generation favorite: " + s.error());
  }
  return next;
}

Status update_generation_asset_id(const std::string& id, const std::string& asset_id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = db->execute("UPDATE generation_history SET asset_id = ?1 WHERE id = ?2", asset_id, id); !s) {
    return fail("Failed to update generation asset_id: " + s.error());
  }
  return ok();
}

Result<int64_t> update_generation_history_storage_root(const std::string& old_storage_root,
                                                       const std::string& new_storage_root) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  return update_generation_history_storage_root_in(**kept, old_storage_root, new_storage_root);
}

// Roots are compared as whole texts, so "/data" does not match a row that holds "/data/". Only the
// `storage_root` column changes, and the answer is the number of rows rewritten, 0 when none
// matched.
Result<int64_t> update_generation_history_storage_root_in(Db& db, const std::string& old_storage_root,
                                                          const std::string& new_storage_root) {
  if (auto s = ensure_generation_history_table(db); !s) return fail(s.error());
  if (auto s = db.execute("UPDATE generation_history SET storage_root = ?1 WHERE storage_root = ?2", new_storage_root,
                          old_storage_root);
      !s) {
    return fail("Failed to update storage_root: " + s.error());
  }
  return db.changes();
}

}  // namespace vz
