// The running application: its context (permission set, updater settings),
// the window, the channel, the scopes, and the routing of every invocation
// that arrives on the channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/permissions.hpp"
#include "core/binding.hpp"
#include "platform/app_handle.hpp"
#include "platform/channel.hpp"
#include "platform/path_scope.hpp"
#include "platform/updater.hpp"
#include "platform/window.hpp"

namespace vz {

// Built once at start-up on the context thread; read-only afterwards.
struct AppContext {
  PermissionSet permissions;
  UpdaterSettings updater;
  RgbaImage default_icon;  // 32 x 32
};

struct Application {
  AppContext context;
  AssetScope asset_scope;
  UserChosenPaths user_paths;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Channel> channel;
  AppHandle handle;
  // Set once it is known whether the desktop window shows the page.
  std::atomic<bool> in_window{false};

  // Updates found by the updater's check, by resource id, until installed.
  std::mutex updates_mutex;
  std::map<int64_t, UpdateInfo> updates;
  std::atomic<int64_t> next_resource_id{1};
  std::atomic<int64_t> next_listener_id{1};
  // The service operations' rows, made on the first service call (main thread).
  std::vector<CommandRow> services;
};

// Decides and carries out one invocation; runs on the main thread.
void route_invocation(Application& app, Invocation invocation);

}  // namespace vz
