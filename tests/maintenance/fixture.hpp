// Storage maintenance tests: the asset tests' HOME with both stores settled,
// plus rows written straight into the tables the scans read.
#pragma once

#include <optional>
#include <string>

#include "assets/fixture.hpp"

namespace vz::test {

// Gives the maintenance tests helpers that insert rows directly into the assets and projects
// databases, bypassing the commands, so a test can set up states such as a deleted project or a
// reference to a file that was never written. The row helpers create no files; stored() does that
// and returns the path to put in a row.
class MaintenanceEnv : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    // Runs after the base set-up and before any helper, since the helpers insert into tables they
    // do not create.
    settle_stores();
  }

  void add_library_asset(const std::string& id, const std::string& file_url,
                         const std::optional<std::string>& thumbnail = std::nullopt) {
    // OR IGNORE lets a test add several assets: the first call makes category 'c', later ones find
    // it there.
    exec(assets_db(), "INSERT OR IGNORE INTO asset_categories VALUES ('c', 'C', 'i', '#000', NULL, 0, 1, 1, 1, 1)");
    exec(assets_db(),
         "INSERT INTO assets (id, name, type, category_id, file_url, thumbnail_url, file_size, mime_type, created_at, "
         "updated_at) VALUES (?1, 'A', 'image', 'c', ?2, ?3, 1, 'image/png', 1, 1)",
         id, file_url, thumbnail);
  }
  void add_history(const std::string& id, const std::string& file_path, const std::optional<std::string>& asset_id,
                   std::optional<int64_t> deleted_at = std::nullopt) {
    exec(assets_db(),
         "INSERT INTO generation_history (id, media_type, file_path, asset_id, deleted_at, created_at, storage_root) "
         "VALUES (?1, 'image', ?2, ?3, ?4, 1, ?5)",
         id, file_path, asset_id, deleted_at, storage_root);
  }
  // Nodes given here stay in the project's own nodes_json column; add_node writes to the separate
  // project_nodes table instead.
  void add_project(const std::string& id, const std::string& nodes_json, std::optional<int64_t> deleted_at = std::nullopt) {
    exec(projects_db(),
         "INSERT INTO projects (id, name, created_at, updated_at, nodes_json, deleted_at) VALUES (?1, 'P', 1, 1, ?2, ?3)",
         id, nodes_json, deleted_at);
  }
  void add_node(const std::string& project, const std::string& node, const std::string& data_json) {
    exec(projects_db(),
         "INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES (?1, ?2, 'imageNode', ?3)",
         project, node, data_json);
  }
  void add_image_ref(const std::string& project, const std::string& path) {
    exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES (?1, ?2)", project, path);
  }
  // The size is whatever the caller says, not measured from a file, and every row gets the same
  // hash 'm'.
  void add_registry(const std::string& id, const std::string& file_path, int64_t size = 0,
                    const std::string& hint = "") {
    exec(projects_db(),
         "INSERT INTO image_assets (asset_id, file_path, md5_hash, file_size, created_at, source_hint) "
         "VALUES (?1, ?2, 'm', ?3, 1, ?4)",
         id, file_path, size, hint);
  }
  // A file of `bytes` under the storage root; answers its path.
  std::string stored(const std::string& relative, std::string_view bytes = "x") {
    write_file(in_storage(relative), bytes);
    return in_storage(relative);
  }
};

}  // namespace vz::test
