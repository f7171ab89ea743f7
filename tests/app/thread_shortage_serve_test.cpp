// Image work when memory or threads run short, through the served host: a
// command that cannot get them fails as that command, with its error text, and
// the host answers the next call.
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

// The host's address space now, in bytes.
uint64_t address_space_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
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
  test::write_file(png, test::black_png(10000, 10000));
  // Once the host's own threads are up it gets room for the decode and some
  // more, not for a thread and a buffer per tile.
  ASSERT_EQ(host.invoke(secret, "get_file_metadata", Json{{"filePath", png}}).status, 200);
  const uint64_t limit = address_space_of(host.pid()) + (uint64_t{2560} << 20);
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
