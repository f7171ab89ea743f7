// The served host of the tests that need a failure on purpose: it arms the
// fault point named by VZ_TEST_FAULT_POINT ("point:command") and then runs as
// `vellumora-vurevo --serve`.
#include <cstdlib>
#include <string>

#include "app/run_app.hpp"
#include "core/fault_point.hpp"

int main() {
  if (const char* armed = std::getenv("VZ_TEST_FAULT_POINT")) {
    const std::string text = armed;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) vz::arm_fault_point(text.substr(0, colon), text.substr(colon + 1));
  }
  vz::RunOptions options;
  options.serve = true;
  return vz::run_app(options);
}
