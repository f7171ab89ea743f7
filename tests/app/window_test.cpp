// The desktop window under a private X server: it appears undecorated at
// 1280 x 800 once the page is ready, and 3.5 s after setup when the page never
// reports anything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "app/config.hpp"
#include "app/reveal.hpp"
#include "core/time.hpp"
#include "platform/path_scope.hpp"
#include "platform/runtime.hpp"
#include "platform/window.hpp"
#include "support/host_process.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> find_window(const std::string& display) {
  auto found = test::x_tool(display, "xdotool", {"search", "--onlyvisible", "--name", "^Vellumora Vurevo$"});
  if (!found || found->empty()) return std::nullopt;
  return found->substr(0, found->find('\n'));
}

TEST(DesktopWindow, AppearsUndecoratedAt1280x800WhenThePageIsReady) {
  test::Xvfb x;
  if (!x.running()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempHome home;
  const std::string log_file =
      home.path("tmp") + "/vellumora-zezaze/logs/storyboard.log." + utc_date_of_ms(now_millis());
  // The desktop mode prints nothing; HostProcess is for --serve, so start it by hand.
  const std::string command = "DISPLAY=" + x.display() + " HOME=" + home.path("home") + " TMPDIR=" +
                              home.path("tmp") + " exec " + VZ_HOST_BINARY + " >/dev/null 2>'" + home.path("host-errors.txt") + "'";
  // The host's errors go to a file shown when it never appears; the guard ends it if the test stops half-way.
  test::ShellChild host(command);
  ASSERT_TRUE(host.started());
  std::optional<std::string> window;
  ASSERT_TRUE(test::eventually("a visible window", [&] { return (window = find_window(x.display())).has_value(); }, 100ms))
      << "host errors:\n" << test::read_file(home.path("host-errors.txt")) << "\nhost log:\n" << test::read_file(log_file)
      << "\nwindows:\n" << test::x_tool(x.display(), "xwininfo", {"-root", "-tree"}).value_or("(none)");
  // The window can be found a moment before the server reports it mapped.
  auto info = test::x_tool(x.display(), "xwininfo", {"-id", *window});
  EXPECT_TRUE(test::eventually("the window mapped", [&] {
    info = test::x_tool(x.display(), "xwininfo", {"-id", *window});
    return !info || info->find("Map State: IsViewable") != std::string::npos;
  }, 100ms));
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Width: 1280"), std::string::npos) << *info;
  EXPECT_NE(info->find("Height: 800"), std::string::npos) << *info;
  EXPECT_NE(info->find("Map State: IsViewable"), std::string::npos) << *info;
  // The desktop matches the window to its launcher entry (StartupWMClass) by its class, and shows that entry's icon.
  const std::string id(config::kIdentifier);
  EXPECT_EQ(test::x_tool(x.display(), "xprop", {"-id", *window, "WM_CLASS"}),
            "WM_CLASS(STRING) = \"" + id + "\", \"" + id + "\"\n");
  auto hints = test::x_tool(x.display(), "xprop", {"-id", *window, "_MOTIF_WM_HINTS"});
  ASSERT_TRUE(hints);
  // Motif hints: flags with decorations set and decorations 0 mean no frame.
  EXPECT_TRUE(std::regex_search(*hints, std::regex(R"(=\s*0x2,\s*0x0,\s*0x0)"))) << *hints;
  // Both reveal reasons are logged, in either order; a loaded machine can take seconds for the second.
  const auto logged = [&](std::string_view line) { return test::read_file(log_file).find(line) != std::string::npos; };
  EXPECT_TRUE(test::eventually("both reveal reasons logged", [&] { return logged("frontend_ready received") && logged("Main page loaded"); }, 100ms));
  const std::string log = test::read_file(log_file);
  EXPECT_NE(log.find("frontend_ready received, revealing main window"), std::string::npos);
  EXPECT_NE(log.find("Main page loaded, revealing main window"), std::string::npos);
  // A page slower than the fallback (a loaded machine) is revealed by it first; a fallback after the
  // page's report would mean its timer was left running.
  const auto fallback = log.find("frontend_ready timeout");
  if (fallback != std::string::npos) {
    EXPECT_LT(fallback, log.find("frontend_ready received")) << log;
  }
  (void)system(("DISPLAY=" + x.display() + " xdotool windowclose " + *window + " >/dev/null 2>&1").c_str());
  host.wait();
}

TEST(DesktopWindow, FallbackRevealsAPageThatNeverReportsReady) {
  test::Xvfb x;
  if (!x.running()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempHome home;
  test::capture_log();
  setenv("DISPLAY", x.display().c_str(), 1);
  ASSERT_TRUE(init_desktop(std::string(config::kIdentifier), std::string(config::kProductName)));
  WindowConfig config;
  config.title = "Vellumora Vurevo";
  // Page loads are ignored here, so only the fallback can reveal the window.
  // The fallback runs on a worker thread and goes on to focus the window after
  // showing it, which on a loaded machine can be after the loop has ended: the
  // window and the handle stay for the rest of the process, as in the host
  // (which exits without unwinding), and never go while the fallback uses them.
  MainWindow* window = make_desktop_window(config, "about:blank", WindowEvents{}).release();
  auto& app = *new AppHandle{window, nullptr, new AssetScope, nullptr};
  // The clock starts when setup starts, before it arms the fallback's timer: on a loaded machine
  // the main loop can start seconds late, and setup's later steps take their time too.
  std::promise<std::chrono::steady_clock::time_point> set_up;
  auto set_up_at = set_up.get_future();
  std::optional<bool> visible_early;
  std::chrono::steady_clock::duration early_look{};
  std::optional<std::chrono::steady_clock::duration> visible_after;
  post_to_main([&] {
    const auto setup_started = std::chrono::steady_clock::now();
    const Status setup = setup_app(app, [] { return ok(); });
    set_up.set_value(setup_started);
    ASSERT_TRUE(setup) << setup.error();
  });
  std::thread observer([&] {
    const auto started = set_up_at.get();
    std::this_thread::sleep_until(started + 2s);
    early_look = std::chrono::steady_clock::now() - started;
    visible_early = *window->is_visible();
    while (std::chrono::steady_clock::now() - started < test::kTestWait) {
      if (*window->is_visible()) {
        visible_after = std::chrono::steady_clock::now() - started;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    quit_main_loop();
  });
  run_main_loop(true);
  observer.join();
  // A look that a busy machine delayed past the fallback's time cannot tell anything about before it.
  if (early_look < 3500ms) {
    EXPECT_EQ(visible_early, false);
  }
  ASSERT_TRUE(visible_after) << "never revealed";
  EXPECT_GE(*visible_after, 3500ms);
  EXPECT_TRUE(test::log_contains("frontend_ready timeout, forcing main window reveal timeout_ms=3500"));
}

}  // namespace
}  // namespace vz

#include <gtk/gtk.h>

namespace vz {
namespace {

// A file dragged from another program onto the window reaches the page as a
// drop event; the web view does not open the file itself.
TEST(DesktopWindow, FilesDroppedFromAnotherProgramAreReported) {
  test::Xvfb x;
  if (!x.running()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempHome home;
  const std::string dropped = home.path("tmp") + "/片段 one.png";
  test::write_file(dropped, "png");
  const std::string log_file =
      home.path("tmp") + "/vellumora-zezaze/logs/storyboard.log." + utc_date_of_ms(now_millis());
  const std::string command = "DISPLAY=" + x.display() + " HOME=" + home.path("home") + " TMPDIR=" +
                              home.path("tmp") + " NO_COLOR=1 exec " + VZ_HOST_BINARY + " >/dev/null 2>'" + home.path("host-errors.txt") + "'";
  // The host's errors go to a file shown when it never appears; the guard ends it if the test stops half-way.
  test::ShellChild host(command);
  ASSERT_TRUE(host.started());
  std::optional<std::string> window;
  ASSERT_TRUE(test::eventually("a visible window", [&] { return (window = find_window(x.display())).has_value(); }, 100ms))
      << test::read_file(home.path("host-errors.txt"));

  // The drag source: a small window of our own at the screen's top left.
  setenv("DISPLAY", x.display().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(source), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(source), 100, 100);
  gtk_window_move(GTK_WINDOW(source), 0, 0);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  static std::string uri;
  uri = std::string("file://") + g_uri_escape_string(dropped.c_str(), "/", FALSE);
  using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  const DataGet give_uris = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  g_signal_connect(source, "drag-data-get", G_CALLBACK(give_uris), nullptr);
  gtk_widget_show_all(source);
  auto pump = [](std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      std::this_thread::sleep_for(5ms);
    }
  };
  pump(500ms);
  // Press on the source, move onto the host's window in steps, release.
  std::atomic<bool> drag_done{false};
  std::thread drag([&] {
    auto xd = [&](std::vector<std::string> args) { (void)test::x_tool(x.display(), "xdotool", args); };
    xd({"mousemove", "50", "50"});
    std::this_thread::sleep_for(200ms);
    xd({"mousedown", "1"});
    for (int step = 1; step <= 20; ++step) {
      xd({"mousemove", std::to_string(50 + step * 40), std::to_string(50 + step * 20)});
      std::this_thread::sleep_for(50ms);
    }
    xd({"mousemove", "960", "540"});
    std::this_thread::sleep_for(300ms);
    xd({"mouseup", "1"});
    drag_done = true;
  });
  // The source answers the drop only while its events flow: pump until the drag has ended, however long it takes.
  while (!drag_done) pump(50ms);
  pump(500ms);
  drag.join();
  // A loaded machine can take seconds to deliver the drop; keep the source's events flowing meanwhile.
  EXPECT_TRUE(test::eventually("the drop logged", [&] {
    pump(100ms);
    return test::read_file(log_file).find("files dropped onto the window") != std::string::npos;
  }, 0ms));
  const std::string log = test::read_file(log_file);
  EXPECT_NE(log.find("files dropped onto the window count=1"), std::string::npos) << log;
  (void)system(("DISPLAY=" + x.display() + " xdotool windowclose " + *window + " >/dev/null 2>&1").c_str());
  host.wait();
}

}  // namespace
}  // namespace vz
