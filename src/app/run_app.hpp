// The host's entry: start-up sequence and event loop.
#pragma once

#include <cstdint>

namespace vz {

struct RunOptions {
  bool serve = false;  // no window: serve the page for a browser
  uint16_t port = 0;   // 0: any free loopback port
  bool automation = false;  // the window may be driven by a WebDriver session
};

// Returns only when the event loop has ended (or start-up failed).
int run_app(const RunOptions& options);

}  // namespace vz
