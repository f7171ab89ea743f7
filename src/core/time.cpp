#include "core/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vz {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
std::tm utc_tm(int64_t ms) {
  int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}
}  // namespace

std::string utc_date_of_ms(int64_t ms) {
  const std::tm tm = utc_tm(ms);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string rfc3339_ms(int64_t ms) {
  const std::tm tm = utc_tm(ms);
  char buf[40];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  int64_t frac = ms % 1000;
  if (frac < 0) frac += 1000;
  std::snprintf(buf + n, sizeof buf - n, ".%03lldZ", static_cast<long long>(frac));
  return buf;
}

}  // namespace vz
