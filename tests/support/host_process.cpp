/*
 * Starts the host binary as a child process, reads its address from the first line it prints, and
 * talks to it over HTTP as the page would. The one-time link in that address is exchanged once for
 * a session, whose secret the caller then passes to invoke. Process ends are reaped here, and the
 * process id is set to -1 after a terminate, a hard kill or a wait, so that later calls leave it
 * alone. The rest builds large save arguments and guards a program started through the shell.
 */
#include "support/host_process.hpp"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/text.hpp"

extern char** environ;

namespace vz::test {

HostProcess::HostProcess(std::map<std::string, std::string> env, std::vector<std::string> extra_args,
                         const std::string& binary, const std::string& working_dir) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // An inherited variable that the caller also sets is left out, so each such name reaches the
  // child once, with the caller's value.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only after the last string has been added; growing the vector earlier could
  // move the strings and leave the pointers dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = {binary, "--serve"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The change of folder takes effect in the child before the program is executed, so a relative
  // binary path is looked up from working_dir; the test's own folder stays as it is.
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start the host");
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or reads would never see the end of the output
  // once the host has exited.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char line[4096];
  // Blocks until the host prints its first line, which also serves as the sign that it has
  // started; end of output before that means it quit.
  if (fgets(line, sizeof line, out) == nullptr) throw std::runtime_error("the host printed no address");
  url_ = line;
  while (!url_.empty() && (url_.back() == '\n' || url_.back() == '\r')) url_.pop_back();
  // Keep draining the host's output so it never blocks on a full pipe.
  std::thread([out] {
    char buf[4096];
    while (fgets(buf, sizeof buf, out) != nullptr) {
    }
    fclose(out);
  }).detach();
  const size_t colon = url_.find(':', 7);
  port_ = std::atoi(url_.c_str() + colon + 1);
}

HostProcess::~HostProcess() { terminate(); }

// Returns only when the host has exited and been reaped. It may be called before the destructor,
// which then finds -1 and does nothing.
void HostProcess::terminate() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void HostProcess::kill_hard() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

bool HostProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid answers 0 while the child still runs and its process id once it has
  // ended.
  return waitpid(pid_, &status, WNOHANG) == 0;
}

double HostProcess::memory_mib(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the key keeps a field from matching a longer name. The kernel gives the value
    // in kB, so a line with 20480 kB yields 20.
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  }
  return -1;
}

// Node 0 takes the round as its seed and the others a fixed i * 7919, so node 2 has 15838 in each
// round; between rounds only that seed and updatedAt differ.
Json whole_save_args(const std::string& project_id, int nodes, int round) {
  Json node_rows = Json::array();
  for (int i = 0; i < nodes; ++i) {
    const std::string data = R"({"label":"Shot )" + std::to_string(i) +
                             R"(","prompt":"a quiet harbour at dawn, soft light, wide angle, film grain","model":)"
                             R"("quorin/nano-banana-2","aspectRatio":"16:9","seed":)" +
                             std::to_string(i == 0 ? round : i * 7919) + R"(,"tags":["scene","draft"]})";
    node_rows.push_back(Json::array({"n" + std::to_string(i), "imageGenNode", i * 1.5, i * 0.5, 240, 200, nullptr, data}));
  }
  Json edge_rows = Json::array();
  // Each node is linked to the next, so 5 nodes give 4 edges, and none or one gives no edge.
  for (int i = 0; i + 1 < nodes; ++i) {
    edge_rows.push_back(Json::array({"e" + std::to_string(i), "n" + std::to_string(i), "n" + std::to_string(i + 1),
                                     "out", "in", "smooth", "{}"}));
  }
  return Json{{"projectId", project_id},
              {"name", "Project"},
              {"createdAt", 1},
              {"updatedAt", 2 + round},
              {"nodeCount", nodes},
              {"viewportJson", R"({"x":0,"y":0,"zoom":1})"},
              {"historyJson", R"({"version":2,"past":[],"future":[],"imagePool":[]})"},
              {"designerJson", ""},
              {"color", ""},
              {"decisionRecordsJson", "[]"},
              {"operationReceiptsJson", "[]"},
              {"nodes", std::move(node_rows)},
              {"edges", std::move(edge_rows)}};
}

PageSession session_of_handoff_page(const std::string& page) {
  const std::string open = "id=\"vz-session\">";
  const size_t from = page.find(open);
  if (from == std::string::npos) return {};
  const size_t start = from + open.size();
  // The JSON is taken to end at the next angle bracket, the start of the closing tag. Text that
  // does not parse to an object gives an empty session.
  auto parsed = parse_json(page.substr(start, page.find('<', start) - start));
  if (!parsed || !parsed->is_object()) return {};
  return PageSession{parsed->value("secret", ""), parsed->value("read", "")};
}

const PageSession& HostProcess::session() {
  // The link works once, so the outcome of the first call is kept for good, an empty session after
  // a failed request included.
  if (!session_) {
    httplib::Client client("127.0.0.1", port_);
    const std::string path = url_.substr(url_.find('/', 7));
    auto res = client.Get(path.c_str());
    session_ = res ? session_of_handoff_page(res->body) : PageSession{};
  }
  return *session_;
}

IpcAnswer HostProcess::invoke(const std::string& secret, const std::string& cmd, const Json& args,
                              const std::map<std::string, std::string>& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30, 0);
  client.set_tcp_nodelay(true);
  httplib::Headers h;
  // An empty secret sends no header at all, which lets a test see how the host treats a caller
  // without a session.
  if (!secret.empty()) h.emplace("X-Vz-Session", secret);
  for (const auto& [k, v] : headers) h.emplace(k, v);
  Json body = Json::object();
  body["cmd"] = cmd;
  body["args"] = args;
  // The command name goes into the query as well as the body, escaped so that no character in it
  // can alter the query.
  const std::string path = "/ipc?cmd=" + percent_encode_component(cmd);
  auto res = client.Post(path.c_str(), h, write_json(body), "application/json");
  IpcAnswer answer;
  if (!res) {
    answer.value = httplib::to_string(res.error());  // what failed, for the test that sees status 0
    return answer;
  }
  answer.status = res->status;
  auto parsed = parse_json(res->body);
  // A body that is not JSON leaves the value null, with the status still set.
  if (parsed) answer.value = *parsed;
  return answer;
}

ShellChild::ShellChild(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
}

ShellChild::~ShellChild() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Polls up to 50 times at 100 ms, so the program has about 5 seconds to end on SIGTERM before it
  // is killed; either way it is reaped and leaves no zombie.
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void ShellChild::wait() {
  if (pid_ <= 0) return;
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the number may be given to another process, so it is forgotten here and the
  // destructor cannot signal a stranger.
  pid_ = -1;
}

}  // namespace vz::test
