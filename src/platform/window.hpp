// The single window "main" and what the host asks of it. Two implementations:
// a GTK + WebKitGTK desktop window, and the headless stand-in of --serve mode,
// which answers as a visible, focused, unmaximised window, cancels every
// dialog and has no clipboard. Methods may be called from any thread; the GTK
// window carries them out on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/png.hpp"
#include "core/result.hpp"

namespace vz {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1280;
  int height = 800;
  int min_width = 960;
  int min_height = 600;
  bool center = true;
  bool resizable = true;
  bool decorations = false;
  bool visible = true;
  bool drag_drop_enabled = true;
  // What the web view shows before the page paints (#rrggbb).
  std::string background = "#000000";
  // The web view may be driven by a WebDriver session (WebKitWebDriver): only when the program was started
  // for it, never otherwise.
  bool allow_automation = false;
};

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// Chosen paths, or nothing when the user cancelled.
using DialogCallback = std::function<void(std::optional<std::vector<std::string>>)>;

struct WindowSize {
  int width = 0;
  int height = 0;
};

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  [[nodiscard]] virtual bool is_headless() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_icon(const RgbaImage& icon) = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status close() = 0;
  virtual Status start_dragging() = 0;
  [[nodiscard]] virtual Result<bool> is_visible() = 0;
  [[nodiscard]] virtual Result<bool> is_maximized() = 0;
  [[nodiscard]] virtual Result<bool> is_minimized() = 0;
  [[nodiscard]] virtual Result<bool> is_focused() = 0;
  [[nodiscard]] virtual Result<WindowSize> inner_size() = 0;
  [[nodiscard]] virtual Result<double> scale_factor() = 0;

  virtual void open_file_dialog(const FileDialogOptions& options, DialogCallback done) = 0;
  virtual void save_file_dialog(const FileDialogOptions& options, DialogCallback done) = 0;
  // Message and confirmation dialogs; `done` gets whether the user confirmed.
  virtual void message_dialog(const std::string& title, const std::string& message, bool ask,
                              std::function<void(bool)> done) = 0;

  virtual Status set_clipboard_image(const RgbaImage& image) = 0;
};

// What the window reports back to the application.
struct WindowEvents {
  // A page-load event of the web view (its start or its end).
  std::function<void(const std::string& webview_label)> on_page_load;
  // File drag-and-drop and resize, as page events: name and payload.
  std::function<void(const std::string& event, const Json& payload)> on_event;
  // Whether a page hears events now. A close the desktop asks for (the window manager's close, Alt+F4) is
  // then handed to the page as "vz://close-requested", and the page closes the window after its closing work.
  std::function<bool()> page_hears_events;
  // The window was closed: the run ends.
  std::function<void()> on_closed;
};

[[nodiscard]] std::unique_ptr<MainWindow> make_headless_window(const WindowConfig& config);

// Initialises GTK; false when there is no display. `program_class` names the
// program's windows to the desktop (the X11 window class, the Wayland app id),
// which matches them to the launcher entry of that name and shows its icon;
// `application_name` is the name it shows for the program.
[[nodiscard]] bool init_desktop(const std::string& program_class, const std::string& application_name);
// Whether this process is the user's one window of the program.
enum class DesktopInstance {
  First,   // it is: later launches ask it to show itself
  Raised,  // another process is, and was asked to show and focus its window: this one ends
  Alone,   // no session bus to ask on: the caller must tell by other means
};
// Claims `application_id` (a D-Bus name) on the session bus; call after init_desktop, before the window is made.
[[nodiscard]] DesktopInstance claim_desktop_instance(const std::string& application_id);
// Creates the window (visible, as configured) with its web view; `url` is
// loaded once the event loop runs. The web view keeps nothing on disk: what the
// page keeps for later is the host's.
[[nodiscard]] std::unique_ptr<MainWindow> make_desktop_window(const WindowConfig& config, const std::string& url,
                                                              WindowEvents events);
// Runs the main event loop until quit_main_loop().
void run_main_loop(bool desktop);
void quit_main_loop();

}  // namespace vz
