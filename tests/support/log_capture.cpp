/*
 * Keeps the program's log in memory: after capture_log has installed the writer, submitted lines
 * are appended to one list, which the other functions copy, clear or search under the same mutex.
 */
#include "support/log_capture.hpp"

#include <mutex>

#include "core/log.hpp"

namespace vz::test {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

class CaptureWriter final : public log::Writer {
 public:
  void submit(std::chrono::system_clock::time_point, std::string line) override {
    std::lock_guard lock(g_mutex);
    g_lines.push_back(std::move(line));
  }
  void flush() override {}
};

}  // namespace

void capture_log() {
  // A local static is initialised once, even with concurrent callers, so later calls install
  // nothing.
  static const bool installed = [] {
    return log::install(log::Options{*log::Filter::parse(log::kDefaultFilter), false}, std::make_unique<CaptureWriter>());
  }();
  (void)installed;
}

std::vector<std::string> captured_lines() {
  std::lock_guard lock(g_mutex);
  return g_lines;
}

void clear_captured_lines() {
  std::lock_guard lock(g_mutex);
  g_lines.clear();
}

bool log_contains(const std::string& fragment) {
  std::lock_guard lock(g_mutex);
  for (const auto& line : g_lines) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vz::test
