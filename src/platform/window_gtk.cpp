// The desktop window: GTK 3 with a WebKitGTK 4.1 web view. Every GTK call
// happens on the main thread; methods called elsewhere are marshalled there.
// Files dragged in from outside are reported to the page as events with their
// paths, and the web view never opens them itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>

#include "core/log.hpp"
#include "platform/runtime.hpp"
#include "platform/window.hpp"
#include "platform/window_edges.hpp"
#include "platform/x11_time.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::platform::window";

// Set while run_main_loop runs and null otherwise, which quit_main_loop tests.
GMainLoop* g_loop = nullptr;
// The user's one window of the program: a later launch asks this process to show it.
GtkApplication* g_instance = nullptr;
// Set by the window's constructor and cleared when the window is destroyed, so a raise request
// outside that span finds null and does nothing.
GtkWindow* g_main_window = nullptr;

// How long a close the desktop asked for waits for the page to finish its own closing work (the open
// project's save, bounded at 10 s by the page) before the window closes anyway: a page that hangs
// cannot keep it open.
constexpr guint kPageCloseWaitMs = 12'000;

// Shows and focuses the window, as asked now (a later launch asked for it).
void raise_main_window() {
  if (g_main_window == nullptr) return;
  // Window managers may ignore a focus request that carries an old or missing time, hence the
  // explicit one.
  gtk_window_present_with_time(g_main_window, window_server_time(gtk_widget_get_window(GTK_WIDGET(g_main_window))));
}

// Gives a new reference the caller must release, or null when the image is empty or its pixel
// count does not fit: a 2 x 2 image needs exactly 16 bytes. Rows are taken as packed, width * 4
// bytes apart.
GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies the pixels, so the pixbuf does not depend on `image` afterwards. The pixbuf
  // holds its own reference to the bytes, which is why this one can be dropped.
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// The drag handlers ask this first and leave other drags to the web view. GTK knows a source
// widget just for drags begun in this process. The target list belongs to the context and is not
// freed here.
bool is_external_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

// Public methods may come from another thread and go to the main thread, either waited for
// (run_on_main) or queued (post_to_main). The static functions are GTK and WebKit callbacks on
// that thread and get the object as their user pointer, so it must stay at its address while the
// widgets can signal. Two small state machines share the members: closing (closing_, close_wait_)
// and file drags (drag_phase_, drag_inside_, leave_pending_).
class GtkMainWindow final : public MainWindow {
 public:
  GtkMainWindow(const WindowConfig& config, const std::string& url, WindowEvents events)
      : config_(config), events_(std::move(events)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // The mask makes GTK read just the minimum size; the other fields of `hints` are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window_), config.decorations ? TRUE : FALSE);
    if (config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

    // Nothing of the web view outlives the run: what the page keeps for later is the host's, and a storage
    // file per origin would pile up, one for every port a run served on.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    if (config.allow_automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    // The context and the automation flag can be given to a web view at construction alone, hence
    // g_object_new with properties instead of a later setter.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                         config.allow_automation ? TRUE : FALSE, nullptr));
    // The view keeps its own reference to the context.
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // The window and its web view show the page's background until the page paints, in both cases.
    if (GdkRGBA background; gdk_rgba_parse(&background, config.background.c_str()) != 0) {
      // Reached when the colour parses; otherwise the window and the view keep their default
      // backgrounds.
      webkit_web_view_set_background_color(view_, &background);
      gchar* color = gdk_rgba_to_string(&background);
      const std::string rule = std::string("window { background-color: ") + color + "; }";
      g_free(color);
      GtkCssProvider* css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      // The style context holds its own reference to the provider.
      g_object_unref(css);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    // Seen before the page sees them: presses and moves by the window's edges resize it.
    gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_pointer_motion), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // Without these handlers, file drags are left to the web view's own handling.
    if (config.drag_drop_enabled) {
      g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
      g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
      g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
      g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    }

    g_main_window = GTK_WINDOW(window_);
    if (config.visible) gtk_widget_show_all(window_);
    // Loading starts once the loop runs, so setup always precedes page loads.
    url_ = url;
    // Runs after the constructor has returned, when the `url` argument may be gone, so it reads
    // the member copy. The object must still exist when the loop gets to it.
    post_to_main([this] { webkit_web_view_load_uri(view_, url_.c_str()); });
  }

  const std::string& label() const override { return config_.label; }
  bool is_headless() const override { return false; }

  // Like the other methods built on run_on_main, this blocks a calling worker thread until the
  // main loop has run the work, so the loop must be running by then. On the main thread it runs at
  // once.
  Status show() override {
    return run_on_main([this] {
      gtk_widget_show_all(window_);
      return ok();
    });
  }
  Status hide() override {
    return run_on_main([this] {
      gtk_widget_hide(window_);
      return ok();
    });
  }
  Status set_focus() override {
    return run_on_main([this] {
      gtk_window_present(GTK_WINDOW(window_));
      // Presenting activates the window; the web view also needs the keyboard focus within it for
      // keys to reach the page.
      gtk_widget_grab_focus(GTK_WIDGET(view_));
      return ok();
    });
  }
  Status set_icon(const RgbaImage& icon) override {
    // Capturing the caller's image by reference works because run_on_main does not return before
    // the lambda has finished.
    return run_on_main([this, &icon]() -> Status {
      GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
      if (pixbuf == nullptr) return fail("invalid icon pixels");
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
      // The window took its own reference to the icon.
      g_object_unref(pixbuf);
      return ok();
    });
  }
  Status minimize() override {
    return run_on_main([this] {
      gtk_window_iconify(GTK_WINDOW(window_));
      return ok();
    });
  }
  Status maximize() override {
    return run_on_main([this] {
      gtk_window_maximize(GTK_WINDOW(window_));
      return ok();
    });
  }
  Status unmaximize() override {
    return run_on_main([this] {
      gtk_window_unmaximize(GTK_WINDOW(window_));
      return ok();
    });
  }
  // The page's own close, after its closing work: nothing waits any more.
  Status close() override {
    return run_on_main([this] {
      // Must be set before the delete event that gtk_window_close causes: on_delete reads it, and
      // would otherwise ask the page to close again.
      closing_ = true;
      gtk_window_close(GTK_WINDOW(window_));
      return ok();
    });
  }
  Status start_dragging() override {
    return run_on_main([this]() -> Status {
      // The request carries no pointer event, so the position is read from the device, in the root
      // coordinates that the move call expects, and the primary button is named as the one held.
      GdkDisplay* display = gdk_display_get_default();
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
      return ok();
    });
  }
  Result<bool> is_visible() override {
    return run_on_main([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != 0; });
  }
  Result<bool> is_maximized() override {
    return run_on_main([this]() -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(window_)) != 0; });
  }
  Result<bool> is_minimized() override {
    return run_on_main([this]() -> Result<bool> {
      // Null until the window is realised; it then counts as not minimised.
      GdkWindow* gdk = gtk_widget_get_window(window_);
      return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  Result<bool> is_focused() override {
    return run_on_main([this]() -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(window_)) != 0; });
  }
  Result<WindowSize> inner_size() override {
    return run_on_main([this]() -> Result<WindowSize> {
      WindowSize size;
      gtk_window_get_size(GTK_WINDOW(window_), &size.width, &size.height);
      const int scale = gtk_widget_get_scale_factor(window_);
      // GTK counts in logical pixels and this answers in device pixels: 1280 x 800 at scale factor
      // 2 gives 2560 x 1600.
      return WindowSize{size.width * scale, size.height * scale};
    });
  }
  Result<double> scale_factor() override {
    return run_on_main([this]() -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(window_)); });
  }

  // Returns at once; `done` is called later on the main thread. The options are copied into the
  // task, because the caller's may be gone when it runs.
  void open_file_dialog(const FileDialogOptions& options, DialogCallback done) override {
    post_to_main([this, options, done = std::move(done)]() mutable {
      run_chooser(options, options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                  std::move(done));
    });
  }
  void save_file_dialog(const FileDialogOptions& options, DialogCallback done) override {
    post_to_main([this, options, done = std::move(done)]() mutable {
      run_chooser(options, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(done));
    });
  }
  void message_dialog(const std::string& title, const std::string& message, bool ask,
                      std::function<void(bool)> done) override {
    post_to_main([this, title, message, ask, done = std::move(done)]() mutable {
      // The message goes in as an argument of "%s", so a percent sign in it is not read as a
      // format directive.
      GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL,
                                                 ask ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                                 ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      // The C signal carries just a pointer, so the callback moves to the heap and the response
      // handler frees it. That handler also destroys the dialog, so it runs once.
      auto* heap = new std::function<void(bool)>(std::move(done));
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer user) {
                         // Closing the dialog by Escape or by the window manager also arrives as a
                         // response, with another code than OK, and so counts as not confirmed.
                         auto* cb = static_cast<std::function<void(bool)>*>(user);
                         (*cb)(response == GTK_RESPONSE_OK);
                         delete cb;
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       heap);
      gtk_widget_show_all(dialog);
    });
  }

  Status set_clipboard_image(const RgbaImage& image) override {
    return run_on_main([&image]() -> Status {
      GdkPixbuf* pixbuf = pixbuf_from_rgba(image);
      if (pixbuf == nullptr) return fail("invalid image pixels");
      gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
      // The clipboard has taken what it needs of the pixbuf by now, so this reference can go.
      g_object_unref(pixbuf);
      return ok();
    });
  }

 private:
  // Serves both the open and the save dialog and must run on the main thread. It shows the dialog
  // without waiting; the response handler below delivers the result.
  void run_chooser(const FileDialogOptions& options, GtkFileChooserAction action, DialogCallback done) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window_), action,
                                    nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, options.multiple ? TRUE : FALSE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    for (const auto& filter : options.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      // GTK matches these patterns with regard to case, so "png" is added both as "*.png" and as
      // "*.PNG".
      for (const auto& ext : filter.extensions) {
        gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        std::string upper = ext;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        gtk_file_filter_add_pattern(f, ("*." + upper).c_str());
      }
      // The chooser takes over the new filter, so it is not released here.
      gtk_file_chooser_add_filter(fc, f);
    }
    if (options.default_path) {
      const std::string& p = *options.default_path;
      // A file to be saved need not exist yet, so its folder and name are suggested separately:
      // "/home/u/a.png" opens "/home/u" with "a.png" filled in. If the folder is missing, the name
      // is still suggested.
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* dir = g_path_get_dirname(p.c_str());
        gchar* base = g_path_get_basename(p.c_str());
        if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir);
        gtk_file_chooser_set_current_name(fc, base);
        g_free(dir);
        g_free(base);
      } else if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      } else {
        // For opening, a path that is not a folder is taken as a file to preselect.
        gtk_file_chooser_set_filename(fc, p.c_str());
      }
    }
    auto* heap = new DialogCallback(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer user) {
                       auto* cb = static_cast<DialogCallback*>(user);
                       // Stays empty for every response but ACCEPT, which is how the callback
                       // learns of a cancelled dialog.
                       std::optional<std::vector<std::string>> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         std::vector<std::string> paths;
                         // Both the list and each name in it belong to the caller, so the names
                         // are freed one by one and the list after them.
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         for (GSList* it = files; it != nullptr; it = it->next) {
                           paths.emplace_back(static_cast<char*>(it->data));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                         chosen = std::move(paths);
                       }
                       (*cb)(std::move(chosen));
                       delete cb;
                       // A native chooser is no widget and no parent owns it: this drops the
                       // reference gtk_file_chooser_native_new gave. It comes after the paths were
                       // read from it.
                       g_object_unref(d);
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // Positions are sent in device pixels: 100, 50 at scale factor 2 becomes 200, 100. A null
  // `paths` leaves the key out, as drag-over does, while an empty list is sent as an empty array.
  Json drop_payload(const std::vector<std::string>* paths, int x, int y) const {
    const int scale = gtk_widget_get_scale_factor(window_);
    Json payload = Json::object();
    if (paths != nullptr) payload["paths"] = *paths;
    payload["position"] = Json{{"x", x * scale}, {"y", y * scale}};
    return payload;
  }

  void emit(const std::string& name, Json payload) {
    if (events_.on_event) events_.on_event(name, payload);
  }

  // The edge a point of the window resizes; none while maximised (the window fills the screen then).
  std::optional<GdkWindowEdge> resize_edge(double x, double y) const {
    if (!config_.resizable || gtk_window_is_maximized(GTK_WINDOW(window_)) != 0) return std::nullopt;
    // The allocated size is in logical pixels, like the event coordinates it is compared with.
    return resize_edge_at(x, y, gtk_widget_get_allocated_width(window_), gtk_widget_get_allocated_height(window_));
  }

  // The matching cursor by an edge; moves there do not reach the page. Away from the edges the page's own
  // cursor comes back with its next change.
  static gboolean on_pointer_motion(GtkWidget* widget, GdkEventMotion* event, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    const auto edge = self->resize_edge(event->x, event->y);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (edge) {
      // The cursor is made and set when the edge changes, not on each move along it. A theme
      // without that name gives a null cursor, which resets the window to its parent's.
      if (self->cursor_edge_ != edge && gdk != nullptr) {
        GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), resize_cursor_name(*edge));
        gdk_window_set_cursor(gdk, cursor);
        if (cursor != nullptr) g_object_unref(cursor);
        self->cursor_edge_ = edge;
      }
      return TRUE;
    }
    // Done once, on the first move away from an edge. Clearing it on later moves too would wipe
    // out the cursor the page has set.
    if (self->cursor_edge_ && gdk != nullptr) gdk_window_set_cursor(gdk, nullptr);
    self->cursor_edge_.reset();
    return FALSE;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    // Double and triple presses arrive as event types of their own; these and the other buttons go
    // on to the page.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    const auto edge = self->resize_edge(event->x, event->y);
    if (!edge) return FALSE;
    // Hands the drag to the window manager, which needs root coordinates and the time of the
    // press. Returning TRUE below keeps this press from the page.
    gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }

  // A WebDriver session drives this window's web view; it makes none of its own.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, g_get_prgname());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // WebKit accepts here a view that was created as controlled by automation, which the
    // constructor sets under the same option that lets this signal arrive.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) -> WebKitWebView* {
                       return static_cast<GtkMainWindow*>(window)->view_;
                     }),
                     user);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    // The redirect and commit stages in between are not reported, so a completed load calls this
    // twice.
    if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) && self->events_.on_page_load) {
      self->events_.on_page_load(self->config_.label);
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // New windows are never opened; links that should leave the app go through the opener.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // FALSE leaves the decision to WebKit's default handling.
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    // Configure events also come when the window merely moves; comparing with the last size keeps
    // those from the page. The stored size starts at 0 x 0, so the first event is reported.
    if (event->width != self->last_width_ || event->height != self->last_height_) {
      self->last_width_ = event->width;
      self->last_height_ = event->height;
      const int scale = gtk_widget_get_scale_factor(self->window_);
      self->emit("vz://resize", Json{{"width", event->width * scale}, {"height", event->height * scale}});
    }
    // FALSE lets GTK go on with its own handling of the event.
    return FALSE;
  }

  // A close the desktop asked for goes through the page's own close when the page takes it, so the open
  // project is saved and what the page keeps is sent first, as with the title bar's close button.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    // Returning FALSE lets GTK destroy the window, which leads to on_destroy. TRUE, as below,
    // keeps it open.
    if (self->closing_) return FALSE;
    if (self->close_wait_ != 0) return TRUE;  // asked already: the page or the wait ends it
    // With no page listening there is nobody to finish the close, so the window goes right away
    // instead of waiting out the timer.
    if (!self->events_.page_hears_events || !self->events_.page_hears_events()) return FALSE;
    self->emit("vz://close-requested", Json(nullptr));
    // The timer's id doubles as the mark that a close is pending, so further close requests do not
    // ask the page again. The page normally ends the wait by calling close().
    self->close_wait_ = g_timeout_add(kPageCloseWaitMs, on_close_wait_over, self);
    return TRUE;
  }

  static gboolean on_close_wait_over(gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    // The source goes away when this returns, so its id is forgotten first; on_destroy would
    // otherwise try to remove a source that no longer exists.
    self->close_wait_ = 0;
    log::warn(kTarget, "the page did not close the window in time: closing it");
    // Without this, the delete event from the next line would ask the page once more and start
    // another wait.
    self->closing_ = true;
    gtk_window_close(GTK_WINDOW(self->window_));
    return G_SOURCE_REMOVE;
  }

  static void on_destroy(GtkWidget*, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    // A wait still running must not fire after the window is gone, since its callback would close
    // the destroyed window.
    if (self->close_wait_ != 0) g_source_remove(self->close_wait_);
    self->close_wait_ = 0;
    g_main_window = nullptr;
    if (self->events_.on_closed) self->events_.on_closed();
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    if (!is_external_file_drag(context)) return FALSE;
    // The pointer is still over the window, so a leave that waits to be reported is taken back.
    self->leave_pending_ = false;
    self->drag_x_ = x;
    self->drag_y_ = y;
    if (!self->drag_inside_) {
      self->drag_inside_ = true;
      self->drag_phase_ = DragPhase::Entering;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else {
      self->emit("vz://drag-over", self->drop_payload(nullptr, x, y));
    }
    // Tells the source that a drop would be accepted as a copy; without an answer it would treat
    // the window as no drop target.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    if (!is_external_file_drag(context) || !self->drag_inside_) return;
    // GTK sends a leave right before a drop; report it only if no drop follows.
    self->leave_pending_ = true;
    // The idle callback runs after the events at hand. If a drop came, on_drag_drop has cleared
    // leave_pending_ and set the phase to Dropping, and nothing is sent; a new motion clears the
    // flag too. Otherwise the drag really left, and drag_inside_ is reset so that the next motion
    // counts as an enter.
    g_idle_add(+[](gpointer data) -> gboolean {
                 auto* me = static_cast<GtkMainWindow*>(data);
                 if (me->leave_pending_ && me->drag_phase_ != DragPhase::Dropping) {
                   me->leave_pending_ = false;
                   me->drag_inside_ = false;
                   me->emit("vz://drag-leave", Json::object());
                 }
                 return G_SOURCE_REMOVE;
               },
               self);
    // Keeps the web view's own leave handler from running for a file drag that is handled here.
    g_signal_stop_emission_by_name(self->view_, "drag-leave");
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    if (!is_external_file_drag(context)) return FALSE;
    self->leave_pending_ = false;
    // Set before the data is requested: the phase is how on_drag_data_received tells the paths of
    // a drop from those of an enter.
    self->drag_phase_ = DragPhase::Dropping;
    self->drag_x_ = x;
    self->drag_y_ = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    // Accepts the drop; it stays open until gtk_drag_finish is called with the data in hand.
    return TRUE;
  }

  // Answers both data requests, from the first motion and from the drop. In other phases the data
  // is ignored.
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                    guint time, gpointer user) {
    auto* self = static_cast<GtkMainWindow*>(user);
    if (!is_external_file_drag(context)) return;
    // Stops the signal before the web view's own handler, which could act on the dropped files
    // itself.
    g_signal_stop_emission_by_name(self->view_, "drag-data-received");
    std::vector<std::string> paths;
    // Null when the data holds no URI list; the event then goes out with an empty path list.
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u != nullptr; ++u) {
        if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
          paths.emplace_back(file);
          g_free(file);
        }
      }
      g_strfreev(uris);
    }
    if (self->drag_phase_ == DragPhase::Dropping) {
      // Reset before the event is sent, so the next drag starts again with an enter.
      self->drag_phase_ = DragPhase::None;
      self->drag_inside_ = false;
      log::debug(kTarget, "files dropped onto the window", {log::number("count", static_cast<int64_t>(paths.size()))});
      self->emit("vz://drag-drop", self->drop_payload(&paths, self->drag_x_, self->drag_y_));
      // Reports success and asks the source not to delete anything: the dragged files stay where
      // they are.
      gtk_drag_finish(context, TRUE, FALSE, time);
    } else if (self->drag_phase_ == DragPhase::Entering) {
      // Moving on from Entering keeps further data from sending a second enter for the same drag.
      self->drag_phase_ = DragPhase::Over;
      self->emit("vz://drag-enter", self->drop_payload(&paths, self->drag_x_, self->drag_y_));
    }
  }

  // Says what requested drag data is for. A drag goes from Entering (paths requested) to Over
  // (enter reported), then to Dropping (paths requested again) and back to None. After a leave the
  // phase stays as it was, and the next first motion sets Entering.
  enum class DragPhase { None, Entering, Over, Dropping };

  WindowConfig config_;
  WindowEvents events_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string url_;
  std::optional<GdkWindowEdge> cursor_edge_;  // the resize cursor shown, if any
  // In logical pixels as GTK reports them, before the scale factor is applied.
  int last_width_ = 0;
  int last_height_ = 0;
  bool closing_ = false;  // the page's own close, or the wait for it is over: the window goes
  guint close_wait_ = 0;  // while the page closes what the desktop asked to close
  // True from the first motion of a file drag until its drop is delivered or its leave is
  // reported.
  bool drag_inside_ = false;
  // A leave was seen but not yet reported; a motion or a drop takes it back.
  bool leave_pending_ = false;
  DragPhase drag_phase_ = DragPhase::None;
  // Where the pointer last was, in logical pixels. Kept because the paths arrive later, in a
  // callback of their own.
  int drag_x_ = 0;
  int drag_y_ = 0;
};

}  // namespace

// The order matters: the program name must be set before GTK starts, and the window class after
// it, as starting GTK sets a class of its own.
bool init_desktop(const std::string& program_class, const std::string& application_name) {
  // Before GTK starts: the Wayland app id and the X11 instance name come from the program name.
  g_set_prgname(program_class.c_str());
  // Set once (GLib warns when it is set again); until then GLib answers with the program name.
  if (g_strcmp0(g_get_application_name(), program_class.c_str()) == 0) g_set_application_name(application_name.c_str());
  // Unlike gtk_init, this returns when no display can be opened instead of ending the process, so
  // the caller can react.
  if (gtk_init_check(nullptr, nullptr) == 0) return false;
  gdk_set_program_class(program_class.c_str());  // the X11 class, which GTK would capitalise
  return true;
}

DesktopInstance claim_desktop_instance(const std::string& application_id) {
  // Without a session bus there is nobody to ask; GApplication then acts as if it were alone.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return DesktopInstance::Alone;
  // The connection was fetched merely to learn whether a bus exists; registering below obtains its
  // own.
  g_object_unref(bus);
  g_instance = gtk_application_new(application_id.c_str(), static_cast<GApplicationFlags>(0));
  GError* error = nullptr;
  // Registering settles whether this process or another owns the name, so the question of being
  // remote makes sense only afterwards. A failure here is answered like a missing bus.
  if (g_application_register(G_APPLICATION(g_instance), nullptr, &error) == 0) {
    log::warn(kTarget, std::string("could not claim the application's name on the session bus: ") +
                           (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    return DesktopInstance::Alone;
  }
  if (g_application_get_is_remote(G_APPLICATION(g_instance)) != 0) {
    // In a remote instance this forwards the activation to the process that owns the name, where
    // the "activate" handler connected below raises the window.
    g_application_activate(G_APPLICATION(g_instance));
    // The request is sent without waiting: it must leave before this process ends.
    if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    return DesktopInstance::Raised;
  }
  // Connected in the owning process alone. An activation that arrives before the window exists is
  // harmless, because raise_main_window then finds no window.
  g_signal_connect(g_instance, "activate", G_CALLBACK(+[](GApplication*, gpointer) { raise_main_window(); }), nullptr);
  return DesktopInstance::First;
}

// The constructor calls GTK directly rather than through run_on_main, so this must be called on
// the main thread, after init_desktop has succeeded.
std::unique_ptr<MainWindow> make_desktop_window(const WindowConfig& config, const std::string& url,
                                                WindowEvents events) {
  return std::make_unique<GtkMainWindow>(config, url, std::move(events));
}

void run_main_loop(bool) {
  g_loop = g_main_loop_new(g_main_context_default(), FALSE);
  // Blocks until quit_main_loop's task has run.
  g_main_loop_run(g_loop);
  g_main_loop_unref(g_loop);
  // Cleared so that a quit task that runs later does not touch the released loop.
  g_loop = nullptr;
}

void quit_main_loop() {
  // Queued rather than done directly, so it may be called from another thread and g_loop is read
  // on the main thread. A request made before the loop starts takes effect once it runs.
  post_to_main([] {
    if (g_loop != nullptr) g_main_loop_quit(g_loop);
  });
}

}  // namespace vz
