// A child that opens a gated file waits in its open() until the file is
// filled and the gate opened, then reads all of it.
#include "platform/gated_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/child_process.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

// Also with the name removed while the opener waits: it still reads the
// filled file, and nothing is left under the name.
TEST(GatedFile, AnOpenerWaitsUntilTheFileIsFilledAndReadsAllOfIt) {
  for (const bool remove_name : {false, true}) {
    SCOPED_TRACE(remove_name ? "name removed while the opener waits" : "name kept");
    test::TempHome home;
    const std::string source = home.path("source.bin");
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
    test::write_file(source, bytes);
    const std::string path = home.path("gated.bin");

    auto gate = GatedFile::create(path);
    ASSERT_TRUE(gate) << gate.error();
    EXPECT_FALSE(gate->remove_name_if_waited_on());  // no opener yet: the name must stay for it
    auto reader = std::async(std::launch::async, [&] { return run_child("/bin/cat", {path}, {.capture_stdout = true}); });
    ASSERT_TRUE(test::eventually("the reader to wait at the gate", [&] { return gate->has_waiting_opener(); }));
    if (remove_name) {
      EXPECT_TRUE(gate->remove_name_if_waited_on());
      EXPECT_NE(::access(path.c_str(), F_OK), 0);
    }

    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(gate->fill_from(fd, bytes.size()));
    ::close(fd);
    EXPECT_TRUE(gate->open_gate());
    auto read = reader.get();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->success());
    EXPECT_EQ(read->stdout_text, bytes);
  }
}

TEST(GatedFile, ItIsNewAndGoesWithItsHolder) {
  test::TempHome home;
  const std::string path = home.path("gated.bin");
  test::write_file(path, "taken");
  EXPECT_FALSE(GatedFile::create(path));
  EXPECT_EQ(test::read_file(path), "taken");
  ::unlink(path.c_str());
  {
    auto gate = GatedFile::create(path);
    ASSERT_TRUE(gate) << gate.error();
    EXPECT_FALSE(gate->has_waiting_opener());
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace vz
