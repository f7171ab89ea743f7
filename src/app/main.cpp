// Process entry: `vellumora-vurevo` opens the window; `--serve [--port N]`
// serves the interface to a browser instead and prints its address.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "app/run_app.hpp"
#include "platform/allocator.hpp"

namespace {

// Turns the command line into one action and runs it. main calls set_up_allocator first, then
// parse_arguments folds the arguments into a Command, which carries the chosen action and the
// RunOptions. Help and version print and return 0 without starting the application; otherwise the
// options go to run_app, whose result becomes the exit code. Bad arguments yield no Command but a
// message, printed to stderr above the usage.
constexpr const char* kUsage =
    "usage: vellumora-vurevo [--serve [--port N]] [--automation] [--version] [--help]\n"
    "\n"
    "With no option, opens the application window (served headless when there is no display); when the window\n"
    "is open already, shows it instead.\n"
    "\n"
    "  --serve       run without a window: the first line of output is the one-time address to open in a browser\n"
    "  --port N      with --serve, listen on loopback port N (1 to 65535) instead of a free one\n"
    "  --automation  let a WebDriver session (WebKitWebDriver) drive the window, for tests\n"
    "  --version     print the version and exit\n"
    "  --help        print this help and exit\n";

constexpr int kUsageExit = 2;

enum class Action { Run, Version, Help };

struct Command {
  Action action = Action::Run;
  vz::RunOptions options;
};

// A port is written in decimal digits alone, 1 to 65535.
std::optional<uint16_t> port_of(std::string_view text) {
  // Wider than the port type, so that 65536 is seen as too large and does not wrap to 0.
  // from_chars takes no sign or leading space and stops at the first other character: for "80x"
  // end points at the x and the text is refused, while "080" gives 80.
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// The command the arguments name; a message for the usage otherwise.
std::optional<Command> parse_arguments(int argc, char** argv, std::string& problem) {
  Command command;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--serve") {
      command.options.serve = true;
    } else if (a == "--port") {
      if (port_given || i + 1 >= argc) {
        problem = port_given ? "--port is given twice" : "--port needs a number from 1 to 65535";
        return std::nullopt;
      }
      // The increment consumes the value, so "--port --serve" reads "--serve" as the number and is
      // refused. The message below relies on i having moved on.
      const auto port = port_of(argv[++i]);
      if (!port) {
        problem = "--port needs a number from 1 to 65535, not " + std::string(argv[i]);
        return std::nullopt;
      }
      command.options.port = *port;
      port_given = true;
    } else if (a == "--automation") {
      command.options.automation = true;
    } else if (a == "--version") {
      // Parsing goes on, so a later unknown argument is still refused, and of --version and --help
      // the last one wins.
      command.action = Action::Version;
    } else if (a == "--help") {
      command.action = Action::Help;
    } else {
      problem = "unknown argument: " + std::string(a);
      return std::nullopt;
    }
  }
  // Checked after the loop so that the order is free: "--port 8080 --serve" works as well as the
  // reverse.
  if (port_given && !command.options.serve) {
    problem = "--port is for --serve";
    return std::nullopt;
  }
  if (command.options.automation && command.options.serve) {
    problem = "--automation is for the window, not --serve";
    return std::nullopt;
  }
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  vz::set_up_allocator();
  std::string problem;
  const auto command = parse_arguments(argc, argv, problem);
  if (!command) {
    std::fprintf(stderr, "%s\n%s", problem.c_str(), kUsage);
    return kUsageExit;
  }
  switch (command->action) {
    case Action::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case Action::Version:
      std::printf("%s %s\n", std::string(vz::config::kProductName).c_str(), std::string(vz::config::kVersion).c_str());
      return 0;
    case Action::Run:
      break;
  }
  return vz::run_app(command->options);
}
