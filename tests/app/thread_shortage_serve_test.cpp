// Image work when memory or threads run short, through the served host: work
// beyond what memory holds waits its turn, a command that cannot get what it
// needs fails as that command, with its error text, and the host answers the
// next call.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "support/host_process.hpp"
#include "support/image_samples.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// A number field of the host's /proc status ("VmSize" in KiB, "Threads").
uint64_t status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// An answer the page can use: a result, or the command's failure as text.
void expect_answered(const test::IpcAnswer& answer, const std::string& cmd) {
  EXPECT_TRUE(answer.status == 200 || (answer.status == 400 && answer.value.is_string()))
      << cmd << ": " << answer.status << " " << answer.value;
}

// Large image work in a host with little room left (a machine with less free
// memory): threads and buffers it cannot get fail the command, not the host.
TEST(ShortOfMemory, LargeImageCommandsFailAsThemselvesAndTheHostGoesOn) {
  test::TempHome home;
  test::HostProcess host;
  const std::string secret = host.session_secret();
  const std::string png = home.path("tmp/black.png");
  test::write_file(png, test::black_png(8000, 8000));
  // Once the host's own threads are up it gets room for the decode and some
  // more, not for a thread and a buffer per tile.
  ASSERT_EQ(host.invoke(secret, "get_file_metadata", Json{{"filePath", png}}).status, 200);
  const uint64_t limit = (status_field(host.pid(), "VmSize") << 10) + (uint64_t{2560} << 20);
  const rlimit room{limit, limit};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_AS, &room, nullptr), 0);

  expect_answered(host.invoke(secret, "split_image_source", Json{{"source", png}, {"rows", 4}, {"cols", 4}}),
                  "split_image_source");
  const Json embed{{"source", png}, {"metadata", {{"gridRows", 2}, {"gridCols", 2}, {"frameNotes", {"x"}}}}};
  std::vector<test::IpcAnswer> embeds(4);
  std::vector<std::thread> callers;
  for (auto& answer : embeds) {
    callers.emplace_back([&] { answer = host.invoke(secret, "embed_storyboard_image_metadata", embed); });
  }
  for (auto& caller : callers) caller.join();
  for (const auto& answer : embeds) expect_answered(answer, "embed_storyboard_image_metadata");
  EXPECT_TRUE(host.running());
  EXPECT_EQ(host.invoke(secret, "get_file_metadata", Json{{"filePath", png}}).status, 200);
}

// Three dozen image commands at once in a host with about 768 MiB of address
// space left (a 3 GiB limit over a host that holds 2.25 GiB at rest): they take
// their turns for the codec's budget, every one is answered with its result,
// and the codec's own workers stay among the shared helpers. Under such a
// limit a quarter of eight at once used to fail ("Error creating thread",
// "out of memory") and all but one of 34; the codec started workers for every
// decode and encode at once, 550 threads against 199 at rest.
TEST(ShortOfMemory, ImageWorkBeyondWhatMemoryHoldsWaitsItsTurn) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine need address space of their own";
#endif
  constexpr int kCallers = 34;
  test::TempHome home;
  test::HostProcess host;
  const std::string secret = host.session_secret();
  const std::string png = home.path("home/Documents/Vellumora Vurevo/board.png");
  test::write_file(png, test::flat_png(2000, 2000, test::PngLayout::Rgba));
  ASSERT_EQ(host.invoke(secret, "list_project_summaries", Json::object()).status, 200);
  const uint64_t threads_at_rest = status_field(host.pid(), "Threads");
  const uint64_t limit = (status_field(host.pid(), "VmSize") << 10) + (uint64_t{768} << 20);
  const rlimit room{limit, limit};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_AS, &room, nullptr), 0);

  const std::pair<std::string, Json> work[] = {
      {"prepare_node_image_source", Json{{"source", png}, {"maxPreviewDimension", 512}}},
      {"persist_image_source", Json{{"source", png}}},
      {"embed_storyboard_image_metadata",
       Json{{"source", png}, {"metadata", {{"gridRows", 2}, {"gridCols", 2}, {"frameNotes", {"x"}}}}}},
      {"compress_image_for_api", Json{{"source", png}}},
      {"split_image_source", Json{{"source", png}, {"rows", 2}, {"cols", 2}}},
      {"crop_image_source", Json{{"payload", {{"source", png}, {"aspectRatio", "1:1"}}}}},
  };
  std::vector<test::IpcAnswer> answers(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      const auto& [command, args] = work[i % std::size(work)];
      answers[i] = host.invoke(secret, command, args);
    });
  }
  for (auto& caller : callers) caller.join();
  for (int i = 0; i < kCallers; ++i) {
    EXPECT_EQ(answers[i].status, 200) << work[i % std::size(work)].first << ": " << answers[i].value;
  }
  // The callers' own threads are still there (idle); beside them the codec
  // kept a few workers a core (one a shared helper, the write-behind pair of
  // each save, one a finished evaluation had not given back yet), where it
  // used to keep one a core for every command at once.
  const uint64_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  EXPECT_LE(status_field(host.pid(), "Threads"), threads_at_rest + kCallers + 4 * cores + 4);
  EXPECT_TRUE(host.running());
}

// No thread of a pool can start: the commands it runs answer their failure;
// other commands, and the host, go on.
TEST(ShortOfThreads, APoolsCommandsAnswerTheirFailureAndTheHostGoesOn) {
  struct Case {
    std::string pool;
    std::string command;
    Json args;
  };
  test::TempHome home;
  test::write_file(home.path("tmp/a.png"), "abc");
  const Case cases[] = {
      {"blocking pool", "inspect_local_image", Json{{"source", home.path("tmp/a.png")}}},
      {"worker pool", "get_generate_image_job", Json{{"jobId", "none"}}},
  };
  for (const Case& c : cases) {
    test::HostProcess host({{"VZ_TEST_FAULT_POINT", "thread-start:" + c.pool}}, {}, VZ_FAULT_HOST_BINARY);
    const std::string secret = host.session_secret();
    for (int i = 0; i < 2; ++i) {
      auto refused = host.invoke(secret, c.command, c.args);
      EXPECT_EQ(refused.status, 400) << c.pool << ": " << refused.value;
      EXPECT_EQ(refused.value, "command " + c.command + " failed: std::bad_alloc") << c.pool;
    }
    auto plain = host.invoke(secret, "list_project_summaries", Json::object());
    EXPECT_EQ(plain.status, 200) << c.pool << ": " << plain.value;
    EXPECT_TRUE(host.running()) << c.pool;
  }
}

// No connection thread can start: the listening thread serves each connection itself.
TEST(ShortOfThreads, ConnectionsAreStillServed) {
  test::TempHome home;
  test::HostProcess host({{"VZ_TEST_FAULT_POINT", "thread-start:channel"}}, {}, VZ_FAULT_HOST_BINARY);
  const std::string secret = host.session_secret();
  ASSERT_FALSE(secret.empty());
  for (int i = 0; i < 2; ++i) {
    auto answer = host.invoke(secret, "list_project_summaries", Json::object());
    EXPECT_EQ(answer.status, 200) << answer.value;
  }
}

}  // namespace
}  // namespace vz
