// Invoke round trip through the real channel (plain and asynchronous command,
// p50 and p99 over many calls) and start-up to window reveal under Xvfb.
//   build/bench/channel_bench [calls]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/time.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the samples by value and sorts its own copy. A quantile is the element at q * (n - 1),
// rounded down: with 5000 samples p50 is index 2499 and p99 is index 4949.
void report(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("%-34s n=%zu  p50=%.0f us  p99=%.0f us  max=%.0f us\n", what, micros.size(), at(0.5), at(0.99),
              micros.back());
}

// Sends the same prepared body over one kept-alive connection, one call after another, so
// connecting costs only the first call. Calls without any HTTP answer are left out, while an
// answer of any status counts; n in the report shows how many remained.
std::vector<double> round_trips(vz::test::HostProcess& host, const std::string& secret, const std::string& cmd,
                                const vz::Json& args, int calls) {
  httplib::Client client("127.0.0.1", host.port());
  client.set_keep_alive(true);
  // Stops Nagle's algorithm from holding back small writes, which would add waiting time to the
  // measured round trip.
  client.set_tcp_nodelay(true);
  vz::Json body = {{"cmd", cmd}, {"args", args}};
  const std::string text = vz::write_json(body);
  std::vector<double> out;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    auto res = client.Post("/ipc", {{"X-Vz-Session", secret}}, text, "application/json");
    const auto end = Clock::now();
    if (!res) continue;
    out.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  return out;
}

// Saves of a 2 MiB main-brain session (the agent's checkpoint) through the
// channel, each with the revision the previous one answered.
std::vector<double> session_saves(vz::test::HostProcess& host, const std::string& secret, int calls) {
  httplib::Client client("127.0.0.1", host.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const vz::Json thread = {{"schemaVersion", 1}, {"id", "t"},     {"projectId", "p"},        {"createdAt", 1},
                           {"updatedAt", 1},     {"title", "t"},  {"model", "m"},            {"deepThinking", false},
                           {"webSearchAllowed", false}};
  // The thread is saved once, untimed, under the same project and thread ids that the sessions
  // below use.
  const vz::Json save_thread = {{"cmd", "save_agent_turn_thread_vnext"},
                                {"args", {{"payload", {{"projectId", "p"}, {"threadJson", vz::write_json(thread)}}}}}};
  client.Post("/ipc", {{"X-Vz-Session", secret}}, vz::write_json(save_thread), "application/json");
  const std::string text(2 * 1024 * 1024, 'x');
  vz::Json revision = nullptr;
  std::vector<double> out;
  for (int i = 0; i < calls; ++i) {
    // The session travels as JSON text inside the JSON body, so it is written twice: once by
    // itself and once as an escaped string. Both happen before the clock starts.
    const vz::Json session = {{"schemaVersion", 1}, {"projectId", "p"}, {"threadId", "t"}, {"modelId", "m"},
                              {"updatedAt", i + 1},  {"messages", {{{"role", "user"}, {"content", text}}}}};
    const vz::Json body = {{"cmd", "save_agent_main_brain_session"},
                           {"args", {{"payload", {{"projectId", "p"}, {"sessionJson", vz::write_json(session)},
                                                  {"expectedRevision", revision}}}}}};
    const std::string request = vz::write_json(body);
    const auto start = Clock::now();
    auto res = client.Post("/ipc", {{"X-Vz-Session", secret}}, request, "application/json");
    const auto end = Clock::now();
    // Ends the series instead of skipping the call: without an answer there is no new revision for
    // the next save to send.
    if (!res || res->status != 200) {
      std::printf("session save failed: %s\n", res ? res->body.substr(0, 200).c_str() : "no answer");
      break;
    }
    revision = vz::parse_json(res->body).value()["revision"];
    out.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
  // Declared outside the block below, so the folder outlives the first host and the start-up runs
  // use the same HOME.
  vz::test::TempHome home;
  {
    vz::test::HostProcess host({{"HOME", home.path("home")}, {"TMPDIR", home.path("tmp")}, {"SPDLOG_LEVEL", "warn"}});
    const std::string secret = host.session_secret();
    // These results are dropped, so first-call costs stay out of the reported figures.
    round_trips(host, secret, "frontend_ready", vz::Json::object(), 200);  // warm up
    report("plain command (frontend_ready)", round_trips(host, secret, "frontend_ready", vz::Json::object(), calls));
    report("service operation (app version)",
           round_trips(host, secret, "plugin:app|version", vz::Json::object(), calls));
    // The path names no existing file, so the figure is for the channel and the asynchronous
    // route, not for decoding an image.
    report("async command (inspect_local_image)",
           round_trips(host, secret, "inspect_local_image", vz::Json{{"path", "/nonexistent.png"}}, calls));
    // With 20 samples p99 is index 18, the second slowest; the slowest shows as max.
    report("2 MiB main-brain session save", session_saves(host, secret, 20));
  }

  vz::test::Xvfb x;
  if (!x.running()) {
    std::printf("start-up to reveal: skipped (no Xvfb)\n");
    return 0;
  }
  std::vector<double> startup_ms;
  for (int run = 0; run < 5; ++run) {
    const std::string display = "DISPLAY=" + x.display();
    const std::string home_var = "HOME=" + home.path("home");
    const std::string tmp_var = "TMPDIR=" + home.path("tmp");
    // This is the child's whole environment; nothing is inherited from the bench. The entries
    // point into the three strings above, which must therefore live until the spawn, and the list
    // has to end in a null pointer.
    std::vector<char*> envp = {const_cast<char*>(display.c_str()), const_cast<char*>(home_var.c_str()),
                               const_cast<char*>(tmp_var.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(VZ_HOST_BINARY), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, VZ_HOST_BINARY, nullptr, nullptr, argv, envp.data()) != 0) return 1;
    bool shown = false;
    // Polls until the window is visible or 20 seconds have passed. Each look starts a tool and a
    // miss adds a 5 ms sleep, so the measured time is only as fine as one such round.
    while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
      // The anchors make the title match in full, and hidden windows do not count.
      auto found = vz::test::x_tool(x.display(), "xdotool", {"search", "--onlyvisible", "--name", "^Vellumora Vurevo$"});
      shown = found && !found->empty();
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    startup_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    kill(pid, SIGTERM);
    int status = 0;
    // Waits for the process to exit, so the next run does not overlap with this one and no zombie
    // is left.
    waitpid(pid, &status, 0);
  }
  // Of the five runs, index 2 is the median.
  std::sort(startup_ms.begin(), startup_ms.end());
  std::printf("start-up to visible window          n=%zu  median=%.0f ms  max=%.0f ms\n", startup_ms.size(),
              startup_ms[startup_ms.size() / 2], startup_ms.back());
  return 0;
}
