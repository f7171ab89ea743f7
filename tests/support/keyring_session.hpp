// A private credential store for tests: a D-Bus session bus of its own (no
// service activation) with an unlocked gnome-keyring serving the Secret
// Service, stopped and removed at the end. Hosts started with env() use it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vz::test {

class KeyringSession {
 public:
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  // True once the Secret Service answers on the private bus.
  [[nodiscard]] bool running() const { return ready_; }
  [[nodiscard]] const std::string& bus_address() const { return address_; }
  // The environment a child needs to reach this store.
  [[nodiscard]] std::map<std::string, std::string> env() const;
  // `secret-tool` against this store: its standard output, exit code in `exit_code`.
  [[nodiscard]] std::string secret_tool(const std::vector<std::string>& args, int* exit_code = nullptr,
                                        const std::string& stdin_text = {}) const;

 private:
  std::string root_;
  std::string address_;
  pid_t bus_pid_ = -1;
  bool ready_ = false;
};

// An address where no bus listens: the "store unavailable" case.
[[nodiscard]] std::map<std::string, std::string> no_bus_env(const std::string& folder);

}  // namespace vz::test
