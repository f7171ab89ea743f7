// The framework services the page reaches as "plugin:<service>|<operation>":
// window control, events, paths, dialogs, the opener and the updater, plus the
// application queries. Only operations the permission set grants get here.
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "app/application.hpp"
#include "app/config.hpp"
#include "app/dispatcher.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/opener.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::services";

using Operation = std::function<void(Application&, Invocation&)>;

template <class T>
Result<T> arg_of(const Invocation& inv, std::string_view key) {
  return binding_detail::read_arg<T>(inv.body, inv.name, key);
}

template <class T>
void answer(Invocation& inv, const Result<T>& result) {
  if (!result) {
    inv.responder.error(result.error());
  } else if constexpr (std::is_void_v<T>) {
    inv.responder.ok(nullptr);
  } else {
    inv.responder.ok(Codec<T>::encode(*result));
  }
}

Operation window_status(Status (MainWindow::*method)()) {
  return [method](Application& app, Invocation& inv) { answer(inv, ((*app.window).*method)()); };
}

Operation window_query(Result<bool> (MainWindow::*method)()) {
  return [method](Application& app, Invocation& inv) { answer(inv, ((*app.window).*method)()); };
}

Operation constant(Json value) {
  return [value](Application&, Invocation& inv) { inv.responder.ok(value); };
}

FileDialogOptions dialog_options(const Invocation& inv) {
  FileDialogOptions options;
  const Json* o = nullptr;
  if (inv.body.json.is_object() && inv.body.json.contains("options") && inv.body.json["options"].is_object()) {
    o = &inv.body.json["options"];
  }
  if (o == nullptr) return options;
  if (o->contains("title") && (*o)["title"].is_string()) options.title = (*o)["title"].get<std::string>();
  if (o->contains("defaultPath") && (*o)["defaultPath"].is_string()) {
    options.default_path = (*o)["defaultPath"].get<std::string>();
  }
  if (o->contains("multiple") && (*o)["multiple"].is_boolean()) options.multiple = (*o)["multiple"].get<bool>();
  if (o->contains("directory") && (*o)["directory"].is_boolean()) options.directory = (*o)["directory"].get<bool>();
  if (o->contains("filters") && (*o)["filters"].is_array()) {
    for (const auto& f : (*o)["filters"]) {
      if (!f.is_object()) continue;
      DialogFilter filter;
      if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& e : f["extensions"]) {
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

// Dialog answers: the chosen paths join the paths the host may read this run.
void open_dialog(Application& app, Invocation& inv) {
  const FileDialogOptions options = dialog_options(inv);
  auto responder = std::make_shared<Responder>(std::move(inv.responder));
  app.window->open_file_dialog(options, [&app, responder, multiple = options.multiple](auto chosen) {
    if (!chosen || chosen->empty()) return responder->ok(nullptr);
    for (const auto& p : *chosen) app.user_paths.add(p);
    if (multiple) return responder->ok(*chosen);
    responder->ok(chosen->front());
  });
}

void save_dialog(Application& app, Invocation& inv) {
  const FileDialogOptions options = dialog_options(inv);
  auto responder = std::make_shared<Responder>(std::move(inv.responder));
  app.window->save_file_dialog(options, [&app, responder](auto chosen) {
    if (!chosen || chosen->empty()) return responder->ok(nullptr);
    app.user_paths.add(chosen->front());
    responder->ok(chosen->front());
  });
}

void message_dialog(Application& app, Invocation& inv, bool ask) {
  auto message = arg_of<std::optional<std::string>>(inv, "message");
  auto title = arg_of<std::optional<std::string>>(inv, "title");
  auto responder = std::make_shared<Responder>(std::move(inv.responder));
  app.window->message_dialog(title && *title ? **title : "", message && *message ? **message : "", ask,
                             [responder, ask](bool confirmed) {
                               if (ask) return responder->ok(confirmed);
                               responder->ok(nullptr);
                             });
}

void open_url(Application& app, Invocation& inv) {
  auto url = arg_of<std::string>(inv, "url");
  if (!url) return inv.responder.error(url.error());
  auto with = arg_of<std::optional<std::string>>(inv, "with");
  if (!opener_scope_allows(app.context.permissions, *url)) {
    std::string text = "Not allowed to open url " + *url;
    if (with && *with) text += " with " + **with;
    return inv.responder.error(text);
  }
  answer(inv, open_url_with_default_handler(*url));
}

void reveal_item(Application&, Invocation& inv) {
  auto path = arg_of<std::string>(inv, "path");
  if (!path) return inv.responder.error(path.error());
  answer(inv, reveal_item_in_dir(*path));
}

void path_join(Application&, Invocation& inv) {
  auto paths = arg_of<std::vector<std::string>>(inv, "paths");
  if (!paths) return inv.responder.error(paths.error());
  std::filesystem::path joined;
  for (const auto& p : *paths) joined /= p;
  inv.responder.ok(joined.lexically_normal().string());
}

template <class F>
Operation path_op(F f) {
  return [f](Application&, Invocation& inv) {
    auto path = arg_of<std::string>(inv, "path");
    if (!path) return inv.responder.error(path.error());
    inv.responder.ok(f(std::filesystem::path(*path)));
  };
}

void event_listen(Application& app, Invocation& inv) {
  auto handler = arg_of<std::optional<int64_t>>(inv, "handler");
  inv.responder.ok(handler && *handler ? **handler : app.next_listener_id.fetch_add(1));
}

void event_emit(Application& app, Invocation& inv) {
  auto event = arg_of<std::string>(inv, "event");
  if (!event) return inv.responder.error(event.error());
  Json payload = nullptr;
  if (inv.body.json.is_object() && inv.body.json.contains("payload")) payload = inv.body.json["payload"];
  emit_event(app.handle, *event, payload);
  inv.responder.ok(nullptr);
}

void updater_check(Application& app, Invocation& inv) {
  auto task = std::make_shared<Invocation>(std::move(inv));
  spawn([&app, task] {
    auto found = check_for_update(app.context.updater, default_http_client());
    if (!found) return task->responder.error(found.error());
    if (!*found) return task->responder.ok(nullptr);
    const int64_t rid = app.next_resource_id.fetch_add(1);
    Json answer = Json::object();
    answer["rid"] = rid;
    answer["currentVersion"] = (*found)->current_version;
    answer["version"] = (*found)->version;
    answer["date"] = (*found)->date.empty() ? Json(nullptr) : Json((*found)->date);
    answer["body"] = (*found)->body.empty() ? Json(nullptr) : Json((*found)->body);
    answer["rawJson"] = (*found)->raw;
    {
      std::lock_guard lock(app.updates_mutex);
      app.updates[rid] = std::move(**found);
    }
    task->responder.ok(std::move(answer));
  });
}

void updater_install(Application& app, Invocation& inv) {
  auto rid = arg_of<int64_t>(inv, "rid");
  if (!rid) return inv.responder.error(rid.error());
  std::optional<UpdateInfo> update;
  {
    std::lock_guard lock(app.updates_mutex);
    if (auto it = app.updates.find(*rid); it != app.updates.end()) update = it->second;
  }
  if (!update) return inv.responder.error("no pending update with id " + std::to_string(*rid));
  auto task = std::make_shared<Invocation>(std::move(inv));
  spawn([&app, task, update = std::move(*update), id = *rid] {
    auto exe = current_executable_path();
    if (!exe) return task->responder.error(exe.error());
    const auto progress = [&app, id](const Json& event) {
      Json payload = event;
      payload["rid"] = id;
      emit_event(app.handle, "vz://updater-progress", payload);
    };
    auto installed = download_and_install(update, app.context.updater, default_http_client(), progress, *exe);
    if (!installed) {
      log::warn(kTarget, "update install failed", {log::text("error", installed.error())});
      return task->responder.error(installed.error());
    }
    task->responder.ok(nullptr);
  });
}

void unsupported(Application&, Invocation& inv) {
  inv.responder.error("operation " + inv.name + " is not supported on this platform");
}

const std::unordered_map<std::string, Operation>& operations() {
  static const auto* table = new std::unordered_map<std::string, Operation>{
      {"plugin:window|minimize", window_status(&MainWindow::minimize)},
      {"plugin:window|maximize", window_status(&MainWindow::maximize)},
      {"plugin:window|unmaximize", window_status(&MainWindow::unmaximize)},
      {"plugin:window|close", window_status(&MainWindow::close)},
      {"plugin:window|start_dragging", window_status(&MainWindow::start_dragging)},
      {"plugin:window|is_maximized", window_query(&MainWindow::is_maximized)},
      {"plugin:window|is_minimized", window_query(&MainWindow::is_minimized)},
      {"plugin:window|is_visible", window_query(&MainWindow::is_visible)},
      {"plugin:window|is_focused", window_query(&MainWindow::is_focused)},
      {"plugin:window|internal_toggle_maximize",
       [](Application& app, Invocation& inv) {
         auto maximized = app.window->is_maximized();
         if (!maximized) return inv.responder.error(maximized.error());
         answer(inv, *maximized ? app.window->unmaximize() : app.window->maximize());
       }},
      {"plugin:window|inner_size",
       [](Application& app, Invocation& inv) {
         auto size = app.window->inner_size();
         if (!size) return inv.responder.error(size.error());
         inv.responder.ok(Json{{"width", size->width}, {"height", size->height}});
       }},
      {"plugin:window|scale_factor", [](Application& app, Invocation& inv) { answer(inv, app.window->scale_factor()); }},
      {"plugin:window|is_fullscreen", constant(false)},
      {"plugin:window|is_decorated", constant(false)},
      {"plugin:window|is_resizable", constant(true)},
      {"plugin:window|is_maximizable", constant(true)},
      {"plugin:window|is_minimizable", constant(true)},
      {"plugin:window|is_closable", constant(true)},
      {"plugin:window|is_enabled", constant(true)},
      {"plugin:window|is_always_on_top", constant(false)},
      {"plugin:window|title", constant(std::string(config::kProductName))},
      {"plugin:window|get_all_windows", constant(Json::array({"main"}))},
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", constant(nullptr)},
      {"plugin:event|emit", event_emit},
      {"plugin:event|emit_to", event_emit},
      {"plugin:path|join", path_join},
      {"plugin:path|dirname", path_op([](const std::filesystem::path& p) { return p.parent_path().string(); })},
      {"plugin:path|basename", path_op([](const std::filesystem::path& p) { return p.filename().string(); })},
      {"plugin:path|extname", path_op([](const std::filesystem::path& p) {
         const std::string ext = p.extension().string();
         return ext.empty() ? ext : ext.substr(1);
       })},
      {"plugin:path|is_absolute", path_op([](const std::filesystem::path& p) { return p.is_absolute(); })},
      {"plugin:path|normalize", path_op([](const std::filesystem::path& p) { return p.lexically_normal().string(); })},
      {"plugin:dialog|open", open_dialog},
      {"plugin:dialog|save", save_dialog},
      {"plugin:dialog|message", [](Application& app, Invocation& inv) { message_dialog(app, inv, false); }},
      {"plugin:dialog|ask", [](Application& app, Invocation& inv) { message_dialog(app, inv, true); }},
      {"plugin:dialog|confirm", [](Application& app, Invocation& inv) { message_dialog(app, inv, true); }},
      {"plugin:opener|open_url", open_url},
      {"plugin:opener|reveal_item_in_dir", reveal_item},
      {"plugin:updater|check", updater_check},
      {"plugin:updater|download_and_install", updater_install},
      {"plugin:app|version", constant(std::string(config::kVersion))},
      {"plugin:app|name", constant(std::string(config::kProductName))},
      {"plugin:app|identifier", constant(std::string(config::kIdentifier))},
      {"plugin:app|bundle_type", constant(nullptr)},
      {"plugin:app|supports_multiple_windows", constant(false)},
      {"plugin:app|register_listener", constant(nullptr)},
      {"plugin:app|remove_listener", constant(nullptr)},
      {"plugin:resources|close", constant(nullptr)},
      {"plugin:webview|internal_toggle_devtools", constant(nullptr)},
  };
  return *table;
}

}  // namespace

void run_service_operation(Application& app, Invocation& inv) {
  const auto& table = operations();
  auto it = table.find(inv.name);
  if (it == table.end()) return unsupported(app, inv);
  it->second(app, inv);
}

void route_invocation(Application& app, Invocation invocation) {
  if (starts_with(invocation.name, "plugin:")) {
    if (!permits(app.context.permissions, invocation.name, config::kMainWindowLabel, true)) {
      return invocation.responder.error(not_allowed_by_acl(invocation.name));
    }
    return run_service_operation(app, invocation);
  }
  if (!dispatch_app_command(app.handle, invocation)) {
    invocation.responder.error("Command " + invocation.name + " not found");
  }
}

}  // namespace vz
