// Shared set-up of the image command tests: a temporary HOME whose storage root,
// application data folder and temporary folder exist, an application handle,
// and a loopback HTTP server that serves fixed answers.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "projects/store.hpp"
#include "storage/config.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "support/temp_home.hpp"

namespace vz::test {

class ImageEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_root = *effective_storage_root();
    app_data = *app_data_dir();
    temp = temp_dir();
    std::filesystem::create_directories(storage_root);
    std::filesystem::create_directories(app_data);
    app.user_paths = &chosen;
  }

  struct RegistryRow {
    std::string file_path, md5_hash, mime_type, source_hint, original_path;
    int64_t file_size = 0;
  };
  // The image_assets row behind an "asset:" reference (or a bare id).
  static RegistryRow registry_row(std::string id) {
    if (id.rfind("asset:", 0) == 0) id = id.substr(6);
    auto db = open_project_store();
    EXPECT_TRUE(db) << db.error();
    auto stmt = db->query(
        "SELECT file_path, md5_hash, mime_type, source_hint, original_path, file_size FROM image_assets "
        "WHERE asset_id = ?1",
        id);
    EXPECT_TRUE(stmt) << stmt.error();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << "no registry row for " << id;
    if (!row || !*row) return {};
    return {stmt->column_text(0), stmt->column_text(1), stmt->column_text(2), stmt->column_text(3),
            stmt->column_text(4), stmt->column_int64(5)};
  }
  static int64_t registry_count() {
    auto db = open_project_store();
    if (!db->table_exists("image_assets").value_or(false)) return 0;
    return db->query_int64("SELECT COUNT(*) FROM image_assets").value_or(-1);
  }
  // Files directly inside `folder` (none when it does not exist).
  static std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The stored file behind a reference.
  std::string stored_file(const std::string& reference) const { return in_storage(registry_row(reference).file_path); }

  // Runs `fn` with the process's current folder set to `folder`.
  template <class F>
  static auto in_current_folder(const std::string& folder, F&& fn) {
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    auto result = fn();
    std::filesystem::current_path(previous);
    return result;
  }

  // A path under the storage root.
  [[nodiscard]] std::string in_storage(const std::string& relative) const { return storage_root + "/" + relative; }
  // A path under HOME outside every root.
  [[nodiscard]] std::string outside(const std::string& relative) const { return home.path("home/outside/" + relative); }

  TempHome home;
  std::string storage_root;
  std::string app_data;
  std::string temp;
  UserChosenPaths chosen;
  AppHandle app;
};

// An HTTP server on 127.0.0.1 with a free port, stopped when destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vz::test
