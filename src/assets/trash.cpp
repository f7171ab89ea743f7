// The asset trash: soft deletion (the name at that time kept in deleted_name),
// restore, the trash list, and deletion for good, which removes the tag
// relations and the row in one transaction and only then offers the files.
#include <limits>

#include "assets/library.hpp"
#include "assets/store.hpp"
#include "assets/library_file_deletion.hpp"
#include "core/sqlite_rows.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

// file_url, then preview_url and thumbnail_url when they hold a value.
std::vector<std::string> references_from_row(const Statement& stmt, int first_column) {
  std::vector<std::string> refs;
  // file_url counts only when it is stored as text, while the two columns after it count whenever
  // they are not NULL. The list therefore holds zero to three entries, in column order. The three
  // columns must stand side by side in the SELECT: with first_column 1 this reads column 1, then 2
  // and 3.
  if (stmt.column_type(first_column) == ColumnType::Text) refs.push_back(stmt.column_text(first_column));
  for (int column = first_column + 1; column < first_column + 3; ++column) {
    if (!stmt.is_null(column)) refs.push_back(stmt.column_text(column));
  }
  return refs;
}

// The asset's references; empty when the row is missing or unreadable.
std::vector<std::string> read_references(Db& db, const std::string& id) {
  auto stmt = db.query("SELECT file_url, preview_url, thumbnail_url FROM assets WHERE id = ?1", id);
  // A failed query, a failed step and a missing row all give the same empty list, so a caller
  // cannot tell them apart and simply has no files to offer.
  if (!stmt) return {};
  auto row = stmt->step();
  if (!row || !*row) return {};
  return references_from_row(*stmt, 0);
}

// The relations go before the asset row they name, and each error return leaves before the commit,
// so one delete is not committed without the other. An id that matches no row is no error: both
// statements then delete nothing and the result is ok.
Status delete_asset_rows(Db& db, const std::string& id) {
  auto tx = Transaction::begin(db, Transaction::Kind::Deferred);
  if (!tx) return fail("Failed to begin transaction: " + tx.error());
  if (auto s = db.execute("DELETE FROM asset_tag_relations WHERE asset_id = ?1", id); !s) {
    return fail("Failed to delete tag relations: " + s.error());
  }
  if (auto s = db.execute("DELETE FROM assets WHERE id = ?1", id); !s) {
    return fail("Failed to delete asset: " + s.error());
  }
  if (auto s = tx->commit(); !s) return fail("Failed to commit transaction: " + s.error());
  return ok();
}

// Deletes the rows, then offers each reference for removal.
Status delete_asset_and_files(Db& db, const std::string& id, const std::vector<std::string>& refs) {
  // The caller must have read refs beforehand, because the row that held them is gone after this
  // call. Files are offered only once the commit has succeeded, so a failed delete leaves the
  // files of a row that still exists untouched.
  if (auto s = delete_asset_rows(db, id); !s) return s;
  for (const auto& ref : refs) delete_asset_file_if_unreferenced(db, ref, id);
  return ok();
}

// Taken while the row still exists, since the files are handled after it is deleted.
struct TrashTarget {
  std::string id;
  std::vector<std::string> refs;
};

}  // namespace

// Marks the row and leaves its relations and files alone. Calling it on an asset already in the
// trash sets a new deletion time and takes the name again; an id without a row changes nothing and
// still returns ok.
Status soft_delete_asset(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  if (auto s = db->execute("UPDATE assets SET deleted_at = ?1, deleted_name = name WHERE id = ?2", *now, id); !s) {
    return fail("Failed to soft delete asset: " + s.error());
  }
  return ok();
}

// The name column needs no copying back, because soft deletion only copies it and never changes
// it. deleted_name is emptied here and filled again by the next soft deletion.
Status restore_asset(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  if (auto s = db->execute("UPDATE assets SET deleted_at = NULL, deleted_name = '' WHERE id = ?1", id); !s) {
    return fail("Failed to restore asset: " + s.error());
  }
  return ok();
}

Result<std::vector<DeletedAssetRecord>> list_deleted_assets() {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // A NULL deleted_name falls back to the current name. The column order here is relied on by the
  // index-based reads below.
  auto stmt = db->prepare(
      "SELECT id, COALESCE(deleted_name, name), type, deleted_at, created_at FROM assets WHERE deleted_at IS NOT NULL "
      "ORDER BY deleted_at DESC");
  if (!stmt) return fail("Failed to query deleted assets: " + stmt.error());
  std::vector<DeletedAssetRecord> records;
  // The flag only picks the error text: a failure on the first step is reported differently from
  // one on a later row.
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row) return fail((first ? "Failed to map deleted assets: " : "Failed to read deleted asset: ") + row.error());
    if (!*row) break;
    DeletedAssetRecord r;
    // Entry n receives column n of the SELECT, so the two orders must change together. One column
    // that cannot be read fails the whole list instead of skipping its row.
    std::string* texts[] = {&r.id, &r.name, &r.type};
    for (int column = 0; column < 3; ++column) {
      auto text = text_column(*stmt, column);
      if (!text) return fail("Failed to read deleted asset: " + text.error());
      *texts[column] = std::move(*text);
    }
    auto deleted_at = integer_column(*stmt, 3);
    if (!deleted_at) return fail("Failed to read deleted asset: " + deleted_at.error());
    auto created_at = integer_column(*stmt, 4);
    if (!created_at) return fail("Failed to read deleted asset: " + created_at.error());
    r.deleted_at = *deleted_at;
    r.created_at = *created_at;
    records.push_back(std::move(r));
  }
  return records;
}

// Asks neither whether a project uses the asset nor whether it is in the trash;
// permanently_delete_asset is the variant that refuses when a project still refers to the files.
Status delete_asset(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  const auto refs = read_references(*db, id);
  return delete_asset_and_files(*db, id, refs);
}

Status permanently_delete_asset(const std::string& id) {
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  const auto refs = read_references(*db, id);
  // Checked before anything is deleted, so a refusal leaves the row, its relations and its files
  // as they were.
  if (asset_urls_referenced_by_project(refs)) {
    return fail("Cannot permanently delete an asset that is still referenced by a project");
  }
  return delete_asset_and_files(*db, id, refs);
}

Result<int64_t> purge_deleted_assets(std::optional<int64_t> before_ts) {
  // Without a timestamp the limit is the largest int64, which takes in the whole trash. The
  // comparison is strict: with before_ts 1000, an asset deleted at 999 is purged and one deleted
  // at 1000 stays.
  const int64_t cutoff = before_ts.value_or(std::numeric_limits<int64_t>::max());
  auto kept = kept_asset_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  std::vector<TrashTarget> targets;
  {
    // The targets are collected in a block of their own, so the SELECT is finished before rows are
    // deleted from the table it reads.
    auto stmt = db->prepare(
        "SELECT id, file_url, preview_url, thumbnail_url FROM assets WHERE deleted_at IS NOT NULL AND deleted_at < ?1");
    if (!stmt) return fail("Failed to query assets to purge: " + stmt.error());
    if (auto bound = stmt->bind(1, cutoff); !bound) return fail("Failed to map assets to purge: " + bound.error());
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      if (stmt->column_type(0) != ColumnType::Text) continue;
      targets.push_back({stmt->column_text(0), references_from_row(*stmt, 1)});
    }
  }
  // Rows go first, so the file checks below no longer see the purged rows.
  std::vector<const TrashTarget*> purged;
  // Each target is handled by itself: one that a project refers to, or whose delete fails, is
  // passed over and the rest go on.
  for (const auto& target : targets) {
    if (asset_urls_referenced_by_project(target.refs)) continue;
    log::warn_if_failed(kAssetsLogTarget, "Failed to delete tag relations of a purged asset",
                        db->execute("DELETE FROM asset_tag_relations WHERE asset_id = ?1", target.id));
    // changes() speaks of the latest statement, so it has to follow this DELETE directly. A row
    // that had already gone yields 0 and is not counted.
    if (db->execute("DELETE FROM assets WHERE id = ?1", target.id) && db->changes() > 0) purged.push_back(&target);
  }
  // A second pass matters when two purged assets share a file: after the first row alone was
  // deleted, the second would still refer to it. purged points into targets, which must not change
  // from here on.
  for (const TrashTarget* target : purged) {
    // Asked again right before the files go, so a project reference added since the first check
    // keeps them. The asset still counts in the result, which is a number of rows, not of files.
    if (asset_urls_referenced_by_project(target->refs)) continue;
    for (const auto& ref : target->refs) delete_asset_file_if_unreferenced(*db, ref, target->id);
  }
  return static_cast<int64_t>(purged.size());
}

}  // namespace vz
