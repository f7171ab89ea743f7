// The window of --serve mode: there is none, so every query answers as for a
// visible, focused, unmaximised window and every dialog is cancelled.
#include "platform/window.hpp"

namespace vz {
namespace {

class HeadlessWindow final : public MainWindow {
 public:
  explicit HeadlessWindow(const WindowConfig& config) : config_(config) {}
  const std::string& label() const override { return config_.label; }
  bool is_headless() const override { return true; }

  Status show() override { return ok(); }
  Status hide() override { return ok(); }
  Status set_focus() override { return ok(); }
  Status set_icon(const RgbaImage&) override { return ok(); }
  Status minimize() override { return ok(); }
  Status maximize() override { return ok(); }
  Status unmaximize() override { return ok(); }
  Status close() override { return ok(); }
  Status start_dragging() override { return ok(); }
  Result<bool> is_visible() override { return true; }
  Result<bool> is_maximized() override { return false; }
  Result<bool> is_minimized() override { return false; }
  Result<bool> is_focused() override { return true; }
  Result<WindowSize> inner_size() override { return WindowSize{config_.width, config_.height}; }
  Result<double> scale_factor() override { return 1.0; }

  void open_file_dialog(const FileDialogOptions&, DialogCallback done) override { done(std::nullopt); }
  void save_file_dialog(const FileDialogOptions&, DialogCallback done) override { done(std::nullopt); }
  void message_dialog(const std::string&, const std::string&, bool, std::function<void(bool)> done) override {
    done(false);
  }

  Status set_clipboard_image(const RgbaImage&) override {
    return fail("clipboard is not available without a desktop window");
  }

 private:
  WindowConfig config_;
};

}  // namespace

std::unique_ptr<MainWindow> make_headless_window(const WindowConfig& config) {
  return std::make_unique<HeadlessWindow>(config);
}

}  // namespace vz
