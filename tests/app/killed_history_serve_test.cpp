// Generation records written by several callers at once into a served host
// that is killed with SIGKILL mid-stream, rounds on end: after each restart,
// every record the host answered for is found exactly once by walking every
// page of the history (200 a page, newest first, each page after the time and
// id of the last row), many of them sharing a millisecond with their neighbours.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/host_process.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

constexpr int kRounds = 3;
constexpr int kWriters = 3;
// Records answered in a round before the kill: enough for pages to end inside a millisecond.
constexpr size_t kAnsweredBeforeKill = 300;
constexpr int32_t kPage = 200;

Json generation(int writer, int n) {
  return {{"mediaType", "image"},
          {"filePath", "images/w" + std::to_string(writer) + "-" + std::to_string(n) + ".png"},
          {"fileSize", 1},
          {"mimeType", "image/png"},
          {"generationModel", "quorin/m"},
          {"generationProvider", "quorin"},
          {"generationPrompt", "a harbour at dawn"},
          {"generationCost", 0},
          {"generationDurationMs", 1}};
}

// Every id the history lists, page by page, in the order listed.
std::vector<std::string> walk_history(test::HostProcess& host, const std::string& secret) {
  std::vector<std::string> listed;
  Json query = {{"limit", kPage}, {"sortOrder", "desc"}};
  for (;;) {
    const test::IpcAnswer page = host.invoke(secret, "list_generation_history", query);
    EXPECT_EQ(page.status, 200) << page.value.dump();
    if (page.status != 200 || page.value.empty()) return listed;
    for (const Json& row : page.value) listed.push_back(row.at("id").get<std::string>());
    query["cursorCreatedAt"] = page.value.back().at("createdAt");
    query["cursorId"] = page.value.back().at("id");
  }
}

TEST(KilledHistoryWrites, EveryAnsweredRecordIsListedOnceAfterTheRestart) {
  test::TempHome home;
  std::set<std::string> answered;
  size_t shared_milliseconds = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::HostProcess host;
    const std::string secret = host.session_secret();
    std::mutex lock;
    std::atomic<size_t> count{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int n = 0; !killed; ++n) {
          const test::IpcAnswer a = host.invoke(secret, "record_generation", generation(w, n));
          if (a.status != 200) continue;  // cut off by the kill
          std::lock_guard guard(lock);
          answered.insert(a.value.at("id").get<std::string>());
          ++count;
        }
      });
    }
    ASSERT_TRUE(test::eventually("answered records", [&] { return count >= kAnsweredBeforeKill; }));
    host.kill_hard();
    killed = true;
    for (auto& t : writers) t.join();

    test::HostProcess again;
    const std::vector<std::string> listed = walk_history(again, again.session_secret());
    const std::set<std::string> unique(listed.begin(), listed.end());
    EXPECT_EQ(unique.size(), listed.size()) << "a row was listed twice";
    std::vector<std::string> missing;
    for (const std::string& id : answered) {
      if (!unique.contains(id)) missing.push_back(id);
    }
    EXPECT_EQ(missing, std::vector<std::string>{}) << "answered but not listed";
    // Ids are "gh-{millisecond}-{random}": rows that share a millisecond.
    std::map<std::string, int> per_millisecond;
    for (const std::string& id : listed) ++per_millisecond[id.substr(0, id.rfind('-'))];
    for (const auto& [ms, n] : per_millisecond) shared_milliseconds += n > 1 ? 1 : 0;
    again.terminate();
  }
  EXPECT_GT(shared_milliseconds, 0u) << "no page boundary could fall inside a millisecond";
}

}  // namespace
}  // namespace vz
