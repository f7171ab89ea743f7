// Process entry: `vellumora-vurevo` opens the window; `--serve [--port N]`
// serves the interface to a browser instead and prints its address.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/run_app.hpp"
#include "platform/allocator.hpp"

int main(int argc, char** argv) {
  vz::set_up_allocator();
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
    } else if (a == "--help") {
      std::printf("usage: vellumora-vurevo [--serve [--port N]]\n");
      return 0;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  return vz::run_app(options);
}
