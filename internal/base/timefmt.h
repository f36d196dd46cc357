// Time texts: RFC 3339 without fractions in UTC or the local zone, and local calendar steps.
#pragma once

#include <chrono>
#include <string>

namespace base {

// formatRFC3339UTC returns t as "YYYY-MM-DDThh:mm:ssZ" (whole seconds, truncated).
std::string formatRFC3339UTC(std::chrono::system_clock::time_point t);

// formatRFC3339Local returns t as "YYYY-MM-DDThh:mm:ss+hh:mm" in the local time zone, with "Z"
// in place of a zero offset (whole seconds, truncated).
std::string formatRFC3339Local(std::chrono::system_clock::time_point t);

// formatDuration returns d as Go writes a duration: "250ms", "1.5s", "30s", "2m0s", "1h0m0s".
std::string formatDuration(std::chrono::milliseconds d);

// addCalendarDays returns t moved by days calendar days in the local time zone (same wall-clock
// time, across daylight-saving changes).
std::chrono::system_clock::time_point addCalendarDays(std::chrono::system_clock::time_point t,
                                                      int days);

}  // namespace base
