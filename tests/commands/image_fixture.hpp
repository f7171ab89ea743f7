// Shared set-up of the image command tests: a temporary HOME whose storage root,
// application data folder and temporary folder exist, an application handle,
// and a loopback HTTP server that serves fixed answers.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "commands/storage_config.hpp"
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
