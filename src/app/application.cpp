// The start-up sequence and the life of the running application.
#include "app/application.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ai/platform_api.hpp"
#include "app/config.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "app/logging.hpp"
#include "app/page_storage.hpp"
#include "app/reveal.hpp"
#include "app/run_app.hpp"
#include "app/web_server.hpp"
#include "chat/one_shot.hpp"
#include "chat/route.hpp"
#include "cloud/handoff_export.hpp"
#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "images/persist.hpp"
#include "media/processing.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "platform/glib_log.hpp"
#include "platform/runtime.hpp"
#include "projects/save_order.hpp"
#include "storage/config.hpp"
#include "storage/root_lease.hpp"

namespace vz {
namespace {

constexpr std::string_view T = kStartupTarget;
constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
// Held shared by every running host; see remove_work_of_killed_runs.
constexpr std::string_view kRunningHostsLockFile = "running-hosts.lock";
// Held alone by the user's window for its whole run: a served host does not start beside it on the same data,
// and without a session bus a second window learns from it that one is open.
constexpr std::string_view kWindowLockFile = "window.lock";
// Where the web view kept its storage and caches before it kept nothing: one storage file per port a run
// served on, none of which a later run could read.
constexpr std::string_view kOldWebViewFolder = "webview";

RgbaImage default_window_icon() {
  RgbaImage icon;
  icon.width = 32;
  icon.height = 32;
  icon.pixels.resize(32 * 32 * 4);
  for (size_t i = 0; i < 32 * 32; ++i) {
    icon.pixels[i * 4 + 0] = 0x3b;
    icon.pixels[i * 4 + 1] = 0x5b;
    icon.pixels[i * 4 + 2] = static_cast<char>(0xdb);
    icon.pixels[i * 4 + 3] = static_cast<char>(0xff);
  }
  return icon;
}

// Registering the updater: its settings must be usable.
Status register_updater(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return fail("updater: no endpoint configured");
  for (const auto& endpoint : settings.endpoints) {
    if (!check_update_url(endpoint, settings)) return fail("updater: endpoint must use https: " + endpoint);
  }
  return ok();
}

AppContext build_app_context() {
  AppContext context;
  context.permissions = resolve_main_capability();
  context.updater = config::updater();
  context.default_icon = default_window_icon();
  return context;
}

// Builds the context on a thread of its own with an 8 MiB stack.
bool build_context_on_thread(AppContext& out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  struct Job {
    AppContext* out;
    bool ok = false;
  } job{&out};
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        pthread_setname_np(pthread_self(), "context-build");
        *j->out = build_app_context();
        j->ok = true;
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  return job.ok;
}

// Work files of media tasks, staging folders of hand-off exports and the
// temporary files of atomic writes in the media folders that a killed run
// left are removed before this run serves anything. Every running
// host holds a shared lock on one file in the application data folder for its
// whole run; the sweep needs it exclusively, so a host started beside a live
// one leaves that host's work alone (a later start sweeps).
void remove_work_of_killed_runs() {
  auto data = app_data_dir();
  if (!data || !create_folders(*data)) return;
  const std::string lock_path = *data + "/" + std::string(kRunningHostsLockFile);
  // Kept open (and locked) until the process ends; close-on-exec keeps it from the children.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const size_t work_files = remove_leftover_media_work_files();
    const size_t staging = remove_abandoned_handoff_staging();
    const size_t temp_files = remove_leftover_temp_files();
    if (work_files + staging + temp_files > 0) {
      log::info(T, "removed what killed runs left",
                {log::number("media_work_files", static_cast<int64_t>(work_files)),
                 log::number("handoff_staging_folders", static_cast<int64_t>(staging)),
                 log::number("temporary_files", static_cast<int64_t>(temp_files))});
    }
  }
  (void)::flock(fd, LOCK_SH);
}

// The page's kept items live in the application data folder in force; each use holds the root lease as a
// command does, so a move of that folder waits for it and the next use finds the new folder.
void serve_page_storage(ChannelOptions& options) {
  options.read_page_storage = []() -> Result<std::string> {
    CommandLeaseScope scope;
    auto folder = effective_app_data_dir();
    if (!folder) return fail(folder.error());
    return read_page_storage(*folder);
  };
  options.write_page_storage = [](std::string_view body) -> Status {
    auto batch = parse_page_storage_batch(body);
    if (!batch) return fail(batch.error());
    CommandLeaseScope scope;
    auto folder = effective_app_data_dir();
    if (!folder) return fail(folder.error());
    return write_page_storage(*folder, *batch);
  };
}

void remove_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The window's lock: taken alone for the window's run (kept open until the process ends), or looked at by a
// served host, which holds nothing. False when another process holds it.
bool take_window_lock(bool for_window) {
  auto data = app_data_dir();
  if (!data || !create_folders(*data)) return true;  // nowhere to keep it: nothing to tell apart either
  const std::string path = *data + "/" + std::string(kWindowLockFile);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  const bool taken = ::flock(fd, (for_window ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  if (!taken || !for_window) ::close(fd);
  return taken;
}

enum class WindowStart { Open, Headless, AlreadyOpen };

// Opens the desktop: the user's first window goes on; a later launch asks the first to show itself and ends,
// having started nothing.
WindowStart start_desktop() {
  if (!init_desktop(std::string(config::kIdentifier), std::string(config::kProductName))) return WindowStart::Headless;
  const DesktopInstance instance = claim_desktop_instance(std::string(config::kIdentifier));
  if (instance == DesktopInstance::Raised) {
    log::info(T, "the application window is open already: it was asked to show itself");
    return WindowStart::AlreadyOpen;
  }
  if (!take_window_lock(true)) {
    // Only without a session bus: the other window cannot be asked to show itself.
    std::fprintf(stderr, "%s is open already\n", std::string(config::kProductName).c_str());
    return WindowStart::AlreadyOpen;
  }
  if (auto state = app_local_data_dir()) remove_folder(*state + "/" + std::string(kOldWebViewFolder));
  return WindowStart::Open;
}

}  // namespace

int run_app(const RunOptions& options) {
  if (!start_logging()) {
    std::cerr << "failed to set global default subscriber\n";
    return 1;
  }
  log::info(T, "Vellumora Vurevo starting");
  route_glib_log_messages();

  const WindowStart window_start = options.serve ? WindowStart::Headless : start_desktop();
  if (window_start == WindowStart::AlreadyOpen) {
    log::shutdown();
    return 0;
  }
  if (!options.serve && window_start == WindowStart::Headless) log::warn(T, "no display available, serving headless");
  if (options.serve && !take_window_lock(false)) {
    std::fprintf(stderr,
                 "%s is open in its window for this user; close it before serving the same data with --serve\n",
                 std::string(config::kProductName).c_str());
    log::shutdown();
    return 1;
  }

  auto app = std::make_unique<Application>();
  if (!build_context_on_thread(app->context)) {
    std::cerr << "the generated application context failed during its creation\n";
    std::exit(101);
  }

  remove_work_of_killed_runs();

  for (const auto& folder : config::asset_scope_folders()) app->asset_scope.allow_directory_recursive(folder);
  app->handle.asset_scope = &app->asset_scope;
  app->handle.user_paths = &app->user_paths;

  Application* raw = app.get();
  ChannelOptions channel_options;
  channel_options.port = options.port;
  channel_options.asset_scope = &app->asset_scope;
  serve_page_storage(channel_options);
  channel_options.serve_static = [raw](std::string_view path) {
    return serve_web_request(path, raw->in_window ? PageMode::Window : PageMode::Browser);
  };
  // Invocations are decided on the main thread, where plain commands run.
  channel_options.on_invoke = [raw](Invocation inv) {
    // Two saves of a project may arrive out of order; the later one waits here, off the main thread.
    wait_for_save_turn(inv.name, inv.body.json);
    auto shared = std::make_shared<Invocation>(std::move(inv));
    post_to_main([raw, shared] { route_invocation(*raw, std::move(*shared)); });
  };
  // The platform's origin is a build setting; every platform request reads it here.
  set_platform_api_origin(config::origin_setting("VZ_PLATFORM_API_ORIGIN", config::platform_api_origin()));
  set_official_chat_origins(config::origin_setting("VZ_DEEPSEEK_API_ORIGIN", config::deepseek_api_origin()),
                            config::origin_setting("VZ_ZHIPU_API_ORIGIN", config::zhipu_api_origin()));
  set_chat_model_policy_host(config::origin_setting("VZ_UPDATE_HOST", config::update_host()));
  const auto vendors = config::official_media_origin_settings();
  set_official_media_origins({config::vendor_origin(vendors[0]), config::vendor_origin(vendors[1]),
                              config::vendor_origin(vendors[2]), config::vendor_origin(vendors[3])});
  app->channel = std::make_unique<Channel>(std::move(channel_options));
  app->handle.channel = app->channel.get();
  if (auto started = app->channel->start(); !started) {
    std::cerr << "running the application failed: " << started.error() << "\n";
    return 1;
  }

  const bool desktop = window_start == WindowStart::Open;
  raw->in_window = desktop;
  WindowConfig window_config = config::main_window();
  window_config.allow_automation = desktop && options.automation;
  if (auto data = effective_app_data_dir(); desktop && data) {
    window_config.background = std::string(kept_theme_background(*data));
  }
  if (desktop) {
    WindowEvents events;
    events.on_page_load = [raw](const std::string& label) { on_main_page_load(raw->handle, label); };
    events.on_event = [raw](const std::string& event, const Json& payload) {
      if (event == "vz://drag-drop" && payload.contains("paths")) {
        for (const auto& p : payload["paths"]) {
          if (p.is_string()) raw->user_paths.add(p.get<std::string>());
        }
      }
      emit_event(raw->handle, event, payload);
    };
    events.page_hears_events = [raw] { return raw->channel->has_event_streams(); };
    events.on_closed = [] { quit_main_loop(); };
    app->window = make_desktop_window(window_config, app->channel->issue_one_time_url("/"), events);
  } else {
    app->window = make_headless_window(window_config);
    // The first line of standard output is the page's address.
    std::printf("%s\n", app->channel->issue_one_time_url("/").c_str());
    std::fflush(stdout);
  }
  app->handle.window = app->window.get();

  // The setup hook runs from the loop, before any page load or command is handled.
  post_to_main([raw] {
    if (auto setup = setup_app(raw->handle, [raw] { return register_updater(raw->context.updater); }); !setup) {
      std::cerr << "setting up the application failed: " << setup.error() << "\n";
      std::_Exit(1);
    }
  });
  // SIGINT and SIGTERM end the run like closing the window, so queued log lines are written.
  for (int signal_number : {SIGINT, SIGTERM}) {
    g_unix_signal_add(signal_number, [](gpointer) -> gboolean {
      quit_main_loop();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  run_main_loop(desktop);
  // No FFmpeg run outlives the host.
  kill_running_children();

  // No orderly stop of the server: idle keep-alive connections would hold it
  // for seconds. The log is flushed and the process ends.
  log::shutdown();
  // Worker threads may still hold references to the application: end the
  // process without unwinding them.
  std::_Exit(0);
}

}  // namespace vz
