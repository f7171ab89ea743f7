// The served host of the tests that need a failure on purpose: it arms the
// fault point named by VZ_TEST_FAULT_POINT ("point:subject") and then runs as
// `vellumora-vurevo --serve`. A point named by VZ_TEST_FAULT_POINT_ON_SIGNAL is
// armed only on SIGUSR1 and disarmed on SIGUSR2, so a test can let a project
// open first and then fail its saves.
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "app/run_app.hpp"
#include "core/fault_point.hpp"
#include "core/kept_connections.hpp"

namespace {

void arm_named(const char* armed) {
  const std::string text = armed;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) vz::arm_fault_point(text.substr(0, colon), text.substr(colon + 1));
}

}  // namespace

int main() {
  if (const char* armed = std::getenv("VZ_TEST_FAULT_POINT")) arm_named(armed);
  if (const char* on_signal = std::getenv("VZ_TEST_FAULT_POINT_ON_SIGNAL")) {
    // Run on the main loop, not inside the signal handler.
    g_unix_signal_add(SIGUSR1, [](gpointer point) -> gboolean {
      arm_named(static_cast<const char*>(point));
      // Store points pass only on connections opened after the arming.
      vz::retire_kept_connections();
      return G_SOURCE_CONTINUE;
    }, const_cast<char*>(on_signal));
    g_unix_signal_add(SIGUSR2, [](gpointer) -> gboolean {
      vz::arm_fault_point("", "");
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  vz::RunOptions options;
  options.serve = true;
  return vz::run_app(options);
}
