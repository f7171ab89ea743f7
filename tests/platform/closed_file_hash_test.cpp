// A file another process writes is hashed as that process closes it; the
// hash stands only for the file as it stays once the writer has ended. A hook
// sees each hashed close, and the digest names the close it came from.
#include "platform/closed_file_hash.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "core/hash.hpp"
#include "platform/child_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

TEST(ClosedFileHash, TheDigestIsOfTheFileAsItsWriterLeftIt) {
  struct Case {
    const char* writer;  // a shell script; $1 is the watched file
    bool digest;
    bool hooked;  // a close was hashed (two closes far apart may reach the watch as one)
  } cases[] = {
      {"printf abc > \"$1\"", true, true},
      // A later write is hashed again at its close.
      {"printf abc > \"$1\"; sleep 0.2; printf def >> \"$1\"", true, true},
      {"exec 3>>\"$1\"; printf abc > \"$1\"; sleep 0.2; printf def >&3", true, true},
      // Any later open voids the hash, a reader's too; so does another file moved into place.
      {"printf abc > \"$1\"; sleep 0.2; cat \"$1\" > /dev/null", false, true},
      {"printf abc > \"$1.new\"; mv \"$1.new\" \"$1\"", false, false},
      {"true", false, false},
  };
  test::TempHome home;
  for (const auto& c : cases) {
    const std::string path = home.path("out.bin");
    ::unlink(path.c_str());
    test::write_file(path, "");
    // What the hook read through its descriptor at each close.
    std::map<uint64_t, std::string> seen;
    auto watch = ClosedFileHash::watch(path, [&seen](int fd, uint64_t hash_number) {
      char buffer[64];
      const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
      seen[hash_number] = std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    });
    ASSERT_TRUE(watch) << watch.error();
    auto run = run_child("/bin/sh", {"-c", c.writer, "sh", path});
    ASSERT_TRUE(run && run->success()) << c.writer;
    const auto digest = (*watch)->finish();
    ASSERT_EQ(digest.has_value(), c.digest) << c.writer;
    EXPECT_EQ(!seen.empty(), c.hooked) << c.writer;
    if (digest) {
      const std::string bytes = test::read_file(path);
      EXPECT_EQ(digest->md5, md5_hex(bytes)) << c.writer;
      EXPECT_EQ(digest->size, bytes.size()) << c.writer;
      EXPECT_EQ(seen[(*watch)->hash_number()], bytes) << c.writer;
    } else {
      EXPECT_EQ((*watch)->hash_number(), 0u) << c.writer;
    }
  }
}

}  // namespace
}  // namespace vz
