// The real host started in --serve mode as a child process, and a client that
// speaks its channel (with or without the session secret).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace vz::test {

struct IpcAnswer {
  int status = 0;
  Json value;  // the result, or the error text
};

// What the page that a one-time link answers hands to the tab: the secret that
// calls commands and the token that reads events and served files.
struct PageSession {
  std::string secret;
  std::string read;
};
// The session in such a page; empty members when it holds none.
[[nodiscard]] PageSession session_of_handoff_page(const std::string& page);

class HostProcess {
 public:
  // Starts the host with `--serve` and the given environment additions (in
  // `working_dir` when one is given); waits for the first line of its output
  // (the page address).
  explicit HostProcess(std::map<std::string, std::string> env = {}, std::vector<std::string> extra_args = {},
                       const std::string& binary = VZ_HOST_BINARY, const std::string& working_dir = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  [[nodiscard]] const std::string& url() const { return url_; }  // with the one-time token
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Opens the one-time link (on the first call) and keeps the session it hands over.
  [[nodiscard]] const PageSession& session();
  [[nodiscard]] std::string session_secret() { return session().secret; }
  // POST /ipc as the page sends it; `secret` empty sends none.
  [[nodiscard]] IpcAnswer invoke(const std::string& secret, const std::string& cmd, const Json& args,
                                 const std::map<std::string, std::string>& headers = {});
  [[nodiscard]] bool running();
  // A field of the host's /proc status in MiB ("VmRSS", resident; "VmHWM", its peak); -1 when unread.
  [[nodiscard]] double memory_mib(const char* field) const;
  void terminate();
  // SIGKILL: the host gets no chance to finish anything.
  void kill_hard();

 private:
  pid_t pid_ = -1;
  std::string url_;
  int port_ = 0;
  std::optional<PageSession> session_;
};

// The arguments of a whole save (upsert_project_record_v2) of a canvas of `nodes` generation nodes in a
// chain, as the page sends them; `round` changes one node and the time, so each save differs.
[[nodiscard]] Json whole_save_args(const std::string& project_id, int nodes, int round);

// A command run through the shell (which execs the program) that ends with the guard: a test that fails
// half-way leaves no window host running behind it.
class ShellChild {
 public:
  explicit ShellChild(const std::string& command);
  ~ShellChild();
  ShellChild(const ShellChild&) = delete;
  ShellChild& operator=(const ShellChild&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  // Waits for the program to end by itself.
  void wait();

 private:
  pid_t pid_ = -1;
};

}  // namespace vz::test
