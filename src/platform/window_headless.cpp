// The window of --serve mode: there is none, so every query answers as for a
// visible, focused, unmaximised window and every dialog is cancelled, unless
// VZ_SERVE_DIALOG_ANSWERS names a JSON file with a list of scripted answers:
// a path, a list of paths or null, which the file dialogs take in order as
// the user's picks, and true or false, which the message dialogs (the page's
// confirm among them) take in order. The end-to-end tests' one way to choose
// a file or answer a question; each question is logged with its answer.
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/window.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::platform::window";

using Answer = std::optional<std::vector<std::string>>;

struct ScriptedAnswers {
  std::deque<Answer> files;
  std::deque<bool> questions;
};

ScriptedAnswers scripted_answers() {
  ScriptedAnswers answers;
  const char* file = std::getenv("VZ_SERVE_DIALOG_ANSWERS");
  if (file == nullptr || *file == '\0') return answers;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  auto list = parse_json(text.str());
  if (!list || !list->is_array()) return answers;
  for (const auto& item : *list) {
    if (item.is_boolean()) {
      answers.questions.push_back(item.get<bool>());
    } else if (item.is_string()) {
      answers.files.emplace_back(std::vector<std::string>{item.get<std::string>()});
    } else if (item.is_array()) {
      std::vector<std::string> paths;
      for (const auto& p : item) {
        if (p.is_string()) paths.push_back(p.get<std::string>());
      }
      answers.files.emplace_back(std::move(paths));
    } else {
      answers.files.emplace_back(std::nullopt);
    }
  }
  return answers;
}

class HeadlessWindow final : public MainWindow {
 public:
  explicit HeadlessWindow(const WindowConfig& config) : config_(config), answers_(scripted_answers()) {}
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

  void open_file_dialog(const FileDialogOptions&, DialogCallback done) override { done(next_answer()); }
  void save_file_dialog(const FileDialogOptions&, DialogCallback done) override { done(next_answer()); }
  void message_dialog(const std::string& title, const std::string& message, bool ask,
                      std::function<void(bool)> done) override {
    bool answer = false;
    {
      std::lock_guard lock(mutex_);
      if (!answers_.questions.empty()) {
        answer = answers_.questions.front();
        answers_.questions.pop_front();
      }
    }
    log::info(kTarget, "message dialog without a window: " + title + ": " + message +
                           (ask ? (answer ? " -> yes" : " -> no") : ""));
    done(answer);
  }

  Status set_clipboard_image(const RgbaImage&) override {
    return fail("clipboard is not available without a desktop window");
  }

 private:
  Answer next_answer() {
    std::lock_guard lock(mutex_);
    if (answers_.files.empty()) return std::nullopt;
    Answer answer = std::move(answers_.files.front());
    answers_.files.pop_front();
    return answer;
  }

  WindowConfig config_;
  std::mutex mutex_;
  ScriptedAnswers answers_;
};

}  // namespace

std::unique_ptr<MainWindow> make_headless_window(const WindowConfig& config) {
  return std::make_unique<HeadlessWindow>(config);
}

}  // namespace vz
