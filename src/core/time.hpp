// Wall-clock helpers. Stored times are integer milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <string>

namespace vz {

[[nodiscard]] int64_t now_ms();
// "YYYY-MM-DD" of a millisecond time, in UTC.
[[nodiscard]] std::string utc_date_of_ms(int64_t ms);
// RFC 3339 in UTC with milliseconds ("2025-03-01T12:00:00.000Z").
[[nodiscard]] std::string rfc3339_ms(int64_t ms);

}  // namespace vz
