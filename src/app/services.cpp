// The framework services the page reaches as "plugin:<service>|<operation>":
// window control, events, paths, dialogs, the opener and the updater, plus the
// application queries. They are ordinary command rows; only operations the
// permission set grants get here.
#include <filesystem>
#include <future>
#include <memory>

#include "app/application.hpp"
#include "app/config.hpp"
#include "app/dispatcher.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/opener.hpp"
#include "platform/runtime.hpp"

namespace vz {

// The page's dialog options. Read leniently: a member of another type, or
// options that are not an object, leave the defaults in place.
template <>
struct Codec<FileDialogOptions> {
  // This is the text that names the wanted type. The decode below has no failing return of its
  // own, so bad options do not reject a call through this codec.
  static constexpr std::string_view expected() { return "dialog options"; }
  // Takes each member by itself: {"title": 5, "multiple": true} keeps the default title and still
  // sets multiple.
  static Result<FileDialogOptions> decode(const Json& o) {
    FileDialogOptions options;
    if (!o.is_object()) return options;
    // The contains test has to come first, because indexing a const JSON object with a missing key
    // is undefined behaviour.
    if (o.contains("title") && o["title"].is_string()) options.title = o["title"].get<std::string>();
    if (o.contains("defaultPath") && o["defaultPath"].is_string()) {
      options.default_path = o["defaultPath"].get<std::string>();
    }
    if (o.contains("multiple") && o["multiple"].is_boolean()) options.multiple = o["multiple"].get<bool>();
    if (o.contains("directory") && o["directory"].is_boolean()) options.directory = o["directory"].get<bool>();
    if (o.contains("filters") && o["filters"].is_array()) {
      for (const auto& f : o["filters"]) {
        // A filter entry that is not an object is skipped and the rest are still read.
        if (!f.is_object()) continue;
        DialogFilter filter;
        if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
        if (f.contains("extensions") && f["extensions"].is_array()) {
          for (const auto& e : f["extensions"]) {
            // Extensions that are not strings are dropped one by one: {"name": 5, "extensions":
            // ["png", 7]} becomes a filter with its default name and the single extension "png".
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
          }
        }
        // Added even when the name or the extensions were missing or had the wrong type, so the
        // platform side can receive a filter with defaults in it.
        options.filters.push_back(std::move(filter));
      }
    }
    return options;
  }
};

namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::services";

using OptionalJson = std::optional<Json>;
using Chosen = std::optional<std::vector<std::string>>;

// A value the page may send in any form: used when it has the right type.
std::optional<std::string> text_or_none(const OptionalJson& value) {
  // A number, an object or null counts the same as no value, so callers choose the fallback and a
  // badly typed argument does not fail the call.
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// Wraps a window method that reports success or failure. The row keeps a reference to `app` and
// follows app.window at each call, not when the row is built, so `app` must outlive the row and
// the window must exist by the time the page calls.
CommandRow window_status(std::string_view name, Application& app, Status (MainWindow::*method)()) {
  return plain(name, [&app, method] { return ((*app.window).*method)(); });
}

// The same wrapper for methods that answer yes or no; a failed query reaches the binding as an
// error and not as false.
CommandRow window_query(std::string_view name, Application& app, Result<bool> (MainWindow::*method)()) {
  return plain(name, [&app, method] { return ((*app.window).*method)(); });
}

// Answers the same value at each call without asking the window. It serves facts fixed for this
// host, and operations the page may call but that need no work here, which answer null.
CommandRow constant(std::string_view name, Json value) {
  return plain(name, [value] { return value; });
}

// Reads the "path" argument as text and hands it to `f` as a filesystem path. The functions given
// to it below work on the text of the path alone and do not look at the disk, so the path need not
// exist.
template <class F>
CommandRow path_op(std::string_view name, F f) {
  return plain(name, [f](const std::string& path) { return f(std::filesystem::path(path)); }, arg<std::string>("path"));
}

// Waits on the worker for the window's answer; a dialog dropped without an
// answer ends the wait with an error.
template <class T, class Start>
T wait_for_dialog(Start start) {
  // The promise is shared because std::promise cannot be copied, while the callback that holds it
  // may have to be.
  auto answered = std::make_shared<std::promise<T>>();
  auto future = answered->get_future();
  // The callback may run on another thread, and it must run at most once: setting a promise a
  // second time throws.
  start([answered](T value) { answered->set_value(std::move(value)); });
  // Blocks the calling thread until the callback has run, which is why the dialog rows are
  // registered as async.
  return future.get();
}

// Dialog answers: the chosen paths join the paths the host may read this run.
Json open_dialog(Application& app, const std::optional<FileDialogOptions>& given) {
  // A call without options gets the same defaults as a call with an empty options object.
  const FileDialogOptions options = given.value_or(FileDialogOptions{});
  // Capturing by reference is sound because the wait does not return before the answer is in, so
  // `options` outlives the call that uses it.
  const Chosen chosen = wait_for_dialog<Chosen>([&](auto done) { app.window->open_file_dialog(options, done); });
  // A cancelled dialog and an empty choice both answer null, and no path is added.
  if (!chosen || chosen->empty()) return nullptr;
  // Done before the answer goes back, so the page can use a chosen path in its very next command.
  for (const auto& p : *chosen) app.user_paths.add(p);
  // The shape of the answer follows the request and not the number of files: with multiple set,
  // one chosen file still comes back as an array of one; otherwise it is a plain string.
  if (options.multiple) return *chosen;
  return chosen->front();
}

// Works like open_dialog, but a save names one target: the first path alone is added and returned,
// as a string.
Json save_dialog(Application& app, const std::optional<FileDialogOptions>& given) {
  const FileDialogOptions options = given.value_or(FileDialogOptions{});
  const Chosen chosen = wait_for_dialog<Chosen>([&](auto done) { app.window->save_file_dialog(options, done); });
  if (!chosen || chosen->empty()) return nullptr;
  app.user_paths.add(chosen->front());
  return chosen->front();
}

// Serves both kinds of message box. With `ask` the user's choice is the answer; without it the
// call still waits for the box to close and then answers null, so the page can await either kind.
CommandRow message_dialog(std::string_view name, Application& app, bool ask) {
  return async(
      name,
      [&app, ask](const OptionalJson& message, const OptionalJson& title) -> Json {
        const bool confirmed = wait_for_dialog<bool>([&](auto done) {
          // A missing or badly typed title or message is shown as empty text and does not fail the
          // call.
          app.window->message_dialog(text_or_none(title).value_or(""), text_or_none(message).value_or(""), ask, done);
        });
        if (ask) return confirmed;
        return nullptr;
      },
      arg<OptionalJson>("message"), arg<OptionalJson>("title"));
}

// Checks the address against the permission set before anything is started. `with` appears in the
// refusal text alone; it does not choose the program, since an allowed address goes to the default
// handler.
Status open_url(Application& app, const std::string& url, const OptionalJson& with) {
  if (!opener_scope_allows(app.context.permissions, url)) {
    std::string text = "Not allowed to open url " + url;
    if (auto program = text_or_none(with)) text += " with " + *program;
    return fail(text);
  }
  return open_url_with_default_handler(url);
}

// The page opens its download folders with this: only a folder that exists is opened, never a file
// (which would run whatever handles its type).
Status open_path(const std::string& path, const OptionalJson& with) {
  // The tests run from cheap to costly: empty and relative paths are refused before the disk is
  // asked. A relative path would otherwise depend on the host's current directory.
  if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::is_directory(path)) {
    std::string text = "Not allowed to open path " + path;
    if (auto program = text_or_none(with)) text += " with " + *program;
    return fail(text);
  }
  return open_folder_with_default_handler(path);
}

// Joins by the rules of std::filesystem: an absolute piece replaces what came before it, so "/a"
// and "/b" give "/b". The result is then normalised as text, so "a", "..", "b" give "b", and an
// empty list gives an empty string.
std::string path_join(const std::vector<std::string>& paths) {
  std::filesystem::path joined;
  for (const auto& p : paths) joined /= p;
  return joined.lexically_normal().string();
}

// Answers the id that names the listener. A handler the page sent as an integer is its own id;
// without one, or with a value that does not decode, a fresh number is drawn from the shared
// counter. Nothing is recorded here, which fits unlisten being a constant null.
int64_t event_listen(Application& app, const OptionalJson& handler) {
  if (handler) {
    if (auto id = decode_json<int64_t>(*handler); id) return *id;
  }
  return app.next_listener_id.fetch_add(1);
}

// Serves both emit and emit_to. Neither row reads a target, so the two behave alike, and an event
// without a payload is sent with null.
void event_emit(Application& app, const std::string& event, const OptionalJson& payload) {
  emit_event(app.handle, event, payload.value_or(Json(nullptr)));
}

// Has three outcomes: an error when the check fails, null when there is no update, and otherwise
// an object whose "rid" the page passes to download_and_install. The update itself stays in
// app.updates under that id.
Result<Json> updater_check(Application& app) {
  auto found = check_for_update(app.context.updater, default_http_client());
  if (!found) return fail(found.error());
  if (!*found) return Json(nullptr);
  // Each found update gets an id of its own, so a second check does not replace the entry of an
  // earlier one.
  const int64_t rid = app.next_resource_id.fetch_add(1);
  Json answer = Json::object();
  answer["rid"] = rid;
  answer["currentVersion"] = (*found)->current_version;
  answer["version"] = (*found)->version;
  // Empty date and notes are sent as null, so the page can tell "not given" by one test.
  answer["date"] = (*found)->date.empty() ? Json(nullptr) : Json((*found)->date);
  answer["body"] = (*found)->body.empty() ? Json(nullptr) : Json((*found)->body);
  answer["rawJson"] = (*found)->raw;
  {
    // The lock covers the map alone, not the network request above. The move comes last because
    // the answer still reads the fields of the update.
    std::lock_guard lock(app.updates_mutex);
    app.updates[rid] = std::move(**found);
  }
  return answer;
}

// Installs an update that updater_check stored earlier in this run; an id it did not hand out is
// refused before any download.
Status updater_install(Application& app, int64_t rid) {
  std::optional<UpdateInfo> update;
  {
    std::lock_guard lock(app.updates_mutex);
    // Copied out so that the lock is not held during the download. The entry stays in the map, so
    // the page can try again with the same id after a failure.
    if (auto it = app.updates.find(rid); it != app.updates.end()) update = it->second;
  }
  if (!update) return fail("no pending update with id " + std::to_string(rid));
  auto exe = current_executable_path();
  if (!exe) return fail(exe.error());
  // Adds the id to each progress event, so the page can match it to the install it started.
  const auto progress = [&app, rid](const Json& event) {
    Json payload = event;
    payload["rid"] = rid;
    emit_event(app.handle, "vz://updater-progress", payload);
  };
  auto installed = download_and_install(*update, app.context.updater, default_http_client(), progress, *exe);
  if (!installed) {
    // The failure is logged here and also returned to the page.
    log::warn(kTarget, "update install failed", {log::text("error", installed.error())});
    return installed;
  }
  return ok();
}

// The rows of the service operations ("plugin:<service>|<operation>"), bound to `app`.
std::vector<CommandRow> service_commands(Application& app) {
  using W = MainWindow;
  using S = std::string;
  // The trailing return type keeps the binding's check for a handle-first body a plain "no".
  auto with_app = [&app](auto body) {
    // Puts `app` in front of the page's arguments, so a free function taking Application& first
    // can be bound like one that takes the page's arguments alone.
    return [&app, body](auto&&... values) -> decltype(body(app, std::forward<decltype(values)>(values)...)) {
      return body(app, std::forward<decltype(values)>(values)...);
    };
  };
  // Gives the extension without its dot: "a.tar.gz" gives "gz", while "notes" and ".bashrc" give
  // an empty string.
  const auto extension = [](const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    return ext.empty() ? ext : ext.substr(1);
  };
  // The names must match what the page calls letter for letter, since route_invocation compares
  // them whole. Each arg names the page's argument, in the order of the function's parameters.
  return {
      window_status("plugin:window|minimize", app, &W::minimize),
      window_status("plugin:window|maximize", app, &W::maximize),
      window_status("plugin:window|unmaximize", app, &W::unmaximize),
      window_status("plugin:window|close", app, &W::close),
      window_status("plugin:window|start_dragging", app, &W::start_dragging),
      window_query("plugin:window|is_maximized", app, &W::is_maximized),
      window_query("plugin:window|is_minimized", app, &W::is_minimized),
      window_query("plugin:window|is_visible", app, &W::is_visible),
      window_query("plugin:window|is_focused", app, &W::is_focused),
      plain("plugin:window|internal_toggle_maximize",
            [&app]() -> Status {
              // The state is read at each call and not remembered, because the user can also
              // maximise the window by other means. If it cannot be read, the window is left as it
              // is.
              auto maximized = app.window->is_maximized();
              if (!maximized) return fail(maximized.error());
              return *maximized ? app.window->unmaximize() : app.window->maximize();
            }),
      plain("plugin:window|inner_size",
            [&app]() -> Result<Json> {
              auto size = app.window->inner_size();
              if (!size) return fail(size.error());
              return Json{{"width", size->width}, {"height", size->height}};
            }),
      plain("plugin:window|scale_factor", [&app] { return app.window->scale_factor(); }),
      constant("plugin:window|is_fullscreen", false),
      constant("plugin:window|is_decorated", false),
      constant("plugin:window|is_resizable", true),
      constant("plugin:window|is_maximizable", true),
      constant("plugin:window|is_minimizable", true),
      constant("plugin:window|is_closable", true),
      constant("plugin:window|is_enabled", true),
      constant("plugin:window|is_always_on_top", false),
      constant("plugin:window|title", std::string(config::kProductName)),
      constant("plugin:window|get_all_windows", Json::array({"main"})),
      plain("plugin:event|listen", with_app(event_listen), arg<OptionalJson>("handler")),
      constant("plugin:event|unlisten", nullptr),
      plain("plugin:event|emit", with_app(event_emit), arg<S>("event"), arg<OptionalJson>("payload")),
      plain("plugin:event|emit_to", with_app(event_emit), arg<S>("event"), arg<OptionalJson>("payload")),
      plain("plugin:path|join", path_join, arg<std::vector<S>>("paths")),
      path_op("plugin:path|dirname", [](const std::filesystem::path& p) { return p.parent_path().string(); }),
      path_op("plugin:path|basename", [](const std::filesystem::path& p) { return p.filename().string(); }),
      path_op("plugin:path|extname", extension),
      path_op("plugin:path|is_absolute", [](const std::filesystem::path& p) { return p.is_absolute(); }),
      path_op("plugin:path|normalize", [](const std::filesystem::path& p) { return p.lexically_normal().string(); }),
      async("plugin:dialog|open", with_app(open_dialog), arg<std::optional<FileDialogOptions>>("options")),
      async("plugin:dialog|save", with_app(save_dialog), arg<std::optional<FileDialogOptions>>("options")),
      message_dialog("plugin:dialog|message", app, false),
      message_dialog("plugin:dialog|ask", app, true),
      message_dialog("plugin:dialog|confirm", app, true),
      plain("plugin:opener|open_url", with_app(open_url), arg<S>("url"), arg<OptionalJson>("with")),
      plain("plugin:opener|reveal_item_in_dir", reveal_item_in_dir, arg<S>("path")),
      plain("plugin:opener|open_path", open_path, arg<S>("path"), arg<OptionalJson>("with")),
      async("plugin:updater|check", with_app(updater_check)),
      async("plugin:updater|download_and_install", with_app(updater_install), arg<int64_t>("rid")),
      constant("plugin:app|version", std::string(config::kVersion)),
      constant("plugin:app|name", std::string(config::kProductName)),
      constant("plugin:app|identifier", std::string(config::kIdentifier)),
      constant("plugin:app|bundle_type", nullptr),
      constant("plugin:app|supports_multiple_windows", false),
      constant("plugin:app|register_listener", nullptr),
      constant("plugin:app|remove_listener", nullptr),
      constant("plugin:resources|close", nullptr),
      constant("plugin:webview|internal_toggle_devtools", nullptr),
  };
}

}  // namespace

// Every call that gets here takes one of two ways: names starting with "plugin:" are checked
// against the permission set and looked up in the service rows, and other names go to the
// application's own commands. A name with no match is answered with an error, so the page is not
// left waiting.
void route_invocation(Application& app, Invocation invocation) {
  if (starts_with(invocation.name, "plugin:")) {
    // Checked before the lookup, so a refused name gets the same answer whether or not a row
    // exists for it.
    if (!permits(app.context.permissions, invocation.name, config::kMainWindowLabel, true)) {
      return invocation.responder.error(not_allowed_by_acl(invocation.name));
    }
    // The rows are built at the first permitted service call and kept in `app`, whose reference
    // they hold.
    if (app.services.empty()) app.services = service_commands(app);
    for (const CommandRow& row : app.services) {
      if (row.name == invocation.name) return dispatch_command_row(row, app.handle, invocation);
    }
    // Reached when the permission set grants an operation that has no row above.
    return invocation.responder.error("operation " + invocation.name + " is not supported on this platform");
  }
  if (!dispatch_app_command(app.handle, invocation)) {
    invocation.responder.error("Command " + invocation.name + " not found");
  }
}

}  // namespace vz
