// Process entry: `vellumora-vurevo` opens the window; `--serve [--port N]`
// serves the interface to a browser instead and prints its address.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "app/run_app.hpp"
#include "platform/allocator.hpp"

namespace {

constexpr const char* kUsage =
    "usage: vellumora-vurevo [--serve [--port N]] [--version] [--help]\n"
    "\n"
    "With no option, opens the application window (served headless when there is no display).\n"
    "\n"
    "  --serve     run without a window: the first line of output is the one-time address to open in a browser\n"
    "  --port N    with --serve, listen on loopback port N (1 to 65535) instead of a free one\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
  vz::keep_large_blocks_for_reuse();
  vz::bound_allocator_arenas();
  vz::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--serve") {
      options.serve = true;
    } else if (a == "--port" && i + 1 < argc) {
      const long port = std::strtol(argv[++i], nullptr, 10);
      if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "--port needs a number from 1 to 65535\n");
        return 2;
      }
      options.port = static_cast<uint16_t>(port);
    } else if (a == "--version") {
      std::printf("%s %s\n", std::string(vz::config::kProductName).c_str(), std::string(vz::config::kVersion).c_str());
      return 0;
    } else if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  return vz::run_app(options);
}
