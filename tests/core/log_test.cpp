/*
 * Checks logging from the choice of what is enabled, through the text of a line, to the dated file
 * it lands in. Filter, format and colour tests are plain calls compared with fixed results. The
 * writer tests each use their own temporary folder, submit lines with fixed timestamps and read
 * the day's file back, so the expected file names do not depend on the clock. Submitting only
 * queues a line, so a test must flush, or poll the file, before it compares contents.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz::log {
namespace {

using std::chrono::system_clock;

system_clock::time_point at_utc(int64_t seconds, int64_t micros = 0) {
  return system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
}

TEST(LogFilter, DirectivesAndPrefixMatching) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  // A directive's target is a plain string prefix: the first row matches although the name goes on
  // with "_lib" rather than "::". A matching directive replaces the bare level instead of adding
  // to it, so "off" silences even Error under "info".
  const Case cases[] = {
      {"info,vellumora_zezaze=debug", Level::Debug, "vellumora_zezaze_lib::commands::image", true},
      {"info,vellumora_zezaze=debug", Level::Trace, "vellumora_zezaze_lib", false},
      {"info,vellumora_zezaze=debug", Level::Debug, "hyper::client", false},
      {"info,vellumora_zezaze=debug", Level::Info, "hyper::client", true},
      {"warn", Level::Info, "vellumora_zezaze_lib", false},
      {"warn", Level::Warn, "vellumora_zezaze_lib", true},
      {"debug", Level::Debug, "any::library", true},
      {"vellumora_zezaze=trace", Level::Error, "other", false},  // no bare level: other targets are off
      {"info,vellumora_zezaze_lib::commands=off", Level::Error, "vellumora_zezaze_lib::commands::image", false},
      {"INFO,Vellumora=DEBUG", Level::Debug, "Vellumora", true},
  };
  for (const auto& c : cases) {
    auto filter = Filter::parse(c.spec);
    ASSERT_TRUE(filter) << c.spec;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.spec << " " << c.target;
  }
}

TEST(LogFilter, OneBadDirectiveRejectsTheWholeValue) {
  // In turn: an unknown level after a target, a lone word that is not a level, an empty target,
  // and a second equals sign.
  for (const char* bad : {"info,vellumora_zezaze=loud", "verbose", "=debug", "a=b=c"}) {
    EXPECT_FALSE(Filter::parse(bad)) << bad;
    const Filter f = Filter::from_environment(bad);
    // The default applies, to the otherwise valid directives too.
    EXPECT_TRUE(f.enabled(Level::Debug, "vellumora_zezaze_lib")) << bad;
    EXPECT_FALSE(f.enabled(Level::Debug, "other")) << bad;
  }
  // A null pointer stands for an unset variable and gives the default: Info for other targets.
  EXPECT_TRUE(Filter::from_environment(nullptr).enabled(Level::Info, "other"));
  EXPECT_TRUE(Filter::from_environment("\xff\xfe").enabled(Level::Debug, "vellumora_zezaze_lib"));
}

TEST(LogLine, Format) {
  const auto t = at_utc(1740830400, 42);  // 2025-03-01T12:00:00.000042Z
  EXPECT_EQ(format_line(t, Level::Info, "vellumora_zezaze_lib", "Vellumora Vurevo starting", {}, false),
            "2025-03-01T12:00:00.000042Z  INFO vellumora_zezaze_lib: Vellumora Vurevo starting");
  // Fields follow the message in the order given. Only the quoted one gets quotes and escapes, so
  // C:\a "b" has its backslash doubled and its inner quotes escaped.
  EXPECT_EQ(format_line(t, Level::Warn, "vellumora_zezaze_lib", "Failed to add storage root to asset protocol scope",
                        {text("error", "denied"), quoted("data_root", "C:\\a \"b\""), number("timeout_ms", 3500)},
                        false),
            "2025-03-01T12:00:00.000042Z  WARN vellumora_zezaze_lib: Failed to add storage root to asset protocol "
            "scope error=denied data_root=\"C:\\\\a \\\"b\\\"\" timeout_ms=3500");
  // The timestamp takes 27 characters, then come a space, the level padded on the left to five,
  // and a space. ERROR fills the width, while INFO above shows two spaces before it.
  EXPECT_EQ(format_line(t, Level::Error, "t", "m", {}, false).substr(27, 7), " ERROR ");
  const std::string coloured = format_line(t, Level::Debug, "t", "m", {}, true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  EXPECT_NE(coloured.find("DEBUG"), std::string::npos);
}

TEST(LogColor, NoColorVariable) {
  EXPECT_TRUE(color_from_environment(nullptr));
  // An empty value counts as unset, so colour stays on.
  EXPECT_TRUE(color_from_environment(""));
  EXPECT_FALSE(color_from_environment("1"));
  EXPECT_TRUE(color_from_environment("\xff"));  // not valid Unicode: counts as unset
}

TEST(DailyFileWriter, SwitchesFilesAtUtcMidnight) {
  test::TempHome home;
  const std::string folder = home.path("logs");
  std::filesystem::create_directories(folder);
  {
    auto writer = make_daily_file_writer(folder);
    // The two times are one microsecond apart, and the date in the file name comes from the
    // submitted time.
    writer->submit(at_utc(1740873599, 999999), "before midnight");  // 2025-03-01T23:59:59.999999Z
    writer->submit(at_utc(1740873600), "after midnight");           // 2025-03-02T00:00:00Z
    writer->flush();
  }
  EXPECT_EQ(test::read_file(folder + "/storyboard.log.2025-03-01"), "before midnight\n");
  EXPECT_EQ(test::read_file(folder + "/storyboard.log.2025-03-02"), "after midnight\n");
  {
    // A second writer on the same day must append: the line from the first one has to survive.
    auto writer = make_daily_file_writer(folder);
    writer->submit(at_utc(1740873601), "continued");
    writer->flush();
  }
  EXPECT_EQ(test::read_file(folder + "/storyboard.log.2025-03-02"), "after midnight\ncontinued\n");
}

// Lines are gathered before they are written, but never held back for long:
// a burst reaches the file without a flush, whole and in order.
TEST(DailyFileWriter, ABurstOfLinesReachesTheFileWithoutAFlush) {
  test::TempHome home;
  const std::string folder = home.path("logs");
  std::filesystem::create_directories(folder);
  auto writer = make_daily_file_writer(folder);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    writer->submit(at_utc(1740830400), "line " + std::to_string(i));
    expected += "line " + std::to_string(i) + "\n";
  }
  const std::string day_file = folder + "/storyboard.log.2025-03-01";
  // The whole content is compared, so a half-written burst just polls again, while lost or
  // reordered lines never match and run into the time limit.
  EXPECT_TRUE(test::eventually("every line written", [&] { return test::read_file(day_file) == expected; }, std::chrono::milliseconds(10)));
  EXPECT_EQ(test::read_file(day_file), expected);
}

TEST(DailyFileWriter, FullQueueDropsNewLinesWithoutBlocking) {
  test::TempHome home;
  const std::string folder = home.path("logs");
  std::filesystem::create_directories(folder);
  // A day's file that is a FIFO without a reader: the writer thread blocks on
  // it like on a stalled disk.
  const std::string day_file = folder + "/storyboard.log.2025-03-01";
  // The FIFO must exist before the writer does, or the writer would create an ordinary file.
  // Opening a FIFO for writing blocks until someone opens it for reading.
  ASSERT_EQ(mkfifo(day_file.c_str(), 0600), 0);
  constexpr size_t kCapacity = 100;
  auto writer = make_daily_file_writer(folder, kCapacity);
  // Nothing drains the FIFO yet, so a submit that waited for room would hang the test here.
  for (int i = 0; i < 1000; ++i) writer->submit(at_utc(1740830400), "line " + std::to_string(i));

  std::string received;
  // Reading needs its own thread: read_file returns only once the write end closes, and flush
  // cannot finish until someone reads.
  std::thread reader([&] { received = test::read_file(day_file); });
  writer->flush();
  // Joining before this reset would wait for ever, and received may be looked at only after the
  // join.
  writer.reset();  // closes the FIFO so the reader sees its end
  reader.join();
  const auto lines = std::count(received.begin(), received.end(), '\n');
  // How much the writer took before it stalled depends on timing, so the count is held to a range,
  // 100 to 200 of the 1000 submitted.
  EXPECT_GE(lines, static_cast<long>(kCapacity));
  // At most the batch the writer took before it stalled plus one full queue.
  EXPECT_LE(lines, 2 * static_cast<long>(kCapacity));
  EXPECT_EQ(received.substr(0, 7), "line 0\n");  // the earliest lines survive, in order
}

}  // namespace
}  // namespace vz::log
