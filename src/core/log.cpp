// Logger installation, filter, line format and the two writers.
#include "core/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/text.hpp"

namespace vz::log {
namespace {

// Case is ignored. An unknown word gives nullopt, which makes Filter::parse refuse the whole
// specification.
std::optional<Level> parse_level(std::string_view word) {
  const std::string lower = ascii_lower(word);
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  if (lower == "off") return Level::Off;
  return std::nullopt;
}

// Names are padded on the left to five characters, so the targets after them line up.
std::string_view level_field(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "     ";
}

std::string_view level_color(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return "";
}

// Terminal escape sequences; format_line follows each styled piece with kReset so that no style
// runs into the next.
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

// The date is in UTC, so the writer changes files at midnight UTC, not local midnight. The text
// takes ten characters and a terminator.
std::string utc_date(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  const auto since_epoch = at.time_since_epoch();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
  int64_t seconds = micros / 1'000'000;
  int64_t fraction = micros % 1'000'000;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder. For -1
  // microsecond, seconds goes from 0 to -1 and the fraction to 999999, giving 23:59:59.999999 of
  // the day before.
  if (fraction < 0) {
    fraction += 1'000'000;
    seconds -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // Written over strftime's terminator at `n`. The padding keeps six digits, so 42 microseconds
  // reads .000042Z.
  std::snprintf(buf + n, sizeof buf - n, ".%06lldZ", static_cast<long long>(fraction));
  return buf;
}

// ---- daily file writer ---------------------------------------------------------

// How long the writer gathers lines after the first before writing them.
constexpr auto kGatherLines = std::chrono::milliseconds(100);
// Log lines carry paths, prompts and errors: for this user alone.
constexpr mode_t kDayFileMode = 0600;

// The day's file for appending, private to this user: never reached through a
// link, and only a file of this user (null otherwise). One of ours left
// readable by others by an earlier run is closed to them.
std::FILE* open_day_file(const std::string& path) {
  // The mode given here counts only when the file is created; an existing file keeps its own,
  // which is why it is looked at below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kDayFileMode);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The check is made on the open descriptor, not the path, so it concerns the very file that will
  // be written.
  bool usable = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
  // The mask 077 picks out the group's and others' bits: a file at 0644 leaves 044 and is set to
  // 0600. If that fails, the file is not used.
  if (usable && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) usable = ::fchmod(fd, kDayFileMode) == 0;
  std::FILE* file = usable ? ::fdopen(fd, "ab") : nullptr;
  // On success the stream owns the descriptor and fclose closes it; otherwise it must be closed
  // here or it would leak.
  if (file == nullptr) ::close(fd);
  return file;
}

// Hands lines from the submitting threads to one thread that does the file work. mutex_ guards the
// queue and the three flags; file_ and current_date_ belong to the writing thread and need no
// lock, the destructor touching file_ only after the join.
class DailyFileWriter final : public Writer {
 public:
  DailyFileWriter(std::string folder, size_t capacity) : folder_(std::move(folder)), capacity_(capacity) {
    // Started in the constructor's body, when all members are ready, since run() uses them at
    // once.
    thread_ = std::thread([this] { run(); });
  }
  ~DailyFileWriter() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so that the writer cannot miss it between testing its condition and
      // going to sleep. run() returns only on an empty queue, so lines already queued are written
      // before the join ends.
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (file_ != nullptr) std::fclose(file_);
  }

  void submit(std::chrono::system_clock::time_point at, std::string line) override {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      // A full queue drops the new line rather than making the logging thread wait for the disk.
      if (queue_.size() >= capacity_) return;
      first = queue_.empty();
      queue_.push_back({at, std::move(line)});
    }
    // Only the first line of a gathering wakes the writer.
    if (first) wake_.notify_one();
  }

  void flush() override {
    std::unique_lock lock(mutex_);
    // Cuts the gathering wait short, so a flush need not sit out the 100 milliseconds.
    flush_requested_ = true;
    wake_.notify_all();
    // An empty queue alone is not enough: run() takes the lines out before writing them, and
    // writing_ covers that time.
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
  }

 private:
  struct Entry {
    std::chrono::system_clock::time_point at;
    std::string line;
  };

  void run() {
    std::deque<Entry> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() && stopping_) return;
        // Lines that come close together (a stream logging each event) are
        // written together: one wake-up of this thread per gathering, not per line.
        wake_.wait_for(lock, kGatherLines, [this] { return stopping_ || flush_requested_; });
        flush_requested_ = false;
        // The swap takes all the lines at once and leaves the emptied batch as the new queue, so
        // submitters are not held up during the writes. writing_ is set under the same lock, so
        // flush() cannot see the lines as gone before they are written.
        batch.swap(queue_);
        writing_ = true;
      }
      for (auto& entry : batch) write_entry(entry);
      // Done before writing_ is cleared, so the stream's buffer has been pushed out by the time
      // flush() wakes.
      if (file_ != nullptr) std::fflush(file_);
      batch.clear();
      {
        std::lock_guard lock(mutex_);
        writing_ = false;
      }
      drained_.notify_all();
    }
  }

  void write_entry(const Entry& entry) {
    const std::string date = utc_date(entry.at);
    // Each line goes by its own time, so a batch that spans midnight is split between two files.
    // After a failed open, file_ is null and the next line tries again.
    if (date != current_date_ || file_ == nullptr) {
      if (file_ != nullptr) std::fclose(file_);
      file_ = open_day_file(folder_ + "/" + std::string(kFilePrefix) + "." + date);
      current_date_ = date;
    }
    if (file_ == nullptr) return;  // the day's file cannot be opened: its lines are lost
    std::fwrite(entry.line.data(), 1, entry.line.size(), file_);
    std::fputc('\n', file_);
  }

  std::string folder_;
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Entry> queue_;
  bool stopping_ = false;
  bool writing_ = false;
  bool flush_requested_ = false;
  std::FILE* file_ = nullptr;
  std::string current_date_;
  std::thread thread_;
};

class StdoutWriter final : public Writer {
 public:
  void submit(std::chrono::system_clock::time_point, std::string line) override {
    // The newline joins the line first, so that one write under the lock puts out the whole line
    // and lines from several threads do not mix.
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  void flush() override { std::fflush(stdout); }

 private:
  std::mutex mutex_;
};

// Once installed it is neither replaced nor freed, which lets enabled() and write() use the
// pointer without a lock.
struct Logger {
  Options options;
  std::unique_ptr<Writer> writer;
};

std::atomic<Logger*> g_logger{nullptr};
std::mutex g_install_mutex;

}  // namespace

Field text(std::string_view name, std::string_view value) { return Field{name, std::string(value)}; }

// Puts a backslash before quotes and backslashes, so the value's end can be told: a"b is written
// "a\"b".
Field quoted(std::string_view name, std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return Field{name, std::move(out)};
}

Field number(std::string_view name, int64_t value) { return Field{name, std::to_string(value)}; }

// One bad directive refuses the whole specification, while empty ones are passed over. If no
// directive remains, the filter enables nothing.
std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter filter;
  for (std::string_view directive : split(spec, ',')) {
    directive = trim(directive);
    if (directive.empty()) continue;
    const size_t eq = directive.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(directive);
      if (!level) return std::nullopt;
      // An empty target is a prefix of every target and sorts last, so it serves as the default
      // when no named target matches.
      filter.directives_.push_back({"", *level});
      continue;
    }
    const std::string_view target = trim(directive.substr(0, eq));
    auto level = parse_level(trim(directive.substr(eq + 1)));
    if (target.empty() || !level) return std::nullopt;
    filter.directives_.push_back({std::string(target), *level});
  }
  // Longest target first, so the first match is the most specific; later
  // directives for the same target win, as a stable sort keeps their order.
  std::reverse(filter.directives_.begin(), filter.directives_.end());
  // For info,net=debug,net=warn the reversal gives net=warn, net=debug, info, and the sort keeps
  // that order, so net gets warn.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

Filter Filter::from_environment(const char* variable_value) {
  if (variable_value != nullptr && is_valid_utf8(variable_value)) {
    if (auto parsed = parse(variable_value)) return *parsed;
  }
  // The result is dereferenced unchecked, so kDefaultFilter must stay a specification that parse()
  // accepts.
  return *parse(kDefaultFilter);
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    // A plain prefix test: net also matches network. The first match decides even when it refuses,
    // so a specific directive can silence what a broader one would let through. The comparison
    // relies on Level's values rising with verbosity.
    if (target.substr(0, d.target.size()) == d.target) {
      return level != Level::Off && level <= d.level;
    }
  }
  return false;
}

// An upper bound over all targets, not the level of any one of them; Off when there are no
// directives.
Level Filter::most_verbose() const {
  Level most = Level::Off;
  for (const auto& d : directives_) most = std::max(most, d.level);
  return most;
}

std::unique_ptr<Writer> make_daily_file_writer(std::string folder, size_t capacity) {
  return std::make_unique<DailyFileWriter>(std::move(folder), capacity);
}

std::unique_ptr<Writer> make_stdout_writer() { return std::make_unique<StdoutWriter>(); }

bool install(Options options, std::unique_ptr<Writer> writer) {
  std::lock_guard lock(g_install_mutex);
  // Checked under the lock, so of two threads installing at once just one succeeds; the other's
  // writer is destroyed with its argument.
  if (g_logger.load() != nullptr) return false;
  // Deliberately leaked: emitting threads may outlive any owner.
  g_logger.store(new Logger{std::move(options), std::move(writer)});
  return true;
}

void shutdown() {
  // Only flushes: the logger stays installed and later lines are still accepted. As the logger is
  // never destroyed, its writer's destructor does not run either, so queued lines depend on this
  // call at exit.
  if (Logger* logger = g_logger.load()) logger->writer->flush();
}

bool enabled(Level level, std::string_view target) {
  // Acquire pairs with the store in install(), so a thread that sees the pointer also sees the
  // finished Logger behind it.
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->options.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr || !logger->options.filter.enabled(level, target)) return;
  const auto now = std::chrono::system_clock::now();
  // The same moment is used for the printed time and for the writer, so a line's timestamp agrees
  // with the day file it lands in. Formatting comes after the filter, so refused lines do not pay
  // for it.
  logger->writer->submit(now, format_line(now, level, target, message, fields, logger->options.color));
}

// Without colour a line reads 2024-05-01T12:00:00.000042Z  INFO net: ready port=80, the second
// space before INFO being the level's padding.
std::string format_line(std::chrono::system_clock::time_point at, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields, bool color) {
  std::string line;
  // The 64 covers the 27 characters of the timestamp, the level and the separators; fields and
  // colour codes may still make the string grow.
  line.reserve(64 + target.size() + message.size());
  if (color) line += kDim;
  line += utc_timestamp(at);
  if (color) line += kReset;
  line += ' ';
  if (color) line += level_color(level);
  line += level_field(level);
  if (color) line += kReset;
  line += ' ';
  if (color) line += kDim;
  line += target;
  line += ':';
  if (color) line += kReset;
  line += ' ';
  line += message;
  for (const Field& f : fields) {
    line += ' ';
    if (color) {
      line += kItalic;
      line += f.name;
      line += kReset;
      line += kDim;
      line += '=';
      line += kReset;
    } else {
      line += f.name;
      line += '=';
    }
    line += f.value;
  }
  return line;
}

// Colour goes off only for a non-empty, valid UTF-8 value: 1 turns it off, while an unset or empty
// variable leaves it on.
bool color_from_environment(const char* no_color_value) {
  if (no_color_value == nullptr || !is_valid_utf8(no_color_value)) return true;
  return std::string_view(no_color_value).empty();
}

}  // namespace vz::log
