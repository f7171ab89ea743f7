// The served host's resident memory over a soak of ordinary use and after it
// idles: a 2,000-node project saved whole every 2 s and read back, job polls
// every 1.4 s, the generation history listed every 3 s and one event stream
// open; then a burst of full saves back to back. RSS is read from
// /proc/<pid>/status every second.
//   build/bench/host_memory_bench [soak seconds (900)] [burst saves (800)] [host binary]
// Another host binary (an earlier build, say) runs the same load for a comparison.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNodes = 2000;
// The count of seconds is also the number of samples `idle` takes, so it must stay above zero for
// the last sample to exist.
constexpr auto kIdle = std::chrono::seconds(10);

vz::Json full_save(int round) { return vz::test::whole_save_args("soak", kNodes, round); }

bool ok(const vz::test::IpcAnswer& answer) { return answer.status == 200; }

// An event stream read as the page reads it, until `stop`.
void read_events(int port, const std::string& read_token, const std::atomic<bool>& stop) {
  // The socket stays blocking. What keeps the loop below responsive to `stop` is the time limit on
  // the wait before each read.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
  const std::string request = "GET /events?vz_read=" + read_token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  while (!stop) {
    pollfd entry{fd, POLLIN, 0};
    // A wait of 200 ms without data returns 0 and skips the read, so a silent stream cannot hold
    // up the check of `stop`. A read of zero bytes (the host closed the stream) or an error ends
    // the loop; what arrives is thrown away.
    if (::poll(&entry, 1, 200) > 0 && ::recv(fd, buffer, sizeof(buffer), 0) <= 0) break;
  }
  ::close(fd);
}

// Runs `step` every `every` until `stop`.
template <class Step>
std::thread every(std::chrono::milliseconds period, const std::atomic<bool>& stop, Step step) {
  // `stop` is captured by reference and must outlive the thread. `step` is copied into it, and
  // `mutable` lets a step keep state of its own between calls, such as a round counter.
  return std::thread([period, &stop, step]() mutable {
    // Deadlines advance from the first start, not from the end of each step, so delays do not add
    // up. With a 2,000 ms period, a first step of 2,500 ms makes the second start at 2,500 instead
    // of 2,000; if that one takes 1,000 ms, the third is back on time at 4,000. `stop` is looked
    // at after the sleep, so a join can wait out the rest of a period.
    for (auto next = Clock::now(); !stop; next += period) {
      step();
      std::this_thread::sleep_until(next + period);
    }
  });
}

struct Samples {
  std::vector<double> rss;  // one a second
  void take(const vz::test::HostProcess& host) { rss.push_back(host.memory_mib("VmRSS")); }
  // Answers 0 when nothing has been sampled, which happens for the burst when it is run with zero
  // saves.
  [[nodiscard]] double peak() const { return rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end()); }
};

// Samples for the whole idle time but prints the last value alone, with its signed distance from
// `start`. That shows where memory settles, not its height on the way down.
void idle(const vz::test::HostProcess& host, const char* after, double start) {
  Samples samples;
  for (int s = 0; s < kIdle.count(); ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    samples.take(host);
  }
  std::printf("%-28s %7.1f MiB (%+.1f MiB against the start)\n", after, samples.rss.back(), samples.rss.back() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int soak_seconds = argc > 1 ? std::atoi(argv[1]) : 900;
  const int burst_saves = argc > 2 ? std::atoi(argv[2]) : 800;
  const std::string binary = argc > 3 ? argv[3] : VZ_HOST_BINARY;
  vz::test::TempHome home;
  // Declared after `home`, so it is destroyed first: the host goes away before the folders it was
  // given as HOME and TMPDIR.
  vz::test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}, {"SPDLOG_LEVEL", "warn"}}, {},
                             binary);
  const std::string secret = host.session_secret();
  const double at_start = host.memory_mib("VmRSS");

  // 300 records are more than the 50 rows the soak asks for, so the listing has a full page to
  // work on from its first call.
  for (int i = 0; i < 300; ++i) {
    (void)host.invoke(secret, "record_generation",
                      vz::Json{{"mediaType", "image"}, {"filePath", "images/" + std::to_string(i) + ".png"},
                               {"generationModel", "quorin/nano-banana-2"},
                               {"generationPrompt", "a quiet harbour at dawn " + std::to_string(i)}});
  }
  // The soak reads this project back and overwrites it, so a failed first save ends the run before
  // any load starts.
  if (!ok(host.invoke(secret, "upsert_project_record_v2", full_save(0)))) {
    std::fprintf(stderr, "the first save failed\n");
    return 1;
  }
  (void)host.invoke(secret, "get_project_record", vz::Json{{"projectId", "soak"}});
  // This is the baseline for the growth rate and for both idle reports. Taking it after one save
  // and one read keeps the memory of first use out of those differences; it is printed beside the
  // start value instead.
  const double warmed = host.memory_mib("VmRSS");
  std::printf("%-28s %7.1f MiB\n%-28s %7.1f MiB\n", "started, idle", at_start, "after one save and read", warmed);

  // The soak.
  std::atomic<bool> stop{false};
  // Updated by several load threads at once, hence atomic. The burst further down runs on the main
  // thread and counts with a plain int.
  std::atomic<int> saves{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> load;
  load.emplace_back([&] { read_events(host.port(), host.session().read, stop); });
  // Starts at 1 because round 0 was the save made before the soak. The counter lives inside the
  // closure, so no other thread touches it.
  load.push_back(every(std::chrono::milliseconds(2000), stop, [&, round = 1]() mutable {
    if (!ok(host.invoke(secret, "upsert_project_record_v2", full_save(round++)))) ++failures;
    if (!ok(host.invoke(secret, "get_project_record", vz::Json{{"projectId", "soak"}}))) ++failures;
    ++saves;
  }));
  load.push_back(every(std::chrono::milliseconds(1400), stop, [&] {
    // No step here creates jobs with these ids, so the answers are dropped and do not add to
    // `failures`.
    for (int j = 0; j < 5; ++j) (void)host.invoke(secret, "get_generate_image_job", vz::Json{{"jobId", "job-" + std::to_string(j)}});
  }));
  load.push_back(every(std::chrono::milliseconds(3000), stop, [&] {
    if (!ok(host.invoke(secret, "list_generation_history", vz::Json{{"limit", 50}}))) ++failures;
  }));
  Samples soak;
  // The lower bound keeps the modulo below from dividing by zero: a 5-second soak gives 5 / 10 =
  // 0, raised to 1, while 900 seconds reports every 90.
  const int report_every = std::max(1, soak_seconds / 10);
  std::printf("\nsoak of %d s (RSS in MiB)\n", soak_seconds);
  for (int s = 1; s <= soak_seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    soak.take(host);
    if (s % report_every == 0) std::printf("  %5d s  %7.1f\n", s, soak.rss.back());
  }
  // Set before the joins, since the loops end on this flag. The joins must finish before the
  // burst, or the soak's calls would mix with its timings and memory.
  stop = true;
  for (auto& thread : load) thread.join();
  // The rate is the last sample minus the baseline, over the minutes of soak: 30 MiB more after
  // 900 seconds is 30 / 15 = 2.0 MiB a minute.
  std::printf("%d saves and reads, %d failed calls; peak %.1f MiB, %.1f MiB a minute over the soak\n", saves.load(),
              failures.load(), soak.peak(), (soak.rss.back() - warmed) / (soak_seconds / 60.0));
  idle(host, "after the soak, 10 s idle", warmed);

  // Full saves back to back.
  Samples burst;
  // Built once, outside the loop, so the timings cover the call and not the making of a 2,000-node
  // document in this process.
  const vz::Json save = full_save(1);
  int burst_failures = 0;
  std::vector<double> save_ms;
  for (int i = 0; i < burst_saves; ++i) {
    const auto start = Clock::now();
    if (!ok(host.invoke(secret, "upsert_project_record_v2", save))) ++burst_failures;
    save_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Sampled after the save's time has been recorded, so reading the memory figure is not part of
    // any timing. 800 saves give 40 samples.
    if (i % 20 == 0) burst.take(host);
  }
  std::sort(save_ms.begin(), save_ms.end());
  std::printf("\n%d full saves back to back, %d failed; peak %.1f MiB, %.1f MiB at the end\n", burst_saves,
              burst_failures, burst.peak(), host.memory_mib("VmRSS"));
  // With zero saves there is nothing to index. With 800, the median is element 400 and the 95th
  // percentile element 760 of the sorted times.
  if (!save_ms.empty()) {
    std::printf("a whole save of %d nodes through the channel: median %.1f ms, p95 %.1f ms\n", kNodes,
                save_ms[save_ms.size() / 2], save_ms[save_ms.size() * 95 / 100]);
  }
  idle(host, "after the burst, 10 s idle", warmed);
  return 0;
}
