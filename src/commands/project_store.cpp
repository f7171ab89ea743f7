/*
 * Each call opens a separate connection and prepares it with the journal, synchronous, temp-store
 * and busy-timeout settings before handing it over.
 */
#include "commands/project_store.hpp"

#include <filesystem>

#include "commands/storage_config.hpp"
#include "platform/folders.hpp"

namespace vz {

Result<Db> open_project_store() {
  std::string folder;
  if (auto root = effective_storage_root()) {
    folder = *root + "/data";
  } else {
    auto data = app_data_dir();
    if (!data) return fail("Failed to resolve app data dir: " + data.error());
    folder = *data;
  }
  // The error code keeps this call from throwing; a folder that is still missing shows up as the
  // open failure below.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto db = Db::open(folder + "/" + kProjectsDbFile);
  if (!db) return fail("Failed to open SQLite DB: " + db.error());
  if (auto s = db->exec("PRAGMA journal_mode=WAL;"); !s) return fail("Failed to set journal_mode=WAL: " + s.error());
  if (auto s = db->exec("PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;"); !s) return fail(s.error());
  sqlite3_busy_timeout(db->raw(), kProjectsBusyTimeoutMs);
  return db;
}

}  // namespace vz
