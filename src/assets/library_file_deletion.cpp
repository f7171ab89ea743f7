// The reference checks and removal behind the library's and the history's
// permanent deletions. Every failure keeps the file.
#include "assets/library_file_deletion.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "assets/store.hpp"
#include "assets/media_references.hpp"
#include "files/path_guard.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace {

// Decides whether the file behind a deleted record may go, and removes it if so. Both public
// deletion functions feed one routine, which turns the reference into a local path, requires it to
// lie in the application data folder, searches both databases for other users of it, and only then
// unlinks. The Owner value says which table the given id belongs to, so that record does not count
// as a user of its own file. The project check at the end shares the path parsing and the project
// queries but deletes nothing.
constexpr std::string_view kFileUrlPrefix = "file://";

enum class Owner { Asset, Generation };

// An error counts as a reference: a count of 0 gives false, while 2 or a failed query gives true.
// The error test comes first, so the value is read only when there is one.
bool positive_or_failed(const Result<int64_t>& count) { return !count || *count > 0; }

// The local path a stored reference names, or nothing for web and inline data
// (and, for generation records, "asset:" references).
std::optional<std::string> local_path_of(const std::string& reference, Owner owner) {
  const std::string lower = ascii_lower(reference);
  if (starts_with(lower, "http://") || starts_with(lower, "https://") || starts_with(lower, "data:")) {
    return std::nullopt;
  }
  if (owner == Owner::Generation && starts_with(lower, "asset:")) return std::nullopt;
  if (starts_with(reference, kFileUrlPrefix)) return reference.substr(kFileUrlPrefix.size());
  return reference;
}

bool path_referenced_by_project_images(Db& projects, const std::string& path) {
  return positive_or_failed(projects.query_int64("SELECT COUNT(*) FROM project_image_refs WHERE path = ?1", path)) ||
         positive_or_failed(projects.query_int64("SELECT COUNT(*) FROM image_assets WHERE file_path = ?1", path));
}

bool referenced_elsewhere(Db& assets, const std::string& path, Owner owner, const std::string& id) {
  // Only the owner's own table gets an id to leave out. If asset a1 uses one path as both file and
  // thumbnail, its row is skipped and does not block the removal, but a generation record with
  // that path does.
  const std::string other_asset = owner == Owner::Asset ? id : std::string();
  if (positive_or_failed(assets.query_int64(
          "SELECT COUNT(*) FROM assets WHERE id != ?1 AND (file_url = ?2 OR preview_url = ?2 OR thumbnail_url = ?2)",
          other_asset, path))) {
    return true;
  }
  // Opened only after the asset query found nothing; a store that cannot be opened counts as a
  // reference.
  auto projects = open_project_store_for_checks();
  if (!projects || path_referenced_by_project_images(*projects, path)) return true;
  const std::string other_generation = owner == Owner::Generation ? id : std::string();
  if (positive_or_failed(assets.query_int64("SELECT COUNT(*) FROM generation_history WHERE id != ?1 AND "
                                            "(file_path = ?2 OR preview_path = ?2 OR thumbnail_path = ?2)",
                                            other_generation, path))) {
    return true;
  }
  return node_data_references_path(*projects, {path}) || history_references_path(*projects, {path});
}

bool is_inside_app_data_dir(const std::string& path) {
  // When the folder cannot be determined the answer is false, which keeps the file.
  auto app_data = app_data_dir();
  return app_data && is_path_within(*app_data, path);
}

void delete_if_unreferenced(Db& assets, const std::string& reference, Owner owner, const std::string& id) {
  if (reference.empty()) return;
  auto path = local_path_of(reference, owner);
  if (!path || !is_inside_app_data_dir(*path) || referenced_elsewhere(assets, *path, owner, id)) return;
  // A missing path, a directory or another special file ends here, before unlink is tried.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::unlink(path->c_str()) != 0) return;
  // Reached only after unlink succeeded, so the log never reports a file that stayed.
  if (owner == Owner::Generation) log::info(kAssetsLogTarget, "Cleaned up generation file: " + *path);
}

}  // namespace

// Call this after the row's deletion has committed; a rollback later would bring back a row whose
// file is gone.
void delete_asset_file_if_unreferenced(Db& assets, const std::string& reference, const std::string& asset_id) {
  delete_if_unreferenced(assets, reference, Owner::Asset, asset_id);
}

void delete_generation_file_if_unreferenced(Db& assets, const std::string& reference,
                                            const std::string& generation_id) {
  delete_if_unreferenced(assets, reference, Owner::Generation, generation_id);
}

bool asset_urls_referenced_by_project(const std::vector<std::string>& references) {
  for (const auto& reference : references) {
    if (reference.empty()) continue;
    // "asset:" references are looked up as they stand, like any other path.
    auto path = local_path_of(reference, Owner::Asset);
    if (!path) continue;
    // Opened only once a local path turns up, so a list of web URLs answers false without touching
    // the project store.
    auto projects = open_project_store_for_checks();
    if (!projects || path_referenced_by_project_images(*projects, *path)) return true;
  }
  return false;
}

}  // namespace vz
