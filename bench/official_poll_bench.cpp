// One poll of a running official (Kling) job as get_generate_image_job does it:
// job row load, key read from a real gnome-keyring over D-Bus, a fresh access
// token, the status request to a loopback vendor and the row update; 50 jobs
// polled together every 1,400 ms, as the page does, each round half an interval
// after a round of the keyring read alone (the poll's floor). Wall time per
// poll, since the keyring's share runs in its own process.
//   build/bench/official_poll_bench [rounds]
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "ai/providers/official_media/official_media_provider.hpp"
#include "ai/providers/official_media/origins.hpp"
#include "ai/registry.hpp"
#include "generation/image_jobs.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_platform.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJobs = 50;
constexpr auto kPollInterval = std::chrono::milliseconds(1400);

// Prints the figures of `v` (microseconds); answers its mean.
double report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  auto at = [&](double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
  std::printf("%-40s n=%zu  mean=%.2f ms  p50=%.2f ms  p99=%.2f ms\n", what, v.size(), sum / v.size() / 1e3,
              at(0.5) / 1e3, at(0.99) / 1e3);
  return sum / v.size();
}

// Runs `floor(job)` and then, half an interval later, `poll(job)` for every job
// at once, `rounds` times, every 1,400 ms: the two take turns, so a change of
// the machine's load reaches both alike. Answers the two means.
template <class Floor, class Poll>
std::pair<double, double> run(int rounds, Floor floor, Poll poll) {
  std::vector<std::vector<double>> floor_wall(kJobs);
  std::vector<std::vector<double>> poll_wall(kJobs);
  std::barrier start(kJobs);
  std::vector<std::thread> threads;
  const auto begin = Clock::now();
  auto timed = [](auto&& work, int j) {
    const auto w0 = Clock::now();
    work(j);
    return std::chrono::duration<double, std::micro>(Clock::now() - w0).count();
  };
  for (int j = 0; j < kJobs; ++j) {
    threads.emplace_back([&, j] {
      for (int r = 0; r < rounds; ++r) {
        std::this_thread::sleep_until(begin + r * kPollInterval);
        start.arrive_and_wait();
        floor_wall[j].push_back(timed(floor, j));
        std::this_thread::sleep_until(begin + r * kPollInterval + kPollInterval / 2);
        start.arrive_and_wait();
        poll_wall[j].push_back(timed(poll, j));
      }
    });
  }
  for (auto& t : threads) t.join();
  // The first round opens the connections; the steady state is what repeats.
  auto steady = [](const std::vector<std::vector<double>>& wall) {
    std::vector<double> all;
    for (const auto& w : wall) all.insert(all.end(), w.begin() + 1, w.end());
    return all;
  };
  return {report("keyring read alone", steady(floor_wall)),
          report("official poll (row, keyring, token, request)", steady(poll_wall))};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
  vz::test::TempHome home;
  vz::test::KeyringSession keyring;
  if (!keyring.running()) {
    std::fprintf(stderr, "no keyring\n");
    return 1;
  }
  for (const auto& [k, v] : keyring.env()) setenv(k.c_str(), v.c_str(), 1);
  if (!vz::save_provider_credential("kling", "key-1", R"({"accessKey":"ak-bench","secretKey":"sk-bench"})")) return 1;
  // A worker per job and connections kept for the whole run, as a real vendor
  // keeps them: an open connection holds one of the loopback server's workers,
  // so with fewer workers than the client keeps connections a poll waits for
  // another connection's keep-alive to run out.
  vz::test::FakePlatform vendor(/*keep_alive_seconds=*/30, /*threads=*/kJobs, /*requests_per_connection=*/1000);
  vz::set_official_media_origins({vendor.origin(), vendor.origin(), vendor.origin(), vendor.origin()});
  const vz::ProviderRegistry registry = vz::init_provider_registry();
  const std::string meta = R"({"credentialId":"key-1","kind":"text2video","providerSettings":{}})";
  for (int j = 0; j < kJobs; ++j) {
    const std::string task = "k-" + std::to_string(j);
    vendor.answer("/v1/videos/text2video/" + task, 200, R"({"code":0,"data":{"task_status":"processing"}})");
    vz::NewGenerationJob job{"job-" + std::to_string(j), "kling", "running", true, task, meta};
    if (!vz::insert_generation_job(job)) return 1;
  }
  std::printf("%d official jobs polled together every %lld ms, %d rounds\n", kJobs,
              static_cast<long long>(kPollInterval.count()), rounds);

  const auto [keyring_mean, poll_mean] = run(
      rounds,
      [](int) {
        if (!vz::load_provider_credential_secret("kling", "key-1")) std::abort();
      },
      [&](int j) {
        auto s = vz::refresh_generation_job(registry, "job-" + std::to_string(j));
        if (!s || s->status != "running" || s->error) {
          std::fprintf(stderr, "poll failed: %s\n", s ? s->error.value_or("?").c_str() : s.error().c_str());
          std::abort();
        }
      });
  std::printf("whole poll / keyring read alone: %.2fx (means)\n", poll_mean / keyring_mean);
  std::printf("vendor requests: %zu\n", vendor.requests().size());
  return 0;
}
