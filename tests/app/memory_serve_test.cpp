// The served host gives back what a run of whole saves made it allocate: once
// the saves stop, its resident memory (read from /proc) comes back close to
// where it was after the first save. It once kept each save's copies for good,
// in heaps of its threads that took turns at the requests.
#include <gtest/gtest.h>

#include "support/host_process.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz::test {
namespace {

TEST(MemoryServe, ResidentMemoryComesBackAfterARunOfWholeSaves) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator, not the heap this is about, serves the sanitizer build";
#endif
  TempHome home;
  HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}, {"SPDLOG_LEVEL", "warn"}});
  const std::string secret = host.session_secret();
  constexpr int kNodes = 2000;  // about half a megabyte a save
  ASSERT_EQ(host.invoke(secret, "upsert_project_record_v2", whole_save_args("p", kNodes, 0)).status, 200);
  ASSERT_EQ(host.invoke(secret, "get_project_record", Json{{"projectId", "p"}}).status, 200);
  const double warmed = host.memory_mib("VmRSS");
  ASSERT_GT(warmed, 0);

  for (int round = 1; round <= 60; ++round) {
    ASSERT_EQ(host.invoke(secret, "upsert_project_record_v2", whole_save_args("p", kNodes, round)).status, 200);
  }
  const double after_saves = host.memory_mib("VmRSS");
  // Generous: what the host keeps for good (caches, thread stacks) is a few MiB; each save's copies are one.
  constexpr double kMarginMib = 24;
  auto mib = [](double value) { return std::to_string(static_cast<int>(value)) + " MiB"; };
  EXPECT_TRUE(eventually("resident memory back within " + mib(kMarginMib) + " of " + mib(warmed) + " (it was " +
                             mib(after_saves) + " after the saves)",
                         [&] { return host.memory_mib("VmRSS") < warmed + kMarginMib; },
                         std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace vz::test
