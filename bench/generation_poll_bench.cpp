// Host CPU time per poll of a running job: the database round trip (load and
// touch in projects.db) plus the status request to a loopback platform, with
// 50 jobs polled concurrently every 1,400 ms, as the page does. Each poll's
// CPU time is the polling thread's own, so the loopback server is not counted.
//   build/bench/generation_poll_bench [rounds]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ai/platform_api.hpp"
#include "ai/providers/quorin/quorin_provider.hpp"
#include "generation/direct_polls.hpp"
#include "generation/image_jobs.hpp"
#include "support/fake_platform.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJobs = 50;
constexpr auto kPollInterval = std::chrono::milliseconds(1400);

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  auto at = [&](double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
  std::printf("%-44s n=%zu  mean=%.0f us  p50=%.0f us  p99=%.0f us\n", what, v.size(), sum / v.size(), at(0.5),
              at(0.99));
}

// Runs `poll(job)` for every job at once, `rounds` times, every 1,400 ms.
template <class Poll>
void run(const char* what, int rounds, Poll poll) {
  std::vector<std::vector<double>> cpu(kJobs), wall(kJobs);
  std::barrier start(kJobs);
  std::vector<std::thread> threads;
  const auto begin = Clock::now();
  for (int j = 0; j < kJobs; ++j) {
    threads.emplace_back([&, j] {
      for (int r = 0; r < rounds; ++r) {
        std::this_thread::sleep_until(begin + r * kPollInterval);
        start.arrive_and_wait();
        const double c0 = thread_cpu_us();
        const auto w0 = Clock::now();
        poll(j);
        wall[j].push_back(std::chrono::duration<double, std::micro>(Clock::now() - w0).count());
        cpu[j].push_back(thread_cpu_us() - c0);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all_cpu, all_wall;
  for (int j = 0; j < kJobs; ++j) {
    // The first round opens the connections; the steady state is what repeats.
    all_cpu.insert(all_cpu.end(), cpu[j].begin() + 1, cpu[j].end());
    all_wall.insert(all_wall.end(), wall[j].begin() + 1, wall[j].end());
  }
  report((std::string(what) + " CPU").c_str(), all_cpu);
  report((std::string(what) + " wall").c_str(), all_wall);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
  vz::test::TempHome home;
  // A worker per job, and connections kept for the whole run, as a real
  // platform keeps them: the loopback server's five-connection listen queue
  // would otherwise drop the connects of a round, and each waits a second to retry.
  vz::test::FakePlatform platform(/*keep_alive_seconds=*/30, /*threads=*/kJobs, /*requests_per_connection=*/1000);
  vz::set_platform_api_origin(platform.origin());
  platform.answer("/v1/skills/task-status", 200, R"({"task_id":1,"state":"running","is_final":false,"progress":"40%"})");
  vz::ProviderRegistry registry;
  registry.register_provider(std::make_shared<vz::QuorinProvider>());
  (void)registry.provider_by_id("quorin")->set_api_key("bench-key");
  for (int j = 0; j < kJobs; ++j) {
    vz::NewGenerationJob job{"video-" + std::to_string(j), "quorin", "running", true, std::to_string(1000 + j)};
    if (!vz::insert_generation_job(job)) return 1;
  }
  std::printf("%d jobs polled concurrently every %lld ms, %d rounds\n", kJobs,
              static_cast<long long>(kPollInterval.count()), rounds);
  run("store only (load + touch)", rounds, [](int j) {
    const std::string id = "video-" + std::to_string(j);
    (void)vz::load_generation_job(id);
    (void)vz::touch_generation_job(id);
  });
  run("video poll (store + platform request)", rounds, [&](int j) {
    auto s = vz::poll_platform_job(registry, vz::DirectPollKind::Video, "video-" + std::to_string(j));
    if (!s || s->status != "running") {
      std::fprintf(stderr, "poll failed: %s\n", s ? vz::write_json(vz::encode_json(*s)).c_str() : s.error().c_str());
      std::abort();
    }
  });
  std::printf("platform requests: %zu\n", platform.count("/v1/skills/task-status"));
  return 0;
}
