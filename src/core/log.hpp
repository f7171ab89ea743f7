// The process-wide structured log. One line per event: UTC time stamp with
// microseconds, five-character level, target, message and named fields. Emitting
// never waits for file output: lines go through a bounded lossy queue to one
// writer thread that appends to a daily file named by the UTC date.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vz::log {

// Most severe first; a directive at level L enables L and everything above it.
enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A named field, already formatted for the line.
struct Field {
  std::string_view name;
  std::string value;
};

// Text written unchanged (an error's message).
[[nodiscard]] Field text(std::string_view name, std::string_view value);
// Debugging form: quoted, backslashes and quotes escaped (a path).
[[nodiscard]] Field quoted(std::string_view name, std::string_view value);
[[nodiscard]] Field number(std::string_view name, int64_t value);

// Comma-separated directives, each a bare level or "target=level"; a target
// matches every target that begins with it, the longest match wins.
class Filter {
 public:
  [[nodiscard]] static std::optional<Filter> parse(std::string_view spec);
  [[nodiscard]] static Filter from_environment(const char* variable_value);
  [[nodiscard]] bool enabled(Level level, std::string_view target) const;
  [[nodiscard]] Level most_verbose() const;

 private:
  struct Directive {
    std::string target;  // empty: applies to every target
    Level level;
  };
  std::vector<Directive> directives_;  // longest target first
};

inline constexpr std::string_view kDefaultFilter = "info,vellumora_zezaze=debug";
inline constexpr std::string_view kFilterVariable = "SPDLOG_LEVEL";
inline constexpr size_t kQueueCapacity = 128'000;
inline constexpr std::string_view kFilePrefix = "storyboard.log";

// Where finished lines go.
class Writer {
 public:
  virtual ~Writer() = default;
  // Called by the emitting thread; must not block on file output.
  virtual void submit(std::chrono::system_clock::time_point at, std::string line) = 0;
  virtual void flush() = 0;
};

// Appends to "<folder>/storyboard.log.YYYY-MM-DD" (UTC date of each line) from one
// background thread fed by a lossy queue: when the queue is full the new line is dropped.
[[nodiscard]] std::unique_ptr<Writer> make_daily_file_writer(std::string folder, size_t capacity = kQueueCapacity);
// Writes each line directly to standard output from the emitting thread.
[[nodiscard]] std::unique_ptr<Writer> make_stdout_writer();

struct Options {
  Filter filter;
  bool color = true;
};

// Installs the process-wide logger. Returns false when one is installed already.
bool install(Options options, std::unique_ptr<Writer> writer);
// Flushes and stops the writer (the end of the run).
void shutdown();
[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

// Formats one line (exposed for tests).
[[nodiscard]] std::string format_line(std::chrono::system_clock::time_point at, Level level, std::string_view target,
                                      std::string_view message, std::initializer_list<Field> fields, bool color);

// Colour is on unless NO_COLOR is set to a non-empty, valid UTF-8 value.
[[nodiscard]] bool color_from_environment(const char* no_color_value);

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Debug, target, message, fields);
}
// For a step whose failure the caller can go on without: the failure is
// written as a warning ("{what}" with the error), never dropped silently.
inline void warn_if_failed(std::string_view target, std::string_view what, const Status& status) {
  if (!status) write(Level::Warn, target, what, {text("error", status.error())});
}

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Trace, target, message, fields);
}

// Runs `line` (a log call) where nothing may be thrown: in a callback from C,
// or in the handler of a failure. Such lines are often about memory that ran
// out, and formatting them needs memory too; one that cannot be written is dropped.
template <typename Line>
void without_throwing(Line&& line) noexcept {
  try {
    line();
  } catch (...) {
  }
}

}  // namespace vz::log
